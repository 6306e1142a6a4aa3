// The words of a query of pieces: the model's records, their fuzzy
// variants and the learned words, cached per query.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kovra/base/text.h"
#include "kovra/pinyin/pinyin_lm.h"
#include "pinyin_model.h"

namespace kovra {

namespace {

constexpr std::size_t kProbes = 6000;
constexpr float kFuzzyCost = 0.4f;  // per substituted syllable
constexpr std::size_t kFuzzyQueries = 24;
constexpr std::size_t kGeneralCacheMax = 4000, kSingleCacheMax = 400;

float learned_bonus(std::int64_t count) {
  // A hand-edited count below 0 gets no bonus.
  double c = count < 0 ? 0.0 : static_cast<double>(count);
  return std::min(1.5f * static_cast<float>(std::log(c + 1.0)), 4.0f);
}

// Whether a Pinyin (syllables joined by "'") has one syllable per piece, each
// equal to a complete piece or beginning with an incomplete one.
bool query_matches(const SyllableQuery& q, std::string_view py) {
  std::size_t pos = 0;
  for (const auto& [text, complete] : q) {
    if (pos > py.size()) return false;
    const std::size_t a = py.find('\'', pos);
    const std::string_view syl = py.substr(pos, a == std::string_view::npos ? std::string_view::npos : a - pos);
    if (complete ? syl != text : !syl.starts_with(text)) return false;
    pos = a == std::string_view::npos ? py.size() + 1 : a + 1;
  }
  return pos == py.size() + 1;
}

std::string join_syllables(const std::vector<std::string>& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i) out.push_back('\'');
    out += s[i];
  }
  return out;
}

}  // namespace

const std::vector<PinyinLm::LearnedRef>& PinyinLm::learned_index() {
  auto& refs = learned_.refs;
  auto pieces_of = [](const PinyinUserEntry& e) {
    return 1 + static_cast<std::size_t>(std::count(e.pinyin.begin(), e.pinyin.end(), '\''));
  };
  auto before = [](const LearnedRef& a, const LearnedRef& b) {
    if (a.pieces != b.pieces) return a.pieces < b.pieces;
    if (const int c = a.entry->pinyin.compare(b.entry->pinyin); c != 0) return c < 0;
    return a.entry->word < b.entry->word;
  };
  const auto& added = user_.words_added();
  // Words learned since the index was made are put in their places; many at
  // once (words merged in) cost less sorted anew.
  if (learned_.stamp != user_.words_stamp() || added.size() - learned_.added > 64) {
    refs.clear();
    refs.reserve(user_.words().size());
    for (const auto& [_, e] : user_.words()) refs.push_back({pieces_of(e), &e});
    std::sort(refs.begin(), refs.end(), before);
    learned_.stamp = user_.words_stamp();
    learned_.added = added.size();
  }
  for (; learned_.added < added.size(); ++learned_.added) {
    const LearnedRef ref{pieces_of(*added[learned_.added]), added[learned_.added]};
    refs.insert(std::upper_bound(refs.begin(), refs.end(), ref, before), ref);
  }
  return refs;
}

std::vector<WordHit> PinyinLm::words_for(const SyllableQuery& query, bool single_syllable) {
  return *words_for_shared(query, single_syllable);
}

namespace {

// A query with one or two of its syllables swapped for fuzzy variants, as
// the Pinyin of its records.
struct VariantQuery {
  std::string pinyin;
  int swaps;
};

// For each piece in order and each of its variants: that one swap; then for
// each such swap, the same with each variant of a later piece; at most
// kFuzzyQueries.
std::vector<VariantQuery> variant_queries(const SyllableQuery& query,
                                          const std::vector<const std::vector<std::string>*>& variants) {
  std::vector<VariantQuery> out;
  std::vector<std::string> syllables;
  for (const auto& [t, _] : query) syllables.push_back(t);
  for (std::size_t i = 0; i < query.size() && out.size() < kFuzzyQueries; ++i) {
    for (const auto& v : *variants[i]) {
      if (out.size() == kFuzzyQueries) break;
      auto one = syllables;
      one[i] = v;
      out.push_back({join_syllables(one), 1});
    }
  }
  for (std::size_t i = 0; i < query.size() && out.size() < kFuzzyQueries; ++i) {
    for (const auto& v : *variants[i]) {
      for (std::size_t j = i + 1; j < query.size(); ++j) {
        for (const auto& w : *variants[j]) {
          if (out.size() == kFuzzyQueries) return out;
          auto two = syllables;
          two[i] = v;
          two[j] = w;
          out.push_back({join_syllables(two), 2});
        }
      }
    }
  }
  return out;
}

bool hit_cheaper(const WordHit& a, const WordHit& b) { return cost_less(a.cost, b.cost); }

}  // namespace

