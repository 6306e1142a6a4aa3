#!/usr/bin/env bash
# Builds and runs the test suites. Stages (default: all of them, in this order):
#   --native    the layer check, the native build and tests (ASan + UBSan), the
#               model data, the typing checks on the models and the instruction
#               count of a fixed typing script (callgrind)
#   --windows   the Windows build and the same tests under Wine (the server's
#               integration test types on the built models, made first)
#   --fuzz      every fuzz target for FUZZ_SECONDS (20) each, one per core
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-20}

native=0 windows=0 fuzz=0
for a in "$@"; do
  case $a in
    --native) native=1 ;;
    --windows) windows=1 ;;
    --fuzz) fuzz=1 ;;
    *) echo "usage: $0 [--native] [--windows] [--fuzz]" >&2; exit 2 ;;
  esac
done
[ $# -eq 0 ] && native=1 windows=1 fuzz=1

models() {
  echo "== model data"
  bash scripts/build-models.sh build/models
  for set in tools/data/sentences.tsv tools/data/pinyin-sentences-38.tsv; do
    echo "$(basename "$set"): $(build/release/tools/kovra-lm/kovra-lm-eval build/models/pinyin-lm.bin "$set" | tail -1)"
  done
}

if [ $native -eq 1 ]; then
  echo "== layers"
  python3 scripts/check-layers.py
  echo "== native build (sanitizers)"
  cmake --preset native >/dev/null
  cmake --build --preset native -j "$jobs"
  echo "== native tests"
  ctest --preset native -j "$jobs"
  models
  cmake --build --preset release -j "$jobs" --target kovra-type >/dev/null
  echo "== typing on the built models"
  python3 tools/data/smoke.py build/release/tools/kovra-type/kovra-type build/models
  echo "== instruction count of a fixed typing script (callgrind)"
  bash scripts/callgrind-guard.sh
fi

if [ $windows -eq 1 ]; then
  # The server's integration test types on these models.
  [ $native -eq 1 ] || models
  echo "== windows build (MinGW-w64)"
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs"
  echo "== windows tests (Wine)"
  status=0
  ctest --preset windows -j "$jobs" || status=$?
  WINEPREFIX=$PWD/build/windows/wineprefix wineserver -k 2>/dev/null || true
  [ $status -eq 0 ] || exit $status
fi

if [ $fuzz -eq 1 ]; then
  echo "== fuzz targets (${FUZZ_SECONDS}s each)"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  shopt -s nullglob
  fuzzers=()
  # Only the built programs: the corpus folders below build/fuzz share their names.
  for f in build/fuzz/*/*_fuzz; do
    [ -f "$f" ] && [ -x "$f" ] && fuzzers+=("$f")
  done
  # One target per core at a time: each runs for a fixed time, so the wall time
  # is what the cores allow.
  fuzz_one() {
    local f=$1 name
    name=$(basename "$f")
    mkdir -p "build/fuzz/corpus/$name"
    if "$f" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 "build/fuzz/corpus/$name" >"build/fuzz/$name.log" 2>&1; then
      echo "fuzz $name: no finding ($(grep -c '' "build/fuzz/$name.log") log lines)"
    else
      tail -40 "build/fuzz/$name.log"
      echo "fuzz $name: FINDING"
      return 1
    fi
  }
  export -f fuzz_one
  export FUZZ_SECONDS
  printf '%s\0' "${fuzzers[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'fuzz_one "$1"' _ || exit 1
  echo "fuzz: ${#fuzzers[@]} targets run"
fi
