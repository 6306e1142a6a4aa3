#!/usr/bin/env bash
# Builds and runs every test suite: the native tests (ASan + UBSan), the model
# data, the same core tests as Windows executables under Wine (the server's
# integration test types on the built models), the fuzz targets for a bounded
# time each, and the typing checks on the models.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-20}

echo "== native build (sanitizers)"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
echo "== native tests"
ctest --preset native -j "$jobs"

# Before the Windows tests: the server's integration test types on these models.
echo "== model data"
bash scripts/build-models.sh build/models
build/release/tools/kovra-lm/kovra-lm-eval build/models/pinyin-lm.bin tools/data/sentences.tsv | tail -1

echo "== windows build (MinGW-w64)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
echo "== windows tests (Wine)"
status=0
ctest --preset windows -j "$jobs" || status=$?
WINEPREFIX=$PWD/build/windows/wineprefix wineserver -k 2>/dev/null || true
[ $status -eq 0 ] || exit $status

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

cmake --build --preset release -j "$jobs" --target kovra-type >/dev/null
echo "== typing on the built models"
python3 tools/data/smoke.py build/release/tools/kovra-type/kovra-type build/models
echo "== instruction count of a fixed typing script (callgrind)"
bash scripts/callgrind-guard.sh
