// Code table speed on a synthetic Wubi-like table of 140,000 rows: warm start
// from the packed cache, cold build, exact and prefix lookups. Each gives up
// unless what it times holds every row, finds the row it looks for or
// answers rows of the code typed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kovra/base/platform.h"
#include "kovra/base/text.h"
#include "kovra/lexicon/packed.h"
#include "kovra/lexicon/table.h"
#include "kovra/lexicon/traditional.h"
#include "testing/bench_check.h"
#include "testing/scratch.h"
#include "testing/tables.h"

namespace {

namespace fs = std::filesystem;
using kovra::CodeTable;
using kovra::TableEntry;
using kovra::platform::Path;
using kovra::testing::bench_check;

constexpr int kRows = 140000;

// Codes of 1 to 4 letters shaped like Wubi 86: few short codes, most rows
// four letters; texts of 1 to 4 Han characters; weights and usage spread.
std::string synthetic_table() {
  std::mt19937 rng(86);
  std::string out;
  out.reserve(kRows * 24);
  auto han = [&](std::string& s) { kovra::utf8_append(s, char32_t(0x4E00 + rng() % 0x5000)); };
  for (int i = 0; i < kRows; ++i) {
    int r = int(rng() % 1000);
    int len = r < 2 ? 1 : r < 30 ? 2 : r < 200 ? 3 : 4;
    std::string code = kovra::testing::random_code(rng, len);
    std::string text;
    int chars = 1 + int(rng() % 4);
    for (int k = 0; k < chars; ++k) han(text);
    out += code + "\t" + text + "\t" + std::to_string(1 + rng() % 100000) + "\t" + std::to_string(rng() % 3000) + "\n";
  }
  return out;
}

// The first line of the text, split by hand: a row every table of the text
// must hold.
TableEntry first_row(std::string_view text) {
  std::vector<std::string> f;
  std::string_view line = text.substr(0, text.find('\n'));
  for (std::size_t tab; (tab = line.find('\t')) != std::string_view::npos; line.remove_prefix(tab + 1))
    f.emplace_back(line.substr(0, tab));
  f.emplace_back(line);
  return {f[0], f[1], std::stoi(f[2]), std::uint32_t(std::stoul(f[3]))};
}

struct Fixture {
  kovra::testing::ScratchFolder dir{"table-bench"};
  kovra::testing::ScopedEnv cache{"KOVRA_CACHE_DIR", kovra::platform::path_to_utf8(dir / "cache")};
  std::string text = synthetic_table();
  Path table = dir.file("wubi86.tsv", text);
  TableEntry first = first_row(text);
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The table the look-ups time, loaded once (which fills the cache); none,
// the benchmark given up, when the synthetic table does not load.
const CodeTable* warm_table(benchmark::State& state) {
  static const std::optional<CodeTable> t = CodeTable::load(fixture().table, {}, 4);
  bench_check(state, t.has_value(), "the synthetic table does not load");
  return t ? &*t : nullptr;
}

// A table of the synthetic text: every row, and the first line's row under its code.
bool check_table(benchmark::State& state, const CodeTable* t, std::string_view what) {
  const TableEntry& first = fixture().first;
  const auto rows = t ? t->lookup_exact(first.code, 40) : std::vector<TableEntry>{};
  const bool found = std::any_of(rows.begin(), rows.end(), [&](const TableEntry& r) { return r.text == first.text; });
  return bench_check(state, t && t->size() == kRows && found,
                     std::string(what) + ": " + (t ? std::to_string(t->size()) : std::string("no table")) + " of " +
                         std::to_string(kRows) + " rows, " + first.code + " " + first.text +
                         (found ? " found" : " not found"));
}

// Each answer is rows of `prefix`'s codes, and there is one.
bool check_prefix_rows(benchmark::State& state, const std::vector<TableEntry>& rows, std::string_view prefix) {
  const bool all =
      std::all_of(rows.begin(), rows.end(), [&](const TableEntry& r) { return r.code.starts_with(prefix); });
  return bench_check(state, !rows.empty() && all,
                     "the rows of " + std::string(prefix) + ": " + std::to_string(rows.size()) +
                         (rows.empty() || all ? "" : ", one of them " + rows.front().code));
}

void BM_WarmStart(benchmark::State& state) {
  Fixture& f = fixture();
  if (!warm_table(state)) return;
  // A load as the loop makes them, on the cache the first one filled.
  const auto t = CodeTable::load(f.table, {}, 4);
  if (!check_table(state, t ? &*t : nullptr, "the warm start") ||
      !bench_check(state, t->image().is_mapped(), "not served from the cache"))
    return;
  for (auto _ : state) {
    auto t = CodeTable::load(f.table, {}, 4);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_WarmStart)->Unit(benchmark::kMillisecond);

void BM_ValidateImage(benchmark::State& state) {
  const CodeTable* t = warm_table(state);
  if (!t || !bench_check(state, CodeTable::check_image(t->image().bytes()), "the packed image fails its check")) return;
  for (auto _ : state) benchmark::DoNotOptimize(CodeTable::check_image(t->image().bytes()));
}
BENCHMARK(BM_ValidateImage)->Unit(benchmark::kMillisecond);

void BM_BuildImageFromText(benchmark::State& state) {
  Fixture& f = fixture();
  const auto built = CodeTable::from_image_bytes(CodeTable::build_image(kovra::parse_text_table(f.text), 4));
  if (!check_table(state, built ? &*built : nullptr, "the image built from the text")) return;
  for (auto _ : state) {
    auto rows = kovra::parse_text_table(f.text);
    std::string img = CodeTable::build_image(rows, 4);
    benchmark::DoNotOptimize(img.data());
  }
}
BENCHMARK(BM_BuildImageFromText)->Unit(benchmark::kMillisecond);

// Read, parse, pack, write the cache file, map and validate it.
void BM_ColdLoad(benchmark::State& state) {
  Fixture& f = fixture();
  fs::remove_all(f.dir / "cache");
  const auto cold = CodeTable::load(f.table, {}, 4);
  if (!check_table(state, cold ? &*cold : nullptr, "the cold load")) return;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(f.dir / "cache");
    state.ResumeTiming();
    auto t = CodeTable::load(f.table, {}, 4);
    benchmark::DoNotOptimize(t);
  }
  (void)CodeTable::load(f.table, {}, 4);
}
BENCHMARK(BM_ColdLoad)->Unit(benchmark::kMillisecond);

// Up to 256 of the table's codes cut to `len` letters; none, the benchmark
// given up, when it has no code that long.
std::vector<std::string> sample_codes(benchmark::State& state, const CodeTable& t, std::size_t len) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < t.size() && out.size() < 256; i += 97) {
    std::string_view c = t.code_of(i);
    if (c.size() >= len) out.emplace_back(c.substr(0, len));
  }
  bench_check(state, !out.empty(), "the table has no code of " + std::to_string(len) + " or more letters");
  return out;
}

