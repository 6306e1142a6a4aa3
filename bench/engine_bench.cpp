// What every typed letter costs: Engine::query with the candidate refresh's
// limit of 40 on a Wubi table of 140,000 rows, 10,000 user phrases, a Pinyin
// table mixed in, learned frequencies and a recent commit for context order.
// The typed codes are the beginnings of the table's own codes, as typing
// them gives. Each query is timed on its own so that the p50 and p99 latencies are
// reported (counters p50_us and p99_us) next to the mean. It gives up unless
// a row's full code lists the row and the first typed code lists something.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kovra/engine/engine.h"
#include "kovra/lexicon/table.h"
#include "testing/bench_check.h"
#include "testing/tables.h"

namespace {

using kovra::CodeTable;
using kovra::Engine;
using kovra::PhraseSource;
using kovra::TableEntry;

constexpr double kNow = 1700000000.0;
constexpr std::size_t kLimit = 40;

using kovra::testing::random_code;
using kovra::testing::random_han;
using kovra::testing::table_from_rows;

// The full codes of the table's rows: what the user types are their beginnings.
std::vector<std::string>& full_codes() {
  static std::vector<std::string> codes;
  return codes;
}

// A row of the table under its full code: its query must list it.
TableEntry& known_row() {
  static TableEntry row;
  return row;
}

Engine& engine() {
  static Engine e = [] {
    Engine e;
    std::mt19937 rng(3);
    // Like a Wubi 86 table: about 6,000 characters with short and full codes,
    // the rest words under four-letter codes.
    std::vector<TableEntry> rows;
    rows.reserve(140000);
    for (int i = 0; i < 6000; ++i) {
      std::string han = random_han(rng, 1);
      std::string full = random_code(rng, 4);
      std::uint32_t usage = rng() % 4 == 0 ? rng() % 65536 : 0;
      rows.push_back({full, han, static_cast<std::int32_t>(1 + rng() % 1000), usage});
      int shorter = 1 + static_cast<int>(rng() % 3);
      rows.push_back({full.substr(0, shorter), han, static_cast<std::int32_t>(1 + rng() % 1000), usage});
    }
    while (rows.size() < 140000) {
      std::uint32_t usage = rng() % 8 == 0 ? rng() % 2000 : 0;
      rows.push_back(
          {random_code(rng, 4), random_han(rng, 2 + rng() % 3), static_cast<std::int32_t>(1 + rng() % 1000), usage});
    }
    e.wubi = table_from_rows(rows, 4);
    known_row() = rows.front();
    for (const TableEntry& r : rows) {
      if (r.code.size() == 4) full_codes().push_back(r.code);
    }

    // Pinyin words of one to three syllables, so that many typed Wubi codes
    // are also Pinyin codes or their beginnings and the mix step has work.
    static const char* const kSyllables[] = {
        "a",     "ai", "an", "ba", "bei", "bu", "da",  "de",  "di", "ge", "gong", "guo", "hao", "he",  "ji",  "jia",
        "ke",    "la", "li", "ma", "men", "ni", "ren", "shi", "ta", "ti", "wo",   "xia", "yi",  "you", "zai", "zhe",
        "zhong", "e",  "ou", "fa", "mi",  "qi", "se",  "wa",  "ya", "yu", "ci",   "cu",  "nu",  "lu",  "ru",  "su"};
    std::vector<TableEntry> pinyin;
    for (int i = 0; i < 60000; ++i) {
      int n = 1 + static_cast<int>(rng() % 3);
      std::string code;
      for (int k = 0; k < n; ++k) code += kSyllables[rng() % std::size(kSyllables)];
      pinyin.push_back({code, random_han(rng, n), static_cast<std::int32_t>(1 + rng() % 1000), 0});
    }
    e.pinyin = table_from_rows(pinyin, 24);

    while (e.user_dict.phrase_count() < 10000) {
      auto source = static_cast<PhraseSource>(rng() % 6);
      e.user_dict.add(random_han(rng, 2 + rng() % 3), random_code(rng, 1 + static_cast<int>(rng() % 4)), source,
                      kNow - static_cast<double>(rng() % 1000000));
    }
    for (int i = 0; i < 2000; ++i) {
      e.record_choice(random_code(rng, 3 + static_cast<int>(rng() % 2)), random_han(rng, 1), kNow - rng() % 100000);
    }
    for (int i = 0; i < 500; ++i) e.user_dict.demote(random_code(rng, 3), random_han(rng, 1), kNow);
    // A previous commit with many known followers, inside the context window.
    for (int i = 0; i < 2000; ++i) e.context.learn("我", random_han(rng, 1), kNow);
    e.history.push_back({"我", kNow});
    return e;
  }();
  return e;
}

void BM_EngineQuery(benchmark::State& state) {
  const Engine& e = engine();
  std::mt19937 rng(11);
  std::vector<std::string> codes;
  const std::vector<std::string>& full = full_codes();
  for (int i = 0; i < 4096; ++i) {
    codes.push_back(full[rng() % full.size()].substr(0, static_cast<std::size_t>(state.range(0))));
  }
  const TableEntry& known = known_row();
  const std::vector<kovra::Candidate> listed = e.query(known.code, kLimit, kNow + 1);
  const bool has_row = std::any_of(listed.begin(), listed.end(), [&](const auto& c) { return c.text == known.text; });
  if (!kovra::testing::bench_check(state, has_row,
                                   "the query of " + known.code + " does not list its row " + known.text + " (" +
                                       std::to_string(listed.size()) + " candidates)") ||
      !kovra::testing::bench_check(state, !e.query(codes.front(), kLimit, kNow + 1).empty(),
                                   "the query of " + codes.front() + " lists nothing"))
    return;
  std::vector<double> micros;
  micros.reserve(1 << 20);
  std::size_t i = 0, candidates = 0;
  for (auto _ : state) {
    const std::string& code = codes[i++ % codes.size()];
    auto start = std::chrono::steady_clock::now();
    std::vector<kovra::Candidate> list = e.query(code, kLimit, kNow + 1);
    auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(list.data());
    candidates += list.size();
    if (micros.size() < micros.capacity()) {
      micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  auto pct = [&](double p) {
    if (micros.empty()) return 0.0;
    return micros[std::min(micros.size() - 1, static_cast<std::size_t>(p * static_cast<double>(micros.size())))];
  };
  state.counters["p50_us"] = pct(0.50);
  state.counters["p99_us"] = pct(0.99);
  state.counters["max_us"] = micros.empty() ? 0.0 : micros.back();
  state.counters["cands"] = benchmark::Counter(static_cast<double>(candidates), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EngineQuery)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
