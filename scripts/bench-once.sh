#!/usr/bin/env bash
# Runs every benchmark once, in its shortest form, so that none of them rots
# unseen: each Google Benchmark program of the Release build
# (build/release/benchmarks.txt) with a minimal time per benchmark (those with
# fixed iterations keep them) on the built models, then the Windows bench
# scripts under Wine with one run of a few rounds. Figures are printed, never
# judged; a benchmark that is missing, crashes or fails a check of its own (a
# wrong result, a missing model) fails this script. Each benchmark checks
# once, outside its timed loop, that what it times answers rightly
# (testing/include/testing/bench_check.h), and gives up at once otherwise; a
# program still running after a generous guard (600 s times
# TARNIX_TEST_TIME_SCALE) is stopped and fails too, so that a loop without
# end costs minutes, not the whole run.
# Needs build/release, the models (build/models, or TARNIX_MODELS) and, for
# --windows, build/windows.
# usage: bench-once.sh [--native] [--windows]   (default: both)
set -uo pipefail
cd "$(dirname "$0")/.."
native=0 windows=0
for a in "$@"; do
  case $a in
    --native) native=1 ;;
    --windows) windows=1 ;;
    *) echo "usage: $0 [--native] [--windows]" >&2; exit 2 ;;
  esac
done
[ $# -eq 0 ] && native=1 windows=1
models=$(cd "${TARNIX_MODELS:-build/models}" 2>/dev/null && pwd) || models=${TARNIX_MODELS:-build/models}
[ -f "$models/pinyin-lm.bin" ] || { echo "bench-once: no models in $models (scripts/build-models.sh)" >&2; exit 1; }
failed=()
guard=$(awk -v s="${TARNIX_TEST_TIME_SCALE:-1}" 'BEGIN { if (s !~ /^[0-9]*\.?[0-9]+$/ || s <= 0) s = 1; printf "%d", 600 * s + 0.999 }')
work=$(mktemp -d /tmp/tarnix-bench-once.XXXXXX)
trap 'rm -rf "$work"' EXIT

if [ $native -eq 1 ]; then
  list=build/release/benchmarks.txt
  [ -s "$list" ] || { echo "bench-once: no $list (cmake --preset release)" >&2; exit 1; }
  mapfile -t programs <"$list"
  for b in "${programs[@]}"; do
    name=$(basename "$b")
    echo "== $name"
    if [ ! -x "$b" ]; then
      echo "bench check failed: $name was not built"
      failed+=("$name")
      continue
    fi
    # A cache of the benchmarks' own, never the developer's.
    status=0
    KOVRA_CACHE_DIR=$work/cache TARNIX_MODELS=$models TARNIX_PINYIN_MODEL=$models/pinyin-lm.bin \
      timeout --kill-after=10 "$guard" \
      "$b" --benchmark_min_time=0.001 --benchmark_out="$work/$name.json" --benchmark_out_format=json ||
      status=$?
    if [ $status -eq 124 ] || [ $status -eq 137 ]; then echo "bench check failed: $name still ran after $guard s: stopped"; fi
    # A benchmark that gives up (SkipWithError) leaves the exit code at 0.
    errors=$(python3 -c '
import json, sys
try:
    runs = json.load(open(sys.argv[1]))["benchmarks"]
except Exception as e:
    print("no readable results (%s)" % e); sys.exit()
for r in runs:
    if r.get("error_occurred"):
        print("%s: %s" % (r["name"], r.get("error_message", "")))
if not runs:
    print("no benchmark ran")
' "$work/$name.json")
    if [ $status -ne 0 ] || [ -n "$errors" ]; then
      [ $status -ne 0 ] && echo "bench check failed: $name exited with $status"
      [ -n "$errors" ] && sed 's/^/bench check failed: /' <<<"$errors"
      failed+=("$name")
    fi
  done
fi

if [ $windows -eq 1 ]; then
  for script in "tip/bench/key_wine.sh build/windows $models 5 1" "settings/bench/start_wine.sh build/windows 1" \
    "shot/bench/start_wine.sh build/windows 1"; do
    echo "== $script"
    # shellcheck disable=SC2086 # the arguments are split on purpose
    bash $script || failed+=("${script%% *}")
  done
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "bench-once: failed: ${failed[*]}"
  exit 1
fi
echo "bench-once: every benchmark ran"
