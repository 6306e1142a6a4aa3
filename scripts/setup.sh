#!/usr/bin/env bash
# Installs everything the build, the tests and the data need on a Debian 12 machine.
# Idempotent: packages already present are skipped by apt.
set -euo pipefail
pkgs=(
  cmake ninja-build g++ pkg-config git python3 ca-certificates
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 xvfb xauth
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libstb-dev
  unicode-data
  clang libclang-rt-14-dev
  valgrind
  rime-data-wubi rime-data-pinyin-simp scowl
  libime-data-language-model libime-data libime-bin
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
# npm fetches some model sources; a machine may already carry its own Node.js.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
