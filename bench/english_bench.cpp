// English completion and gloss look-up on the typing path. Each benchmark
// gives up unless its call answers what the made-up data says it must.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "kovra/base/text.h"
#include "kovra/lexicon/english.h"
#include "kovra/lexicon/gloss.h"
#include "testing/bench_check.h"

// Counts heap allocations so the benchmarks can show what one call costs.
// GCC pairs the replaced operators with their malloc/free bodies after
// inlining and mistakes them for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<std::size_t> g_allocs{0};
void* operator new(std::size_t n) {
  ++g_allocs;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace kovra;
using kovra::testing::bench_check;
using kovra::testing::bench_check_eq;

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::string random_word(std::mt19937& rng, std::string prefix) {
  std::uniform_int_distribution<int> len(3, 11), letter(0, 25);
  std::string w = std::move(prefix);
  for (int n = len(rng); static_cast<int>(w.size()) < n || w.size() < 3;) w += static_cast<char>('a' + letter(rng));
  return w;
}

// The first five words of the list's text longer than "co" that begin with
// it: the best ranked, which its completion must give.
std::vector<std::string>& first_co_words() {
  static std::vector<std::string> words;
  return words;
}

// 300,000 distinct words in rank order; 20,000 of them begin with "co" (about
// the share of the most common two-letter beginning in English). None, the
// benchmark given up, when its image does not open.
const EnglishList* big_list(benchmark::State& state) {
  static const std::optional<EnglishList> list = [] {
    std::mt19937 rng(7);
    std::string text;
    std::size_t co = 0, total = 0;
    std::vector<std::string> seen;
    std::unordered_set<std::string> uniq;
    while (total < 300000) {
      std::string w = (rng() % 15 == 0 && co < 20000) ? random_word(rng, "co") : random_word(rng, "");
      if (!uniq.insert(w).second) continue;
      if (w.compare(0, 2, "co") == 0) {
        ++co;
        if (first_co_words().size() < 5) first_co_words().push_back(w);
      }
      text += w;
      text += '\n';
      ++total;
    }
    return EnglishList::from_image(PackedImage::from_owned(EnglishList::build_image(text)));
  }();
  bench_check(state, list.has_value(), "the English list's image does not open");
  return list ? &*list : nullptr;
}

EnglishUserFreq& learned() {
  static EnglishUserFreq freq = [] {
    EnglishUserFreq f;
    std::mt19937 rng(11);
    for (int i = 0; f.size() < 5000; ++i) f.record(random_word(rng, i % 10 == 0 ? "co" : ""), 1 + i % 4, 1000 + i);
    return f;
  }();
  return freq;
}

void BM_CompleteTwoLetters(benchmark::State& state) {
  const EnglishList* list = big_list(state);
  if (!list) return;
  std::size_t visited = 0;
  for (std::size_t i = 0; i < list->size(); ++i)
    if (list->word(i).substr(0, 2) == "co") ++visited;
  if (!bench_check_eq(state, "complete(co)", joined(list->complete("co", 5)), joined(first_co_words()))) return;
  std::size_t allocs = 0;
  for (auto _ : state) {
    std::size_t before = g_allocs;
    auto words = list->complete("co", 5);
    allocs += g_allocs - before;
    benchmark::DoNotOptimize(words);
  }
  state.counters["visited"] = static_cast<double>(visited);
  state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CompleteTwoLetters)->Unit(benchmark::kMicrosecond);

void BM_CompleteAndMergeLearned(benchmark::State& state) {
  const EnglishList* list = big_list(state);
  if (!list) return;
  EnglishUserFreq& freq = learned();
  // Learned "co" words come first: five of them, the first learned and
  // scored no lower than any later one.
  const std::vector<std::string> merged = freq.merge_completions("co", list->complete("co", 5), 5);
  const auto* first = merged.empty() ? nullptr : freq.find(merged.front());
  bool ordered = first != nullptr && merged.size() == 5;
  for (const auto& w : merged) {
    const auto* st = freq.find(w);
    ordered = ordered && w.starts_with("co") && (!st || st->score <= first->score);
  }
  if (!bench_check(state, ordered, "merged completions of co: " + joined(merged) + " (not five, learned first)"))
    return;
  std::size_t allocs = 0;
  for (auto _ : state) {
    std::size_t before = g_allocs;
    auto words = freq.merge_completions("co", list->complete("co", 5), 5);
    allocs += g_allocs - before;
    benchmark::DoNotOptimize(words);
  }
  state.counters["learned"] = static_cast<double>(freq.size());
  state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CompleteAndMergeLearned)->Unit(benchmark::kMicrosecond);

// 200,000 Chinese words of two to four characters; no table when its image
// does not open.
struct Glosses {
  std::optional<GlossTable> table;
  std::vector<std::string> words;
};
const Glosses& glosses() {
  static const Glosses g = [] {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> han(0x4E00, 0x9FA5), len(2, 4);
    std::string text = "#py\t\xE4\xB8\x80\tyi1\n";
    Glosses out;
    for (int i = 0; i < 200000; ++i) {
      std::string w;
      for (int k = len(rng); k > 0; --k) utf8_append(w, static_cast<char32_t>(han(rng)));
      text +=
          w + "\tsome english gloss " + std::to_string(i) + "\t/f\xC9\x99\xCA\x8A/\t" + std::to_string(i % 6) + "\n";
      if (i % 97 == 0) out.words.push_back(w);
    }
    out.table = GlossTable::from_image(PackedImage::from_owned(GlossTable::build_cached_image(text)));
    return out;
  }();
  return g;
}

// The table opened, and the first word sampled is word 0 of the table,
// glossed "some english gloss 0".
bool check_first_gloss(benchmark::State& state, std::string_view query) {
  const Glosses& g = glosses();
  if (!bench_check(state, g.table.has_value(), "the gloss table's image does not open")) return false;
  const auto e = g.table->lookup(query);
  return bench_check_eq(state, "gloss of " + std::string(query), e ? e->english : "(none)", "some english gloss 0");
}

void BM_GlossLookup(benchmark::State& state) {
  const Glosses& g = glosses();
  if (!check_first_gloss(state, g.words.front())) return;
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    auto e = g.table->lookup(g.words[i++ % g.words.size()]);
    hits += e.has_value();
    benchmark::DoNotOptimize(e);
  }
  state.counters["hit"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GlossLookup);

void BM_GlossLookupParticle(benchmark::State& state) {
  const Glosses& g = glosses();
  std::vector<std::string> queries;
  for (const auto& w : g.words) queries.push_back(w + "\xE4\xBA\x86");  // 了
  if (!check_first_gloss(state, queries.front())) return;
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(g.table->lookup(queries[i++ % queries.size()]));
}
BENCHMARK(BM_GlossLookupParticle);

void BM_GlossSearchEnglish(benchmark::State& state) {
  const Glosses& g = glosses();
  if (!bench_check(state, g.table.has_value(), "the gloss table's image does not open")) return;
  auto search = g.table->search_index();
  auto score = [](std::string_view) -> std::int64_t { return 0; };
  const auto found = GlossTable::search_english(search, "4711", 10, score);
  const bool has = std::any_of(found.begin(), found.end(),
                               [](const GlossMatch& m) { return m.entry.english == "some english gloss 4711"; });
  if (!bench_check(state, has,
                   "search 4711: no word glossed \"some english gloss 4711\" among " + std::to_string(found.size())))
    return;
  for (auto _ : state) benchmark::DoNotOptimize(GlossTable::search_english(search, "4711", 10, score));
}
BENCHMARK(BM_GlossSearchEnglish)->Unit(benchmark::kMicrosecond);

}  // namespace
