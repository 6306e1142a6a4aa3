// The look-ups the engine makes on every key: user phrases by code prefix and
// by exact code, demotions, and context scores and predictions after the
// previous commit. Sizes are those of a well-used installation: 10,000 user
// phrases, a full context model of 50,000 pairs.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "kovra/lexicon/context.h"
#include "kovra/lexicon/userdict.h"
#include "testing/tables.h"

namespace {

using kovra::ContextModel;
using kovra::PhraseSource;
using kovra::UserDict;

constexpr double kNow = 1700000000.0;

using kovra::testing::random_code;
using kovra::testing::random_han;

const UserDict& phrase_dict() {
  static const UserDict dict = [] {
    UserDict d;
    std::mt19937 rng(7);
    while (d.phrase_count() < 10000) {
      d.add(random_han(rng, 2 + rng() % 3), random_code(rng, 4), PhraseSource::Auto, kNow);
    }
    for (int i = 0; i < 500; ++i) d.demote(random_code(rng, 4), random_han(rng, 1), kNow);
    return d;
  }();
  return dict;
}

std::vector<std::string> typed_codes(int len) {
  std::mt19937 rng(11);
  std::vector<std::string> codes;
  for (int i = 0; i < 1024; ++i) codes.push_back(random_code(rng, len));
  return codes;
}

// What the candidate refresh asks for each typed code: up to 200 phrases.
void BM_UserDictLookupPrefix(benchmark::State& state) {
  const UserDict& d = phrase_dict();
  auto codes = typed_codes(static_cast<int>(state.range(0)));
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    auto phrases = d.lookup_prefix(codes[i++ & 1023], 200);
    found += phrases.size();
    benchmark::DoNotOptimize(phrases.data());
  }
  state.counters["phrases/lookup"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UserDictLookupPrefix)->Arg(1)->Arg(2)->Arg(3)->Arg(4);

void BM_UserDictFindText(benchmark::State& state) {
  const UserDict& d = phrase_dict();
  std::vector<std::string> texts;
  for (const auto& [text, p] : d.phrases()) texts.push_back(text);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(d.find(texts[i++ % texts.size()]));
}
BENCHMARK(BM_UserDictFindText);

void BM_UserDictIsDemoted(benchmark::State& state) {
  const UserDict& d = phrase_dict();
  auto codes = typed_codes(4);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& code = codes[i++ & 1023];
    benchmark::DoNotOptimize(d.has_demotions(code) && d.is_demoted(code, "工"));
  }
}
BENCHMARK(BM_UserDictIsDemoted);

void BM_UserDictToText(benchmark::State& state) {
  const UserDict& d = phrase_dict();
  for (auto _ : state) benchmark::DoNotOptimize(d.to_text());
}
BENCHMARK(BM_UserDictToText)->Unit(benchmark::kMillisecond);

// 50,000 pairs over 5,000 previous texts, ten followers each.
struct Context {
  ContextModel model;
  std::vector<std::string> prevs, texts;
};

const Context& context() {
  static const Context c = [] {
    Context c;
    std::mt19937 rng(3);
    std::unordered_set<std::string> seen;
    while (c.prevs.size() < 5000) {
      std::string prev = random_han(rng, 1 + rng() % 2);
      if (seen.insert(prev).second) c.prevs.push_back(std::move(prev));
    }
    for (int i = 0; i < 2000; ++i) c.texts.push_back(random_han(rng, 1 + rng() % 2));
    for (const std::string& prev : c.prevs) {
      std::size_t base = rng() % c.texts.size();
      for (std::size_t k = 0; k < 10; ++k) {
        const std::string& text = c.texts[(base + 37 * k) % c.texts.size()];
        int times = 1 + static_cast<int>(rng() % 4);
        for (int t = 0; t < times; ++t) c.model.learn(prev, text, kNow - (rng() % 90) * 86400.0);
      }
    }
    return c;
  }();
  return c;
}

// The associations panel after a commit: up to 9 texts with at least 1.5.
void BM_ContextPredict(benchmark::State& state) {
  const Context& c = context();
  std::size_t i = 0;
  for (auto _ : state) {
    auto next = c.model.predict(c.prevs[i++ % c.prevs.size()], 9, 1.5, kNow);
    benchmark::DoNotOptimize(next.data());
  }
  state.counters["entries"] = static_cast<double>(c.model.entry_count());
}
BENCHMARK(BM_ContextPredict);

// Candidate ordering: one score per candidate of the page.
void BM_ContextScore(benchmark::State& state) {
  const Context& c = context();
  std::size_t i = 0;
  for (auto _ : state) {
    ++i;
    benchmark::DoNotOptimize(c.model.score(c.prevs[i % c.prevs.size()], c.texts[i % c.texts.size()], kNow));
  }
}
BENCHMARK(BM_ContextScore);

void BM_ContextLearn(benchmark::State& state) {
  Context c = context();
  std::size_t i = 0;
  for (auto _ : state) {
    ++i;
    c.model.learn(c.prevs[i % c.prevs.size()], c.texts[(i * 7) % c.texts.size()], kNow);
  }
}
BENCHMARK(BM_ContextLearn);

void BM_ContextToText(benchmark::State& state) {
  const Context& c = context();
  for (auto _ : state) benchmark::DoNotOptimize(c.model.to_text(kNow));
}
BENCHMARK(BM_ContextToText)->Unit(benchmark::kMillisecond);

}  // namespace
