// New-word discovery over the largest analysis the settings program runs:
// 3,000,000 Han characters of made-up documents. Reports the peak resident
// memory of the process as a counter (target: under 1 s and 200 MB), and a
// digest of the whole result as the label, so that a change meant only to be
// faster can be checked to give the same words, counts, contexts and figures.
// It gives up unless the word drawn most often is among those found.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kovra/base/text.h"
#include "kovra/lexicon/discover_words.h"
#include "testing/bench_check.h"

namespace {

struct Documents {
  std::vector<std::string> texts;
  // The word of two or more characters drawn most often: discovery must find it.
  std::string top_word;
};

// Documents of words drawn from a Zipf-like vocabulary over the common Han
// range, with punctuation between phrases, 3,000,000 Han characters in all.
Documents documents() {
  std::mt19937 rng(2026);
  std::vector<std::u32string> vocab;
  for (int i = 0; i < 60000; ++i) {
    std::u32string w;
    std::size_t len = 1 + rng() % 4;
    for (std::size_t k = 0; k < len; ++k) w.push_back(char32_t(0x4E00 + rng() % 3500));
    vocab.push_back(std::move(w));
  }
  Documents docs;
  std::vector<std::size_t> drawn(vocab.size());
  std::size_t han = 0;
  while (han < 3000000) {
    std::u32string text;
    for (int i = 0; i < 2000 && han < 3000000; ++i) {
      double u = double(rng() % 1000000) / 1000000.0;
      const std::size_t at = std::size_t(std::pow(u, 2.5) * double(vocab.size()));
      const std::u32string& w = vocab[at];
      ++drawn[at];
      std::size_t take = std::min(w.size(), 3000000 - han);
      text.append(w, 0, take);
      han += take;
      if (rng() % 6 == 0) text += U"，";
    }
    docs.texts.push_back(kovra::u32_to_utf8(text));
  }
  std::size_t top = 0;
  for (std::size_t i = 0; i < vocab.size(); ++i)
    if (vocab[i].size() >= 2 && (vocab[top].size() < 2 || drawn[i] > drawn[top])) top = i;
  docs.top_word = kovra::u32_to_utf8(vocab[top]);
  return docs;
}

// FNV-1a over every field of every word, the doubles by their bits.
std::uint64_t digest(const std::vector<kovra::DiscoveredWord>& words) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  auto mix = [&](const void* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 0x100000001b3ULL;
  };
  for (const auto& w : words) {
    mix(w.word.data(), w.word.size() + 1);
    mix(w.context.data(), w.context.size() + 1);
    mix(&w.count, sizeof w.count);
    mix(&w.cohesion, sizeof w.cohesion);
    mix(&w.entropy, sizeof w.entropy);
  }
  return h;
}

void BM_DiscoverWords3M(benchmark::State& state) {
  const Documents docs = documents();
  const std::unordered_set<std::string> known;
  kovra::DiscoveryParams params;
  params.max_chars = 3000001;  // all 3,000,000 analysed
  std::size_t found = 0;
  std::uint64_t sum = 0;
  std::vector<kovra::DiscoveredWord> last;
  for (auto _ : state) {
    // The previous run's result goes before this run starts, so that the
    // peak holds one result; freeing it is no part of a run: not timed.
    state.PauseTiming();
    last = {};
    state.ResumeTiming();
    auto words = kovra::discover_words(docs.texts, known, params);
    found = words.size();
    benchmark::DoNotOptimize(words);
    state.PauseTiming();
    sum = digest(words);
    last = std::move(words);
    state.ResumeTiming();
  }
  const bool has_top = std::any_of(last.begin(), last.end(), [&](const auto& w) { return w.word == docs.top_word; });
  if (!kovra::testing::bench_check(
          state, has_top,
          "the most used word " + docs.top_word + " is not among the " + std::to_string(found) + " words found"))
    return;
  char label[32];
  std::snprintf(label, sizeof label, "digest=%016llx", static_cast<unsigned long long>(sum));
  state.SetLabel(label);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
  state.counters["words"] = double(found);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 3000000);
}
BENCHMARK(BM_DiscoverWords3M)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
