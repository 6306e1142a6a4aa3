// The candidate list of a typed code and the learned frequencies it reads.
#include <algorithm>
#include <deque>
#include <limits>

#include "engine_detail.h"
#include "kovra/engine.h"
#include "kovra/bytes.h"
#include "kovra/numbers.h"
#include "kovra/text.h"

namespace kovra {

namespace {

// The texts a list has taken so far. Lists are a few dozen long and built on
// every key: open addressing over views, one allocation per list, none per text.
class TextSet {
 public:
  explicit TextSet(std::size_t expected = 8) {
    std::size_t cap = 8;
    while (cap < expected * 2) cap *= 2;
    slots_.resize(cap);
  }
  // False when the text was there already.
  bool insert(std::string_view text) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    Slot& s = slots_[slot_of(text)];
    if (s.used) return false;
    s = {text, true};
    ++size_;
    return true;
  }
  bool contains(std::string_view text) const { return slots_[slot_of(text)].used; }

 private:
  struct Slot {
    std::string_view text;
    bool used = false;
  };
  // The slot holding text, else the free slot where it would go.
  std::size_t slot_of(std::string_view text) const {
    const std::uint64_t h = fnv1a64(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h ^ (h >> 29)) & mask;; i = (i + 1) & mask) {
      if (!slots_[i].used || slots_[i].text == text) return i;
    }
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.used) slots_[slot_of(s.text)] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// A row of the Wubi part before it becomes a candidate; it points into the
// table rows or user phrases that the query holds until it is done.
struct QueryRow {
  std::string_view code;
  std::string_view text;
};

QueryRow row_of(const TableEntry& e) { return {e.code, e.text}; }
QueryRow row_of(const UserPhrase& p) { return {p.code, p.text}; }

void reindex(std::vector<Candidate>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) list[i].index = static_cast<std::uint32_t>(i);
}

// Walks the lists in order, keeps the first candidate of every text, stops at
// the limit. The lists are used up: kept candidates are moved out.
std::vector<Candidate> merge(std::initializer_list<std::span<Candidate>> lists, std::size_t limit) {
  std::size_t total = 0;
  for (std::span<Candidate> list : lists) total += list.size();
  std::vector<Candidate> out;
  // Never reallocated: the set's views point at the kept texts.
  out.reserve(std::min(total, limit));
  TextSet seen(std::min<std::size_t>(out.capacity(), 256));
  for (std::span<Candidate> list : lists) {
    for (Candidate& c : list) {
      if (out.size() >= limit) break;
      if (seen.contains(c.text)) continue;
      out.push_back(std::move(c));
      seen.insert(out.back().text);
    }
  }
  reindex(out);
  return out;
}

std::size_t leading_with_code(const std::vector<QueryRow>& rows, std::string_view code) {
  std::size_t k = 0;
  while (k < rows.size() && rows[k].code == code) ++k;
  return k;
}

}  // namespace

// Pinyin rows as candidates: one per text, at most limit. They carry their
// Pinyin code until the list is final; only the survivors are then given
// their Wubi code (finish_pinyin_codes), which costs a text search each.
static std::vector<Candidate> pinyin_candidates(const std::vector<TableEntry>& rows,
                                                std::size_t limit, std::string_view source) {
  std::vector<Candidate> out;
  TextSet seen(std::min<std::size_t>({limit, rows.size(), 256}));
  for (const TableEntry& row : rows) {
    if (out.size() >= limit) break;
    if (!seen.insert(row.text)) continue;
    Candidate c;
    c.text = row.text;
    c.code = row.code;
    c.source = source;
    c.from_pinyin = true;
    c.index = static_cast<std::uint32_t>(out.size());
    out.push_back(std::move(c));
  }
  return out;
}

// Pinyin candidates show the text's Wubi code, else their Pinyin code;
// reverse candidates only a Wubi code.
static void finish_pinyin_codes(const Engine& engine, std::vector<Candidate>& list) {
  for (Candidate& c : list) {
    if (!c.from_pinyin) continue;
    std::optional<std::string> wubi_code = engine.char_code(c.text);
    if (wubi_code || c.source == kSourceReverse) c.code = std::move(wubi_code);
  }
}

