// The candidate list of a typed code and the learned frequencies it reads.
#include <algorithm>
#include <atomic>
#include <deque>
#include <limits>

#include "engine_detail.h"
#include "kovra/base/bytes.h"
#include "kovra/base/numbers.h"
#include "kovra/base/text.h"
#include "kovra/base/threads.h"
#include "kovra/engine/engine.h"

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
  bool checked = true;       // the text is known to be UTF-8
  bool from_table = true;    // a Wubi table row
  bool from_pinyin = false;  // a Pinyin row mixed in
};

QueryRow row_of(const TableEntry& e) { return {e.code, e.text, true, true, false}; }
QueryRow row_of(const UserPhrase& p) { return {p.code, p.text, true, false, false}; }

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
// The rows are read in place.
template <typename RowNumbers>
static std::vector<Candidate> pinyin_candidates(const CodeTable& table, const RowNumbers& rows, std::size_t limit,
                                                std::string_view source) {
  std::vector<Candidate> out;
  TextSet seen(std::min<std::size_t>({limit, static_cast<std::size_t>(rows.size()), 256}));
  std::deque<std::string> repaired;  // the set's views of repaired texts point here
  for (std::uint32_t row : rows) {
    if (out.size() >= limit) break;
    std::string_view text = table.text_of(row);
    if (!utf8_valid(text)) text = repaired.emplace_back(utf8_lossy(text));
    if (!seen.insert(text)) continue;
    Candidate c;
    c.text = std::string(text);
    c.code = std::string(table.code_of(row));
    c.source = source;
    c.from_pinyin = true;
    c.index = static_cast<std::uint32_t>(out.size());
    out.push_back(std::move(c));
  }
  return out;
}

