#!/usr/bin/env bash
# One command from a fresh Debian 12 machine: installs what is needed, builds the
# Linux tools and the Windows programs, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
bash scripts/build-models.sh build/models
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
echo "built: build/release (Linux tools, benchmarks), build/models (model data), build/windows (Windows programs)"