PinyinLm::HitList PinyinLm::words_for_shared(const SyllableQuery& query, bool single_syllable) {
  Cache& cache = single_syllable ? single_cache_ : general_cache_;
  if (auto it = cache.find(query); it != cache.end()) return it->second;
  const std::size_t limit = single_syllable ? 400 : query.size() == 1 ? 60 : 30;
  std::vector<WordHit> hits = lookup_syllables(query, limit, kProbes);
  const bool all_complete = std::all_of(query.begin(), query.end(), [](const auto& p) { return p.second; });
  if ((fuzzy_retroflex_ || fuzzy_nasal_ || fuzzy_nl_) && all_complete) add_fuzzy_hits(query, limit, hits);
  if (!user_.words().empty()) add_learned_hits(query, hits);

  if (general_cache_.size() > kGeneralCacheMax) general_cache_.clear();
  if (single_cache_.size() > kSingleCacheMax) single_cache_.clear();
  auto shared = std::make_shared<const std::vector<WordHit>>(std::move(hits));
  cache.emplace(query, shared);
  return shared;
}

const std::vector<std::string>& PinyinLm::variants_of(const std::string& syllable) {
  auto it = variants_.find(syllable);
  if (it == variants_.end()) it = variants_.emplace(syllable, fuzzy_variants(syllable)).first;
  return it->second;
}

void PinyinLm::add_fuzzy_hits(const SyllableQuery& query, std::size_t limit, std::vector<WordHit>& hits) {
  // Emptied before, not while, the variants of this query are pointed at.
  if (variants_.size() > 4096) variants_.clear();
  std::vector<const std::vector<std::string>*> variants(query.size());
  bool any = false;
  for (std::size_t i = 0; i < query.size(); ++i) {
    variants[i] = &variants_of(query[i].first);
    any = any || !variants[i]->empty();
  }
  if (!any) return;
  const std::vector<VariantQuery> queries = variant_queries(query, variants);
  // Most fuzzy records fall past the cut: they stay record numbers until it.
  // A text is known by its bytes in the model, or by its readable form where
  // those bytes are not UTF-8 (as the hits hold it).
  const PinyinModel& m = *model_;
  struct Entry {
    float cost;
    std::uint32_t record;  // a fuzzy record, or the index of a base hit
    bool base;
  };
  std::vector<Entry> entries;
  entries.reserve(hits.size() + queries.size() * limit);
  std::unordered_set<std::string_view> present;
  present.reserve(entries.capacity());
  std::deque<std::string> readable;  // texts that were not UTF-8 (kept in place)
  for (std::uint32_t i = 0; i < hits.size(); ++i) {
    present.insert(hits[i].text);
    entries.push_back({hits[i].cost, i, true});
  }
  for (const auto& vq : queries) {
    const std::string& pinyin = vq.pinyin;
    std::size_t found = 0;
    for (std::uint32_t r = m.first_record(pinyin); r < m.n && found < limit && m.pinyin(r) == pinyin; ++r, ++found) {
      std::string_view text = m.text_bytes(m.text_id(r));
      if (!utf8_valid(text)) text = readable.emplace_back(utf8_lossy(text));
      if (!present.insert(text).second) continue;
      float cost = static_cast<float>(m.cost(r)) / 16.0f;
      cost += kFuzzyCost * float(vq.swaps);
      entries.push_back({cost, r, false});
    }
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return cost_less(a.cost, b.cost); });
  if (entries.size() > limit) entries.resize(limit);
  std::vector<WordHit> out;
  out.reserve(entries.size());
  for (const Entry& e : entries) {
    if (e.base) {
      out.push_back(std::move(hits[e.record]));
    } else {
      out.push_back(hit_for(m, e.record));
      out.back().cost = e.cost;
    }
  }
  hits = std::move(out);
}

void PinyinLm::add_learned_hits(const SyllableQuery& query, std::vector<WordHit>& hits) {
  // Only learned words with as many pieces as the query, whose Pinyin begins
  // with the first piece, can match: one range of the index. The index order
  // (Pinyin, then word) also fixes the order among the learned hits, which
  // keeps equal costs stable from run to run.
  std::vector<const PinyinUserEntry*> taking;
  const auto& index = learned_index();
  std::string_view first = query.empty() ? std::string_view() : std::string_view(query[0].first);
  auto it = std::lower_bound(index.begin(), index.end(), std::pair(query.size(), first),
                             [](const LearnedRef& r, const std::pair<std::size_t, std::string_view>& key) {
                               if (r.pieces != key.first) return r.pieces < key.first;
                               return std::string_view(r.entry->pinyin) < key.second;
                             });
  for (; it != index.end() && it->pieces == query.size() && it->entry->pinyin.starts_with(first); ++it) {
    if (query_matches(query, it->entry->pinyin)) taking.push_back(it->entry);
  }
  if (taking.empty()) return;
  std::vector<WordHit> learned;
  std::unordered_set<std::string> texts;
  for (const auto* e : taking) {
    float bonus = learned_bonus(e->count);
    WordHit h{e->word, e->pinyin, std::nullopt, std::max(9.0f - bonus, 4.0f), 0};
    for (auto& m : lookup_exact(e->pinyin, 400)) {
      if (m.text == e->word) {
        h.cost = std::max(m.cost - bonus, 2.0f);
        h.text_id = m.text_id;
        h.record = m.record;
        break;
      }
    }
    texts.insert(h.text);
    learned.push_back(std::move(h));
  }
  for (auto& h : hits)
    if (!texts.count(h.text)) learned.push_back(std::move(h));
  std::stable_sort(learned.begin(), learned.end(), hit_cheaper);
  hits = std::move(learned);
}

}  // namespace kovra