// pinyin_candidates of the table's first `asked` rows by code length. Most
// lists fill their limit from far fewer rows, so a short answer is asked
// first; it is the beginning of the long one.
static std::vector<Candidate> prefix_candidates(const CodeTable& table, std::string_view code, std::size_t asked,
                                                std::size_t limit, std::string_view source) {
  std::size_t ask = std::min(asked, limit + limit / 2 + 8);
  for (;;) {
    std::vector<std::uint32_t> rows = table.prefix_rows_by_length(code, ask);
    std::vector<Candidate> out = pinyin_candidates(table, rows, limit, source);
    if (out.size() >= limit || rows.size() < ask || ask >= asked) return out;
    ask = asked;
  }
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

namespace {
// The longest usage answer kept for a one- or two-letter code.
constexpr std::size_t kKeptUsageRows = 160;
constexpr std::size_t kShortCodeSlots = 26 + 26 * 26;
}  // namespace

struct Engine::UsageWarm {
  std::shared_ptr<const CodeTable> table;
  Background<std::vector<UsageRows>> by_code;
};

void Engine::start_usage_warm() {
  usage_warm_.reset();
  if (!wubi) return;
  auto warm = std::make_shared<UsageWarm>();
  warm->table = wubi;
  // The worker holds the table: the last holder unmaps it, which is file
  // work, and so runs in place where file work stays on the caller's thread.
  // Without a thread the answers are ranked when first asked.
  warm->by_code = Background<std::vector<UsageRows>>::start(
      [table = wubi] {
        std::vector<UsageRows> rows(kShortCodeSlots);
        char code[2];
        for (std::size_t slot = 0; slot < kShortCodeSlots; ++slot) {
          std::string_view c;
          if (slot < 26) {
            code[0] = static_cast<char>('a' + slot);
            c = std::string_view(code, 1);
          } else {
            code[0] = static_cast<char>('a' + (slot - 26) / 26);
            code[1] = static_cast<char>('a' + (slot - 26) % 26);
            c = std::string_view(code, 2);
          }
          rows[slot].rows = table->prefix_rows_by_usage(c, kKeptUsageRows);
          rows[slot].asked = kKeptUsageRows;
        }
        return rows;
      },
      WhenNoThread::LeaveEmpty);
  if (!warm->by_code.empty()) usage_warm_ = std::move(warm);
}

bool Engine::short_codes_ranked() const { return !usage_warm_ || usage_warm_->by_code.ready(); }

void Engine::take_usage_warm() const {
  const std::vector<UsageRows>* ranked = usage_warm_ ? usage_warm_->by_code.get() : nullptr;
  if (!ranked) return;
  if (usage_warm_->table == wubi) {
    if (usage_cache_.table != wubi) {
      usage_cache_ = {};
      usage_cache_.table = wubi;
    }
    if (usage_cache_.by_code.empty()) usage_cache_.by_code.resize(kShortCodeSlots);
    // Copied, not moved: a copy of this engine may share the ranked answers.
    for (std::size_t slot = 0; slot < kShortCodeSlots; ++slot) {
      if (usage_cache_.by_code[slot].asked < kKeptUsageRows) usage_cache_.by_code[slot] = (*ranked)[slot];
    }
  }
  usage_warm_.reset();
}

std::span<const std::uint32_t> Engine::usage_rows(std::string_view code, std::size_t asked,
                                                  std::vector<std::uint32_t>& own) const {
  // The table never changes, so the answers of the shortest codes, which
  // rank thousands of rows, are kept. A shorter answer is the beginning of a
  // longer one: a kept answer serves every shorter question, and one that
  // came out shorter than asked holds all the rows there are.
  constexpr std::size_t kKept = kKeptUsageRows;
  auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  const bool kept = asked <= kKept && (code.size() == 1 || code.size() == 2) && letter(code[0]) &&
                    (code.size() == 1 || letter(code[1]));
  if (!kept) {
    own = wubi->prefix_rows_by_usage(code, asked);
    return own;
  }
  take_usage_warm();
  if (usage_cache_.table != wubi) {
    usage_cache_ = {};
    usage_cache_.table = wubi;
  }
  if (usage_cache_.by_code.empty()) usage_cache_.by_code.resize(kShortCodeSlots);
  const std::size_t slot =
      code.size() == 1 ? static_cast<std::size_t>(code[0] - 'a')
                       : 26 + static_cast<std::size_t>(code[0] - 'a') * 26 + static_cast<std::size_t>(code[1] - 'a');
  UsageRows& kept_rows = usage_cache_.by_code[slot];
  if (kept_rows.asked < asked && kept_rows.rows.size() >= kept_rows.asked) {
    kept_rows.rows = wubi->prefix_rows_by_usage(code, asked);
    kept_rows.asked = asked;
  }
  return std::span<const std::uint32_t>(kept_rows.rows).first(std::min(asked, kept_rows.rows.size()));
}

std::vector<Candidate> Engine::query(std::string_view code, std::size_t limit, double now) const {
  if (code.empty() || limit == 0) return {};
  const std::size_t asked =
      limit > std::numeric_limits<std::size_t>::max() / 4 ? std::numeric_limits<std::size_t>::max() : 4 * limit;
  std::vector<Candidate> list;

  if (code.front() == 'z') {
    std::vector<Candidate> from_pinyin, reverse;
    if (pinyin && pinyin_mix) from_pinyin = prefix_candidates(*pinyin, code, asked, limit, kSourcePinyin);
    if (reverse_lookup && pinyin && code.size() > 1) {
      reverse = prefix_candidates(*pinyin, code.substr(1), asked, limit, kSourceReverse);
    }
    // Pinyin codes rarely begin with "z" and a consonant: then the reverse
    // rows are the list as they are (one per text, numbered in order).
    list = from_pinyin.empty() ? std::move(reverse) : merge({from_pinyin, reverse}, limit);
  } else {
    // The Wubi rows kept for the list, at most limit, one per text.
    std::vector<QueryRow> kept;
    // Table texts that are not valid UTF-8 are read through a repaired copy,
    // held here while the rows point at it.
    std::deque<std::string> repaired;
    // Rows copied out of the table, when they are not read in place.
    std::vector<TableEntry> own_rows;
    if (wubi) {
      // Table rows, then the user's words placed among them. The list is
      // taken from the front of that order one text at a time and is mostly
      // full long before its end: what lies behind is only worked out
      // (checked, sorted, looked up) once the list gets there.
      // By usage the rows are read in place, each only when the list gets to
      // it; else they are copied out in code length order.
      std::vector<std::uint32_t> own_found;
      std::span<const std::uint32_t> found;
      std::vector<QueryRow> rows;
      // Most lists are full after a few dozen rows: fewer are ranked first,
      // and the rest only when the list gets past them (the first rows of a
      // longer answer are the shorter answer).
      std::size_t found_for = 0;  // the rows `found` was asked for
      auto find_rows = [&](std::size_t n) {
        found = usage_rows(code, n, own_found);
        found_for = n;
      };
      // Whether rows past the end of `found` may still come.
      auto found_cut = [&] { return found.size() >= found_for && found_for < asked; };
      if (completions_by_usage) {
        find_rows(std::min(asked, limit + limit / 2 + 8));
      } else {
        own_rows = wubi->lookup_prefix(code, asked, true);
        rows.reserve(own_rows.size());
        for (const TableEntry& e : own_rows) rows.push_back(row_of(e));
      }

      // The user's phrases under the code, in code length and code order:
      // a = code-table words of exactly this code (they replace the table's
      // row of the same text), d = imported words, c = the others, split into
      // x (exactly this code) and y (longer codes). A one-letter code places
      // no longer phrase before the table's rows, so its longer phrases are
      // only looked up when the list reaches its end.
      constexpr std::size_t kUserAsked = 200;
      std::vector<const UserPhrase*> a, d_exact, d_longer, x, y;
      bool user_whole = false;
      auto split_user = [&](bool whole) {
        std::vector<const UserPhrase*> user = user_dict.lookup_prefix_refs(code, whole ? kUserAsked : 1);
        a.clear(), d_exact.clear(), d_longer.clear(), x.clear(), y.clear();
        for (const UserPhrase* p : user) {
          const bool exact = p->code == code;
          if (!whole && !exact) continue;
          if (p->source == PhraseSource::CodeTable && exact) {
            a.push_back(p);
          } else if (p->source == PhraseSource::Imported) {
            (exact ? d_exact : d_longer).push_back(p);
          } else {
            (exact ? x : y).push_back(p);
          }
        }
        user_whole = whole;
      };
      split_user(code.size() > 1 || !completions_by_usage);

      TextSet a_texts(a.size());
      for (const UserPhrase* p : a) a_texts.insert(p->text);
      kept.reserve(std::min<std::size_t>(limit, 64));
      TextSet seen(std::min<std::size_t>(limit, 256));
      // False once the list is full.
      auto take = [&](QueryRow r) {
        if (kept.size() >= limit) return false;
        if (!r.checked && !utf8_valid(r.text)) r.text = repaired.emplace_back(utf8_lossy(r.text));
        r.checked = true;
        if (r.from_table && !a.empty() && a_texts.contains(r.text)) return true;
        if (seen.insert(r.text)) kept.push_back(r);
        return kept.size() < limit;
      };
      auto take_rows = [&](std::span<const QueryRow> part) {
        for (const QueryRow& r : part) {
          if (!take(r)) return false;
        }
        return true;
      };
      auto take_user = [&](std::span<const UserPhrase* const> part) {
        for (const UserPhrase* p : part) {
          if (!take(row_of(*p))) return false;
        }
        return true;
      };

      if (completions_by_usage) {
        // Rows [from, to) of the answer; to = npos: to its end.
        auto take_found = [&](std::size_t from, std::size_t to) {
          for (std::size_t i = from; i < to; ++i) {
            if (i >= found.size()) {
              if (!found_cut()) break;
              find_rows(asked);
              if (i >= found.size()) break;
            }
            if (!take({wubi->code_of(found[i]), wubi->text_of(found[i]), false, true, false})) return false;
          }
          return true;
        };
        std::size_t k = 0;
        while (k < found.size() && wubi->code_of(found[k]) == code) ++k;
        if (k == found.size() && found_cut()) {
          // The exact rows may go on past the first answer.
          find_rows(asked);
          while (k < found.size() && wubi->code_of(found[k]) == code) ++k;
        }
        // y most recent first; the phrases arrive ordered by code length and
        // code, which ends every tie. Only its first n go among the table's
        // rows; the rest is ordered when the list reaches it.
        std::vector<std::pair<std::int64_t, std::uint32_t>> keyed;
        auto recent_first = [](const auto& l, const auto& r) {
          if (l.first != r.first) return l.first > r.first;
          return l.second < r.second;
        };
        auto key_y = [&] {
          keyed.clear();
          keyed.reserve(y.size());
          for (std::size_t i = 0; i < y.size(); ++i) keyed.emplace_back(y[i]->last_used, static_cast<std::uint32_t>(i));
        };
        key_y();
        const std::size_t n = std::min<std::size_t>(code.size() > 1 ? 2 : 0, y.size());
        std::partial_sort(keyed.begin(), keyed.begin() + static_cast<std::ptrdiff_t>(n), keyed.end(), recent_first);
        auto take_y = [&](std::size_t from, std::size_t to) {
          for (std::size_t i = from; i < to; ++i) {
            if (!take(row_of(*y[keyed[i].second]))) return false;
          }
          return true;
        };
        auto take_tail = [&] {
          if (!user_whole) {
            split_user(true);
            key_y();
          }
          std::sort(keyed.begin() + static_cast<std::ptrdiff_t>(n), keyed.end(), recent_first);
          return take_y(n, keyed.size()) && take_user(d_longer);
        };
        (void)(take_user(a) && take_found(0, k) && take_user(x) && take_user(d_exact) && take_y(0, n) &&
               take_found(k, std::string_view::npos) && take_tail());
      } else {
        if (!x.empty() || !y.empty()) {
          for (const UserPhrase* p : x) rows.push_back(row_of(*p));
          for (const UserPhrase* p : y) rows.push_back(row_of(*p));
          std::stable_sort(rows.begin(), rows.end(), [](const QueryRow& l, const QueryRow& r) {
            if (l.code.size() != r.code.size()) return l.code.size() < r.code.size();
            return l.code < r.code;
          });
        }
        const std::span<const QueryRow> all(rows);
        const std::size_t k = leading_with_code(rows, code);
        (void)(take_user(a) && take_rows(all.first(k)) && take_user(d_exact) && take_rows(all.subspan(k)) &&
               take_user(d_longer));
      }

      // What the user chose before under exactly this code goes first, inside
      // the exact-code block and inside the longer codes.
      auto freq = code.size() > 2 ? user_freq.find(code) : user_freq.end();
      if (freq != user_freq.end() && !freq->second.empty()) {
        const std::size_t exact = leading_with_code(kept, code);
        struct Keyed {
          std::size_t i;
          const FreqEntry* entry;
          double score;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
          auto it = freq->second.find(kept[i].text);
          const FreqEntry* e = it == freq->second.end() ? nullptr : &it->second;
          double score =
              e ? engine_detail::decayed(e->score, static_cast<double>(e->last_used), now, freq_half_life) : 0.0;
          keyed.push_back({i, e, score});
        }
        std::stable_sort(keyed.begin(), keyed.end(), [exact](const Keyed& l, const Keyed& r) {
          bool l_exact = l.i < exact, r_exact = r.i < exact;
          if (l_exact != r_exact) return l_exact;
          if ((l.entry != nullptr) != (r.entry != nullptr)) return l.entry != nullptr;
          if (l.entry) {
            if (l.score > r.score) return true;
            if (r.score > l.score) return false;
            if (l.entry->last_used != r.entry->last_used) return l.entry->last_used > r.entry->last_used;
          }
          return l.i < r.i;
        });
        std::vector<QueryRow> ordered;
        ordered.reserve(kept.size());
        for (const Keyed& k : keyed) ordered.push_back(kept[k.i]);
        kept = std::move(ordered);
      }
    }

    // Pinyin words mixed in: after the exact Wubi rows and again after the
    // next few longer ones. Merged as views, so that each candidate is made
    // once.
    if (pinyin && pinyin_mix && kept.empty()) {
      list = prefix_candidates(*pinyin, code, asked, limit, kSourcePinyin);
    } else {
      std::vector<QueryRow> ps;  // the Pinyin rows of exactly this code, one per text
      if (pinyin && pinyin_mix) {
        const auto [first, end] = pinyin->exact_rows(code);
        const std::uint32_t stop = end - first > asked ? first + static_cast<std::uint32_t>(asked) : end;
        TextSet p_seen(std::min<std::size_t>({limit, std::size_t(stop - first), 256}));
        for (std::uint32_t i = first; i < stop && ps.size() < limit; ++i) {
          std::string_view text = pinyin->text_of(i);
          if (!utf8_valid(text)) text = repaired.emplace_back(utf8_lossy(text));
          if (p_seen.insert(text)) ps.push_back({pinyin->code_of(i), text, true, false, true});
        }
      }
      auto add = [&](const QueryRow& r) {
        Candidate c;
        c.text = std::string(r.text);
        c.code = std::string(r.code);
        c.source = r.from_pinyin ? kSourcePinyin : kSourceWubi;
        c.from_pinyin = r.from_pinyin;
        c.index = static_cast<std::uint32_t>(list.size());
        list.push_back(std::move(c));
      };
      list.reserve(std::min(limit, kept.size() + ps.size()));
      if (ps.empty()) {
        // Nothing to interleave: the Wubi rows are already one per text.
        for (const QueryRow& r : kept) add(r);
      } else {
        std::size_t k = 0;
        while (k < kept.size() && kept[k].code == code) ++k;
        const std::size_t middle_end = std::min(kept.size(), k + 8);
        const std::size_t p3 = std::min<std::size_t>(3, ps.size());
        const std::span<const QueryRow> w(kept), p(ps);
        TextSet seen(std::min<std::size_t>(limit, 256));
        for (std::span<const QueryRow> part :
             {w.first(k), p.first(p3), w.subspan(k, middle_end - k), p.subspan(p3), w.subspan(middle_end)}) {
          for (const QueryRow& r : part) {
            if (list.size() >= limit) break;
            if (seen.insert(r.text)) add(r);
          }
        }
      }
    }

    // What the user pushed down under this code goes last.
    if (user_dict.has_demotions(code)) {
      std::stable_partition(list.begin(), list.end(),
                            [&](const Candidate& c) { return !user_dict.is_demoted(code, c.text); });
      reindex(list);
    }
  }

  // What usually follows the previous commit moves forward, within the
  // candidates of the typed length and within the longer completions.
  if (code.size() > 2 && context_ranking && list.size() >= 2 && !history.empty() &&
      now - history.back().time <= context_window) {
    const std::string& prev = history.back().text;
    std::size_t j = 0;
    while (j < list.size() && (list[j].from_pinyin || !list[j].code || list[j].code->size() <= code.size())) {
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
      std::stable_sort(boosted.begin(), boosted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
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
    score =
        engine_detail::decayed(it->second.score, static_cast<double>(it->second.last_used), now, freq_half_life) + 1.0;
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
