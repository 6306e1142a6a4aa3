#!/usr/bin/env bash
# Builds the model folder from open data: fetches the pinned sources (cached),
# generates the text models, counts word pairs and packs the Pinyin model.
# Rebuilds only when a source or a generator changed.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/models}
sources=$(bash tools/data/fetch_sources.sh)
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kovra-lm kovra-lm-eval >/dev/null
lm=build/release/tools/kovra-lm/kovra-lm
mkdir -p "$out"
stamp_now=$( (cat tools/data/*.py tools/data/*.sh tools/kovra-lm/*.cpp; ls -l --time-style=+%s "$sources"; \
  dpkg-query -W rime-data-wubi rime-data-pinyin-simp scowl unicode-data libreoffice-help-zh-cn \
    manpages-zh debian-reference-zh-cn 2>/dev/null) | sha256sum | cut -d' ' -f1)
if [ -f "$out/.stamp" ] && [ "$(cat "$out/.stamp")" = "$stamp_now" ] && [ -f "$out/pinyin-lm.bin" ]; then
  echo "models up to date in $out"
  exit 0
fi
work="$out/.work"
mkdir -p "$work"
python3 tools/data/build_text_models.py "$sources" "$out" "$work"
python3 tools/data/count_pairs.py "$work/pinyin-words.tsv" "$work/pairs.tsv"
"$lm" "$work/pinyin-words.tsv" --pairs "$work/pairs.tsv" "$out/pinyin-lm.bin"
cp tools/data/NOTICE "$out/NOTICE"
echo "$stamp_now" > "$out/.stamp"
