#!/usr/bin/env bash
# One command from a fresh Debian 12 machine: installs what is needed, builds
# the Linux tools and benchmarks (Release), the model data and the Windows
# programs with their tests, and runs the main job. Each step prints its CPU
# time ("stage-cpu" lines, also in build/stage-times.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage-time.sh
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs
stage setup
bash scripts/setup.sh
stage release-build
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
stage models
bash scripts/build-models.sh build/models
stage windows-build
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
stage demo
echo "built: build/release (Linux tools, benchmarks), build/models (model data), build/windows (Windows programs and their tests)"

# The main job: type on the built models through the same request lines the
# pipe carries — Wubi "wqvb" then Space, and Pinyin "nihao" then Space.
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
type_keys() {
  for c in $(echo "$1" | grep -o .) " "; do
    printf '{"Process":{"ev":{"Key":{"key":{"Char":"%s"},"mods":{"shift":false,"ctrl":false,"alt":false,"meta":false}}},"now":1760000000.0}}\n' "$c"
  done
}
commits() { grep -o '"Commit":"[^"]*"' | sed 's/"Commit":"\(.*\)"/\1/' | tr -d '\n'; }
mkdir -p "$demo/wubi" "$demo/pinyin"
echo '{"inputScheme":"pinyin"}' > "$demo/pinyin/settings.json"
wubi=$(type_keys wqvb | KOVRA_CACHE_DIR="$demo/cache" build/release/tools/kovra-type/kovra-type --models build/models --user "$demo/wubi" | commits)
pinyin=$(type_keys nihao | KOVRA_CACHE_DIR="$demo/cache" build/release/tools/kovra-type/kovra-type --models build/models --user "$demo/pinyin" | commits)
stage_end
echo "typed: Wubi wqvb → $wubi; Pinyin nihao → $pinyin"
# The main job has failed when it typed anything else.
[ "$wubi" = 你好 ] && [ "$pinyin" = 你好 ]
