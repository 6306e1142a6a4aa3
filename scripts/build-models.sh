#!/usr/bin/env bash
# Builds the model folder from open data: fetches the pinned sources (cached),
# generates the text models and packs the Pinyin model. Rebuilds only when a
# source or a generator changed.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/models}
sources=$(bash tools/data/fetch_sources.sh)
mkdir -p "$out"
stamp_now=$( (cat tools/data/*.py tools/data/*.sh; ls -l --time-style=+%s "$sources"; \
  dpkg-query -W rime-data-wubi rime-data-pinyin-simp scowl unicode-data 2>/dev/null) | sha256sum | cut -d' ' -f1)
if [ -f "$out/.stamp" ] && [ "$(cat "$out/.stamp")" = "$stamp_now" ]; then
  echo "models up to date in $out"
  exit 0
fi
python3 tools/data/build_text_models.py "$sources" "$out"
echo "$stamp_now" > "$out/.stamp"
