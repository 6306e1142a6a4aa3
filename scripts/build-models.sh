#!/usr/bin/env bash
# Builds the model folder from open data: fetches the pinned sources (cached),
# generates the text models, takes the Pinyin model's words and pairs from the
# general-domain n-gram model of the installed Debian packages and packs it.
# Rebuilds only when a source or a generator changed. Then makes the packed
# images that ship beside their sources (kovra-table prebuild: the code
# tables, the Pinyin model's sets, the English list, the glosses and the
# conversion tables), so that a fresh installation's first start maps them
# instead of packing them; a file whose bytes did not change is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/models}
sources=$(bash tools/data/fetch_sources.sh)
packaged() {
  dpkg -L "$1" | grep "/$2\$" || { echo "build-models: no $2 in package $1 (scripts/setup.sh installs it)" >&2; return 1; }
}
ngram=$(packaged libime-data-language-model zh_CN.lm)
main_dict=$(packaged libime-data sc.dict)
extb_dict=$(packaged libime-data extb.dict)
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}" --target kovra-lm kovra-lm-eval kovra-table >/dev/null
lm=build/release/tools/kovra-lm/kovra-lm
prebuild() { build/release/tools/kovra-table/kovra-table prebuild "$out" >/dev/null; }
mkdir -p "$out"
stamp_now=$( (cat tools/data/*.py tools/data/*.sh tools/data/NOTICE tools/kovra-lm/*.cpp; ls -l --time-style=+%s "$sources"; \
  dpkg-query -W rime-data-wubi rime-data-pinyin-simp scowl unicode-data \
    libime-data-language-model libime-data libime-bin 2>/dev/null) | sha256sum | cut -d' ' -f1)
if [ -f "$out/.stamp" ] && [ "$(cat "$out/.stamp")" = "$stamp_now" ] && [ -f "$out/pinyin-lm.bin" ]; then
  prebuild
  echo "models up to date in $out"
  exit 0
fi
work="$out/.work"
mkdir -p "$work"
python3 tools/data/build_text_models.py "$sources" "$out" "$work"
readings=()
for d in "$main_dict" "$extb_dict"; do
  txt="$work/$(basename "$d" .dict)-readings.txt"
  libime_pinyindict -d "$d" "$txt"
  readings+=("$txt")
done
python3 tools/data/general_lm.py "$ngram" "$(IFS=,; echo "${readings[*]}")" "$work/pinyin-words.tsv" \
  "$work/lm-words.tsv" "$work/lm-pairs.tsv"
"$lm" "$work/lm-words.tsv" --costs --pair-costs "$work/lm-pairs.tsv" "$out/pinyin-lm.bin"
cp tools/data/NOTICE "$out/NOTICE"
for l in LGPL-2.1 LGPL-3 GPL-3; do cp "/usr/share/common-licenses/$l" "$out/$l.txt"; done
prebuild
echo "$stamp_now" > "$out/.stamp"