std::span<const TableEntry> Engine::usage_rows(std::string_view code, std::size_t asked,
                                              std::vector<TableEntry>& own) const {
  // A one-letter code orders thousands of longer rows by usage; the table
  // never changes, so each letter's answer is kept. A shorter answer is the
  // beginning of a longer one.
  constexpr std::size_t kKept = 160;
  if (code.size() == 1 && code[0] >= 'a' && code[0] <= 'z' && asked <= kKept) {
    if (usage_cache_.table != wubi) {
      usage_cache_ = {};
      usage_cache_.table = wubi;
    }
    auto& slot = usage_cache_.by_letter[static_cast<std::size_t>(code[0] - 'a')];
    if (!slot) slot = wubi->lookup_prefix_by_usage(code, kKept);
    return std::span<const TableEntry>(*slot).first(std::min(asked, slot->size()));
  }
  own = wubi->lookup_prefix_by_usage(code, asked);
  return own;
}

std::vector<Candidate> Engine::query(std::string_view code, std::size_t limit, double now) const {
  if (code.empty() || limit == 0) return {};
  const std::size_t asked = limit > std::numeric_limits<std::size_t>::max() / 4
                                ? std::numeric_limits<std::size_t>::max()
                                : 4 * limit;
  std::vector<Candidate> list;

  if (code.front() == 'z') {
    std::vector<Candidate> from_pinyin, reverse;
    if (pinyin && pinyin_mix) {
      from_pinyin = pinyin_candidates(pinyin->lookup_prefix(code, asked, true), limit,
                                      kSourcePinyin);
    }
    if (reverse_lookup && pinyin && code.size() > 1) {
      reverse = pinyin_candidates(pinyin->lookup_prefix(code.substr(1), asked, true), limit,
                                  kSourceReverse);
    }
    list = merge({from_pinyin, reverse}, limit);
  } else {
    if (wubi) {
      // Table rows, then the user's words placed among them.
      std::vector<TableEntry> own_rows;
      // Table texts that are not valid UTF-8 are read through a repaired
      // copy, held here while the rows point at it.
      std::deque<std::string> repaired;
      std::vector<QueryRow> rows;
      if (completions_by_usage && code.size() > 1) {
        // Read in place: a longer code is asked for once per key, and copying
        // its rows out cost more than the rest of the query.
        std::vector<std::uint32_t> found = wubi->prefix_rows_by_usage(code, asked);
        rows.reserve(found.size());
        for (std::uint32_t i : found) {
          std::string_view text = wubi->text_of(i);
          if (!utf8_valid(text)) text = repaired.emplace_back(utf8_lossy(text));
          rows.push_back({wubi->code_of(i), text});
        }
      } else {
        std::span<const TableEntry> table_rows;
        if (completions_by_usage) {
          table_rows = usage_rows(code, asked, own_rows);
        } else {
          own_rows = wubi->lookup_prefix(code, asked, true);
          table_rows = own_rows;
        }
        rows.reserve(table_rows.size());
        for (const TableEntry& e : table_rows) rows.push_back(row_of(e));
      }

      std::vector<const UserPhrase*> user = user_dict.lookup_prefix_refs(code, 200);
      if (!user.empty()) {
        std::vector<const UserPhrase*> a, d, c;
        for (const UserPhrase* p : user) {
          if (p->source == PhraseSource::CodeTable && p->code == code) {
            a.push_back(p);
          } else if (p->source == PhraseSource::Imported) {
            d.push_back(p);
          } else {
            c.push_back(p);
          }
        }
        if (!a.empty()) {
          // A code-table word under the typed code replaces the table's row of the same text.
          TextSet a_texts(a.size());
          for (const UserPhrase* p : a) a_texts.insert(p->text);
          std::erase_if(rows, [&](const QueryRow& r) { return a_texts.contains(r.text); });
        }
        if (!c.empty()) {
          if (!completions_by_usage) {
            for (const UserPhrase* p : c) rows.push_back(row_of(*p));
            std::stable_sort(rows.begin(), rows.end(), [](const QueryRow& x, const QueryRow& y) {
              if (x.code.size() != y.code.size()) return x.code.size() < y.code.size();
              return x.code < y.code;
            });
          } else {
            std::vector<const UserPhrase*> x, y;
            for (const UserPhrase* p : c) (p->code == code ? x : y).push_back(p);
            // Most recent first; the phrases arrive ordered by code length
            // and code, which ends every tie.
            {
              std::vector<std::pair<std::int64_t, std::uint32_t>> keyed;
              keyed.reserve(y.size());
              for (std::size_t i = 0; i < y.size(); ++i) {
                keyed.emplace_back(y[i]->last_used, static_cast<std::uint32_t>(i));
              }
              std::sort(keyed.begin(), keyed.end(), [](const auto& l, const auto& r) {
                if (l.first != r.first) return l.first > r.first;
                return l.second < r.second;
              });
              std::vector<const UserPhrase*> sorted;
              sorted.reserve(y.size());
              for (const auto& k : keyed) sorted.push_back(y[k.second]);
              y = std::move(sorted);
            }
            const std::size_t n = std::min<std::size_t>(code.size() > 1 ? 2 : 0, y.size());
            const std::size_t k = leading_with_code(rows, code);
            std::vector<QueryRow> merged;
            merged.reserve(rows.size() + c.size());
            merged.insert(merged.end(), rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(k));
            for (const UserPhrase* p : x) merged.push_back(row_of(*p));
            for (std::size_t i = 0; i < n; ++i) merged.push_back(row_of(*y[i]));
            merged.insert(merged.end(), rows.begin() + static_cast<std::ptrdiff_t>(k), rows.end());
            for (std::size_t i = n; i < y.size(); ++i) merged.push_back(row_of(*y[i]));
            rows = std::move(merged);
          }
        }
        std::vector<QueryRow> merged;
        merged.reserve(rows.size() + a.size() + d.size());
        for (const UserPhrase* p : a) merged.push_back(row_of(*p));
        if (!d.empty()) {
          const std::size_t k = leading_with_code(rows, code);
          merged.insert(merged.end(), rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(k));
          for (const UserPhrase* p : d) {
            if (p->code == code) merged.push_back(row_of(*p));
          }
          merged.insert(merged.end(), rows.begin() + static_cast<std::ptrdiff_t>(k), rows.end());
          for (const UserPhrase* p : d) {
            if (p->code != code) merged.push_back(row_of(*p));
          }
        } else {
          merged.insert(merged.end(), rows.begin(), rows.end());
        }
        rows = std::move(merged);
      }

      // One row per text, at most limit.
      {
        std::vector<QueryRow> kept;
        kept.reserve(std::min(rows.size(), limit));
        TextSet seen(std::min<std::size_t>(kept.capacity(), 256));
        for (const QueryRow& r : rows) {
          if (kept.size() >= limit) break;
          if (seen.insert(r.text)) kept.push_back(r);
        }
        rows = std::move(kept);
      }

      // What the user chose before under exactly this code goes first, inside
      // the exact-code block and inside the longer codes.
      auto freq = code.size() > 2 ? user_freq.find(code) : user_freq.end();
      if (freq != user_freq.end() && !freq->second.empty()) {
        const std::size_t exact = leading_with_code(rows, code);
        struct Keyed {
          std::size_t i;
          const FreqEntry* entry;
          double score;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
          auto it = freq->second.find(rows[i].text);
          const FreqEntry* e = it == freq->second.end() ? nullptr : &it->second;
          double score =
              e ? engine_detail::decayed(e->score, static_cast<double>(e->last_used), now, freq_half_life)
                : 0.0;
          keyed.push_back({i, e, score});
        }
        std::stable_sort(keyed.begin(), keyed.end(), [exact](const Keyed& a, const Keyed& b) {
          bool a_exact = a.i < exact, b_exact = b.i < exact;
          if (a_exact != b_exact) return a_exact;
          if ((a.entry != nullptr) != (b.entry != nullptr)) return a.entry != nullptr;
          if (a.entry) {
            if (a.score > b.score) return true;
            if (b.score > a.score) return false;
            if (a.entry->last_used != b.entry->last_used) return a.entry->last_used > b.entry->last_used;
          }
          return a.i < b.i;
        });
        std::vector<QueryRow> ordered;
        ordered.reserve(rows.size());
        for (const Keyed& k : keyed) ordered.push_back(rows[k.i]);
        rows = std::move(ordered);
      }

      list.reserve(rows.size());
      for (const QueryRow& r : rows) {
        Candidate c;
        c.text = r.text;
        c.code = std::string(r.code);
        c.source = kSourceWubi;
        c.index = static_cast<std::uint32_t>(list.size());
        list.push_back(std::move(c));
      }
    }

    // Pinyin words mixed in: after the exact Wubi rows and again after the
    // next few longer ones.
    if (pinyin && pinyin_mix) {
      if (list.empty()) {
        list = pinyin_candidates(pinyin->lookup_prefix(code, asked, true), limit, kSourcePinyin);
      } else {
        std::size_t k = 0;
        while (k < list.size() && list[k].code && *list[k].code == code) ++k;
        const std::size_t middle_end = std::min(list.size(), k + 8);
        std::vector<Candidate> p =
            pinyin_candidates(pinyin->lookup_exact(code, asked), limit, kSourcePinyin);
        const std::size_t p3 = std::min<std::size_t>(3, p.size());
        std::span<Candidate> all(list), ps(p);
        list = merge({all.subspan(0, k), ps.subspan(0, p3), all.subspan(k, middle_end - k),
                      ps.subspan(p3), all.subspan(middle_end)},
                     limit);
      }
    }

    // What the user pushed down under this code goes last.
    if (user_dict.has_demotions(code)) {
      std::stable_partition(list.begin(), list.end(), [&](const Candidate& c) {
        return !user_dict.is_demoted(code, c.text);
      });
      reindex(list);
    }
  }

  // What usually follows the previous commit moves forward, within the
  // candidates of the typed length and within the longer completions.
  if (code.size() > 2 && context_ranking && list.size() >= 2 && !history.empty() &&
      now - history.back().time <= context_window) {
    const std::string& prev = history.back().text;
    std::size_t j = 0;
    while (j < list.size() &&
           (list[j].from_pinyin || !list[j].code || list[j].code->size() <= code.size())) {
      ++j;
    }
    bool changed = false;
    auto boost = [&](std::size_t begin, std::size_t end) {
      std::vector<std::pair<double, std::size_t>> boosted;
      for (std::size_t i = begin; i < end; ++i) {
        double s = context.score(prev, list[i].text, now);
        if (s >= context_min_score && !user_dict.is_demoted(code, list[i].text)) {
          boosted.emplace_back(s, i);
        }
      }
      if (boosted.empty()) return;
      changed = true;
      std::stable_sort(boosted.begin(), boosted.end(),
                       [](const auto& a, const auto& b) { return a.first > b.first; });
      std::vector<bool> is_boosted(end - begin, false);
      std::vector<Candidate> block;
      block.reserve(end - begin);
      for (const auto& [s, i] : boosted) {
        is_boosted[i - begin] = true;
        block.push_back(std::move(list[i]));
      }
      for (std::size_t i = begin; i < end; ++i) {
        if (!is_boosted[i - begin]) block.push_back(std::move(list[i]));
      }
      std::move(block.begin(), block.end(), list.begin() + static_cast<std::ptrdiff_t>(begin));
    };
    boost(0, j);
    boost(j, list.size());
    if (changed) reindex(list);
  }
  finish_pinyin_codes(*this, list);
  return list;
}

void Engine::record_choice(std::string_view code, std::string_view text, double now) {
  if (code.size() <= 2 || !learn_frequency) return;
  FreqTexts& texts = user_freq[std::string(code)];
  auto it = texts.find(text);
  double score = 1.0;
  if (it != texts.end()) {
    score = engine_detail::decayed(it->second.score, static_cast<double>(it->second.last_used), now,
                                   freq_half_life) +
            1.0;
  }
  texts.insert_or_assign(std::string(text), FreqEntry{score, whole_seconds(now)});
  freq_dirty = true;
}

void Engine::forget_choice(std::string_view code, std::string_view text) {
  auto it = user_freq.find(code);
  if (it == user_freq.end()) return;
  auto entry = it->second.find(text);
  if (entry == it->second.end()) return;
  it->second.erase(entry);
  freq_dirty = true;
}

}  // namespace kovra
