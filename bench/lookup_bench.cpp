// The word look-up of the selection popup and the word-lookup window over the
// built word data (build/models, or the folder in TARNIX_MODELS): loading the
// gloss table with its weighing engine, building the English index, and one
// Chinese and one English search (target: within a frame, 16 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "kovra/base/platform.h"
#include "kovra/engine/word_lookup.h"
#include "testing/scratch.h"

namespace {

using namespace kovra;

// As many answers as the word-lookup window lists.
constexpr std::size_t kLimit = 40;

platform::Path models_dir() {
  const char* env = std::getenv("TARNIX_MODELS");
  return env ? platform::Path(env) : platform::Path("build/models");
}

struct Loaded {
  LookupData data;
  double table_ms = 0;  // the gloss table and the engine published
  double index_ms = 0;  // the English index published
};

// Loaded once for every benchmark, by the loader both windows run.
Loaded& loaded() {
  static Loaded* once = [] {
    static kovra::testing::ScratchFolder user("lookup-bench-user");
    auto* l = new Loaded;
    const auto start = std::chrono::steady_clock::now();
    auto since = [start] {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    load_word_data({{models_dir()}, user.path()}, l->data, [&](WordLoadStep step, std::size_t) {
      (step == WordLoadStep::Table ? l->table_ms : l->index_ms) = since();
    });
    return l;
  }();
  return *once;
}

// `expected` must be among the answers: a look-up that answers quickly with
// the wrong words measures nothing.
void search(benchmark::State& state, const char* query, const char* expected) {
  Loaded& l = loaded();
  if (l.data.words.missing()) {
    state.SkipWithError("no gloss.tsv in the models folder");
    return;
  }
  std::vector<GlossMatch> found;
  for (auto _ : state) {
    found = lookup_words(l.data.words, query, kLimit);
    benchmark::DoNotOptimize(found.data());
  }
  const bool has = std::any_of(found.begin(), found.end(), [&](const GlossMatch& m) { return m.word == expected; });
  if (!has) {
    state.SkipWithError((std::string("no ") + expected + " among the answers").c_str());
    return;
  }
  state.counters["table_load_ms"] = l.table_ms;
  state.counters["index_built_ms"] = l.index_ms;
  state.counters["results"] = double(found.size());
}

void BM_LookupChinese(benchmark::State& state) { search(state, "继续", "继续"); }
BENCHMARK(BM_LookupChinese)->Unit(benchmark::kMillisecond);
void BM_LookupChineseOneCharacter(benchmark::State& state) { search(state, "不", "不"); }
BENCHMARK(BM_LookupChineseOneCharacter)->Unit(benchmark::kMillisecond);
void BM_LookupEnglish(benchmark::State& state) { search(state, "continue", "继续"); }
BENCHMARK(BM_LookupEnglish)->Unit(benchmark::kMillisecond);

}  // namespace
