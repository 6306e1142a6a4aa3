#!/usr/bin/env bash
# Builds and runs the test suites. Stages (default: all of them, in this order):
#   --native    the layer check, the native build and tests (ASan + UBSan), the
#               model data, the typing checks on the models and the instruction
#               count of a fixed typing script (callgrind)
#   --windows   the Windows build and the same tests under Wine (the server's
#               integration test types on the built models, made first)
#   --bench     every benchmark once in its shortest form, figures printed and
#               never judged (scripts/bench-once.sh): the Release build's
#               benchmark programs, then the Windows bench scripts under Wine
#   --fuzz      the fuzz targets (only they are built), each for FUZZ_SECONDS
#               (10) from its seed inputs, one per core
# JOBS (default: the number of cores) sets the build and test parallelism.
# Each stage ends with a "stage-cpu" line: its CPU time, also kept in
# build/stage-times.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs
FUZZ_SECONDS=${FUZZ_SECONDS:-10}
source scripts/stage-time.sh

native=0 windows=0 bench=0 fuzz=0
for a in "$@"; do
  case $a in
    --native) native=1 ;;
    --windows) windows=1 ;;
    --bench) bench=1 ;;
    --fuzz) fuzz=1 ;;
    *) echo "usage: $0 [--native] [--windows] [--bench] [--fuzz]" >&2; exit 2 ;;
  esac
done
[ $# -eq 0 ] && native=1 windows=1 bench=1 fuzz=1

models() {
  stage models
  echo "== model data"
  bash scripts/build-models.sh build/models
  for set in tools/data/sentences.tsv tools/data/pinyin-sentences-38.tsv; do
    echo "$(basename "$set"): $(build/release/tools/kovra-lm/kovra-lm-eval build/models/pinyin-lm.bin "$set" | tail -1)"
  done
}

if [ $native -eq 1 ]; then
  stage layers
  echo "== layers"
  python3 scripts/check-layers.py
  # The formatter setup installs is the one the tree is formatted with.
  echo "== format ($(clang-format --version))"
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
  echo "format: ok"
  stage native-build
  echo "== native build (sanitizers)"
  cmake --preset native >/dev/null
  cmake --build --preset native -j "$jobs"
  stage native-tests
  echo "== native tests"
  # A stage that found no test has checked nothing.
  ctest --preset native -j "$jobs" --no-tests=error
  models
  stage typing
  cmake --build --preset release -j "$jobs" --target kovra-type >/dev/null
  echo "== typing on the built models"
  python3 tools/data/smoke.py build/release/tools/kovra-type/kovra-type build/models
  python3 tools/data/smoke_saves.py build/release/tools/kovra-type/kovra-type build/models
  stage callgrind
  echo "== instruction count of a fixed typing script (callgrind)"
  bash scripts/callgrind-guard.sh
  stage_end
fi

if [ $windows -eq 1 ]; then
  # The server's integration test types on these models.
  [ $native -eq 1 ] || models
  stage windows-build
  echo "== windows build (MinGW-w64)"
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs"
  stage windows-tests
  echo "== windows tests (Wine)"
  status=0
  ctest --preset windows -j "$jobs" --no-tests=error || status=$?
  WINEPREFIX=$PWD/build/windows/wineprefix wineserver -k 2>/dev/null || true
  stage_end
  [ $status -eq 0 ] || exit $status
fi

if [ $bench -eq 1 ]; then
  [ $native -eq 1 ] || [ $windows -eq 1 ] || models
  stage bench
  echo "== every benchmark once, in its shortest form"
  # Up to date after scripts/build.sh, which builds both whole.
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs"
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs"
  status=0
  bash scripts/bench-once.sh || status=$?
  stage_end
  [ $status -eq 0 ] || exit $status
fi

if [ $fuzz -eq 1 ]; then
  stage fuzz-build
  echo "== fuzz targets (${FUZZ_SECONDS}s each)"
  cmake --preset fuzz >/dev/null
  # The drivers and the libraries they link, not the whole tree.
  cmake --build --preset fuzz -j "$jobs" --target tarnix-fuzzers
  stage fuzz-runs
  mapfile -t fuzzers <build/fuzz/fuzzers.txt
  # One target per core at a time: each runs for a fixed time, so the wall time
  # is what the cores allow. A target starts from the inputs it found before
  # (build/fuzz/corpus/NAME, where new ones go) and the seed inputs kept
  # beside its source (fuzz/seeds/NAME).
  fuzz_one() {
    local f=$1 name d seeds=()
    name=$(basename "$f")
    mkdir -p "build/fuzz/corpus/$name"
    for d in */fuzz/seeds/"$name" */*/fuzz/seeds/"$name"; do
      [ -d "$d" ] && seeds+=("$d")
    done
    if "$f" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 "build/fuzz/corpus/$name" "${seeds[@]}" \
      >"build/fuzz/$name.log" 2>&1; then
      echo "fuzz $name: no finding ($(grep -c '' "build/fuzz/$name.log") log lines)"
    else
      tail -40 "build/fuzz/$name.log"
      echo "fuzz $name: FINDING"
      return 1
    fi
  }
  export -f fuzz_one
  export FUZZ_SECONDS
  status=0
  printf '%s\0' "${fuzzers[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'fuzz_one "$1"' _ || status=1
  stage_end
  [ $status -eq 0 ] || exit 1
  echo "fuzz: ${#fuzzers[@]} targets run"
fi
