#!/usr/bin/env bash
# Deterministic speed guard: the instructions (valgrind callgrind) spent in a
# fixed short typing script — Wubi, Pinyin sentences, English completion —
# on the built models, against bench/callgrind-baseline.txt. More than 10%
# above the baseline fails. `--update` writes the current count as the
# baseline (do it on purpose, after a change that is meant to cost more or
# that made typing cheaper).
set -euo pipefail
cd "$(dirname "$0")/.."
baseline_file=bench/callgrind-baseline.txt
bin=build/release/bench/tarnix_bench_typing
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-4}" --target tarnix_bench_typing >/dev/null
export TARNIX_MODELS=${TARNIX_MODELS:-build/models}
# The native run builds the packed images; the run under callgrind maps them.
export KOVRA_CACHE_DIR=$PWD/build/bench-cache
mkdir -p "$KOVRA_CACHE_DIR"
"$bin" --replay
out=build/bench-callgrind.out
valgrind --tool=callgrind --toggle-collect=tarnix_replay_script --callgrind-out-file="$out" \
  "$bin" --replay 2>build/bench-callgrind.log >/dev/null
count=$(awk '$1 == "totals:" || $1 == "summary:" { print $2; exit }' "$out")
if [ -z "$count" ] || [ "$count" -eq 0 ]; then
  tail -20 build/bench-callgrind.log
  echo "callgrind guard: no instruction count"
  exit 1
fi
if [ "${1:-}" = "--update" ]; then
  printf '# Instructions of scripts/callgrind-guard.sh (tarnix_bench_typing --replay); --update rewrites it.\n%s\n' \
    "$count" >"$baseline_file"
  echo "callgrind guard: baseline set to $count instructions"
  exit 0
fi
baseline=$(grep -v '^#' "$baseline_file" | head -1)
limit=$((baseline + baseline / 10))
pct=$(awk -v c="$count" -v b="$baseline" 'BEGIN { printf "%+.1f", (c - b) * 100 / b }')
echo "callgrind guard: $count instructions, baseline $baseline ($pct%)"
if [ "$count" -gt "$limit" ]; then
  echo "callgrind guard: more than 10% above the baseline"
  exit 1
fi
