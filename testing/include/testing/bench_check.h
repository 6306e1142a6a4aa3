// The check every benchmark makes once per run, outside its timed loop: what
// it times must give the right result (a known code's first candidate, the
// rows a reader found, a decoded text), or the benchmark gives up with the
// reason, which the results carry as its error (SkipWithError; the CI's
// benchmark stage fails on it). A figure of work that gave a wrong answer
// measures nothing. Header only, for the benchmark programs; it needs no
// library beside Google Benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

namespace kovra::testing {

// `ok`, having given the benchmark up with `why` when it is false; a
// benchmark gives up once, so a later failed check adds nothing:
//   if (!bench_check(state, !rows.empty(), "the table found no row")) return;
inline bool bench_check(benchmark::State& state, bool ok, std::string_view why) {
  if (!ok && !state.error_occurred()) state.SkipWithError(std::string(why).c_str());
  return ok;
}

// The same for a result that must equal the known one: the reason names
// what was checked and both values ("WHAT: got "X", wanted "Y"").
inline bool bench_check_eq(benchmark::State& state, std::string_view what, std::string_view got,
                           std::string_view wanted) {
  if (got == wanted) return true;
  std::string why(what);
  why += ": got \"";
  why += got;
  why += "\", wanted \"";
  why += wanted;
  why += '"';
  return bench_check(state, false, why);
}

}  // namespace kovra::testing
