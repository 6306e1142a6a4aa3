// The word-lookup window over the built word data (build/models, or the
// folder in TARNIX_MODELS): loading the gloss table and the engine, building
// the English index, and one Chinese and one English search (target: within
// a frame, 16 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "kovra/base/platform.h"
#include "settings/lookup.h"
#include "testing/scratch.h"

namespace {

using namespace kovra;
using namespace kovra::settings;

platform::Path models_dir() {
  const char* env = std::getenv("TARNIX_MODELS");
  return env ? platform::Path(env) : platform::Path("build/models");
}

// Loaded once for every benchmark: the window's own loader.
std::shared_ptr<LookupShared> loaded(double* load_ms = nullptr) {
  static double ms = 0;
  static const std::shared_ptr<LookupShared> shared = [] {
    static kovra::testing::ScratchFolder data("lookup-bench");
    static kovra::testing::ScratchFolder user("lookup-bench-user");
    auto s = std::make_shared<LookupShared>();
    const auto start = std::chrono::steady_clock::now();
    lookup_loader_job({data.path(), models_dir(), user.path()}, std::nullopt, s, [start] {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    });
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return s;
  }();
  if (load_ms) *load_ms = ms;
  return shared;
}

void search(benchmark::State& state, const char* query) {
  double load_ms = 0;
  auto shared = loaded(&load_ms);
  if (!shared->data.gloss) {
    state.SkipWithError("no gloss.tsv in the models folder");
    return;
  }
  LookupServices s;
  s.now_ms = [] { return platform::now_monotonic() * 1000.0; };
  LookupModel model(std::nullopt, std::nullopt, ReadChoice::None, s);
  {
    std::lock_guard lock(model.shared()->mu);
    model.shared()->data = shared->data;
  }
  model.edit_query(query);
  std::size_t found = 0;
  for (auto _ : state) {
    model.search();
    found = model.results().size();
  }
  state.counters["load_ms"] = load_ms;
  state.counters["results"] = double(found);
}

void BM_LookupChinese(benchmark::State& state) { search(state, "继续"); }
BENCHMARK(BM_LookupChinese)->Unit(benchmark::kMillisecond);
void BM_LookupChineseOneCharacter(benchmark::State& state) { search(state, "不"); }
BENCHMARK(BM_LookupChineseOneCharacter)->Unit(benchmark::kMillisecond);
void BM_LookupEnglish(benchmark::State& state) { search(state, "continue"); }
BENCHMARK(BM_LookupEnglish)->Unit(benchmark::kMillisecond);

}  // namespace