void BM_LookupExact(benchmark::State& state) {
  const CodeTable* t = warm_table(state);
  const auto codes = t ? sample_codes(state, *t, 4) : std::vector<std::string>{};
  if (codes.empty() || !check_prefix_rows(state, t->lookup_exact(codes.front(), 40), codes.front())) return;
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(t->lookup_exact(codes[k++ % codes.size()], 40));
}
BENCHMARK(BM_LookupExact)->Unit(benchmark::kMicrosecond);

void BM_LookupPrefix(benchmark::State& state) {
  const CodeTable* t = warm_table(state);
  const auto codes = t ? sample_codes(state, *t, std::size_t(state.range(0))) : std::vector<std::string>{};
  if (codes.empty() || !check_prefix_rows(state, t->lookup_prefix(codes.front(), 40, true), codes.front())) return;
  std::size_t k = 0, rows = 0;
  for (auto _ : state) {
    auto r = t->lookup_prefix(codes[k++ % codes.size()], 40, true);
    rows += r.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["rows"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_LookupPrefix)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_LookupPrefixByUsage(benchmark::State& state) {
  const CodeTable* t = warm_table(state);
  const auto codes = t ? sample_codes(state, *t, std::size_t(state.range(0))) : std::vector<std::string>{};
  if (codes.empty() || !check_prefix_rows(state, t->lookup_prefix_by_usage(codes.front(), 40), codes.front())) return;
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(t->lookup_prefix_by_usage(codes[k++ % codes.size()], 40));
}
BENCHMARK(BM_LookupPrefixByUsage)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_FullCode(benchmark::State& state) {
  const CodeTable* t = warm_table(state);
  if (!t) return;
  std::vector<std::string> texts;
  for (std::uint32_t i = 0; i < t->size() && texts.size() < 256; i += 131) texts.emplace_back(t->text_of(i));
  if (!bench_check(state, !texts.empty(), "the table has no row")) return;
  // The full code is one of the text's rows.
  const auto code = t->full_code(texts.front());
  const auto rows = code ? t->lookup_exact(*code, 40) : std::vector<TableEntry>{};
  if (!bench_check(state,
                   std::any_of(rows.begin(), rows.end(), [&](const TableEntry& r) { return r.text == texts.front(); }),
                   "the full code of " + texts.front() + ": " + code.value_or("none") + ", not one of its rows"))
    return;
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(t->full_code(texts[k++ % texts.size()]));
}
BENCHMARK(BM_FullCode)->Unit(benchmark::kMicrosecond);

void BM_TraditionalConvert(benchmark::State& state) {
  std::mt19937 rng(7);
  std::string chars, phrases;
  std::vector<std::string> keys;
  for (int i = 0; i < 4000; ++i) {
    std::string k, v;
    kovra::utf8_append(k, char32_t(0x4E00 + i));
    kovra::utf8_append(v, char32_t(0x8000 + i));
    chars += k + "\t" + v + "\n";
  }
  for (int i = 0; i < 40000; ++i) {
    std::string k;
    int n = 2 + int(rng() % 3);
    for (int j = 0; j < n; ++j) kovra::utf8_append(k, char32_t(0x4E00 + rng() % 4000));
    phrases += k + "\t" + k + "\n";
  }
  auto conv = kovra::TraditionalConverter::from_image(
      kovra::PackedImage::from_owned(kovra::TraditionalConverter::build_image(chars, phrases)));
  std::string sentence, wanted;
  for (int i = 0; i < 20; ++i) {
    const char32_t c = char32_t(0x4E00 + rng() % 4000);
    kovra::utf8_append(sentence, c);
    kovra::utf8_append(wanted, c - 0x4E00 + 0x8000);  // no phrase of the list is in it
  }
  if (!kovra::testing::bench_check_eq(state, "the conversion of " + sentence, conv ? conv->convert(sentence) : "",
                                      wanted))
    return;
  for (auto _ : state) benchmark::DoNotOptimize(conv->convert(sentence));
}
BENCHMARK(BM_TraditionalConvert)->Unit(benchmark::kMicrosecond);

}  // namespace
namespace {
void BM_ParseTextTable(benchmark::State& state) {
  Fixture& f = fixture();
  const auto rows = kovra::parse_text_table(f.text);
  if (!bench_check(state, rows.size() == std::size_t(kRows) && rows.front() == f.first,
                   "the text's rows: " + std::to_string(rows.size()) + " of " + std::to_string(kRows) + ", the first " +
                       (rows.empty() ? std::string("none") : rows.front().code + " " + rows.front().text)))
    return;
  for (auto _ : state) benchmark::DoNotOptimize(kovra::parse_text_table(f.text));
}
BENCHMARK(BM_ParseTextTable)->Unit(benchmark::kMillisecond);
}  // namespace
