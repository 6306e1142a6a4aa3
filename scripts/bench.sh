#!/usr/bin/env bash
# Runs the typing benchmarks (bench/typing_bench.cpp) on the built models and
# prints per-key p50/p95/p99/max in microseconds, and the start figures of
# BM_Start (each a fresh process: start_ms from opening to the first key's
# answer, rss_after_start_MiB, peak_rss_MiB after a session; Wubi and Pinyin,
# warm and cold cache; the cold rows twice, with the models as built and
# without the packed images that ship beside their sources, which gives a
# fresh installation's first start before and after those images in one
# run). Timings follow the load of the machine: compare runs
# made on a quiet one. Extra arguments go to Google Benchmark, e.g.
# --benchmark_filter=Pinyin or --benchmark_filter=BM_Start.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-models.sh build/models
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-4}" --target tarnix_bench_typing >/dev/null
TARNIX_MODELS=${TARNIX_MODELS:-build/models} build/release/bench/tarnix_bench_typing "$@"
