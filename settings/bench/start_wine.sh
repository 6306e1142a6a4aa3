#!/usr/bin/env bash
# Start-up of the settings window under Wine + Xvfb: ROUNDS screenshots with
# a CJK font in the prefix, each one's "first frame painted" line and its
# phases, then the median. A figure to read, not a test (the windows preset).
# usage: start_wine.sh BUILD_DIR [ROUNDS] [SETTINGS_EXE]
set -u
if [ -z "${TARNIX_IN_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" env TARNIX_IN_XVFB=1 bash "$0" "$@"
fi
build=$(cd "$1" && pwd)
rounds=${2:-5}
settings=${3:-$build/settings/tarnix-settings.exe}
root="$(cd "$(dirname "$0")/../.." && pwd)"
run=$root/cmake/wine-run.sh
envrun=$build/tools/envrun/envrun.exe
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
export TARNIX_WINE_BUILD=$build/settings/wine-bench
mkdir -p "$TARNIX_WINE_BUILD"
export WINEPREFIX=$TARNIX_WINE_BUILD/wineprefix
work=$(mktemp -d /tmp/tarnix-settings-start.XXXXXX)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
win() { echo "Z:${1//\//\\}"; }
"$run" "$settings" --library-test "$(win "$work/first.txt")" >/dev/null 2>&1
cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/msyh.ttc"
cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/msyhbd.ttc"
mkdir -p "$work/data"
times=()
for ((i = 0; i < rounds; i++)); do
  "$run" "$envrun" "TARNIX_DATA=$(win "$work/data")" -- "$(win "$settings")" --screenshot "$(win "$work/shot.png")" \
    2>"$work/stderr" >/dev/null
  grep -h "first frame painted\|start phases" "$work/stderr" | sed 's/^tarnix-settings: //'
  ms=$(sed -n 's/.*first frame painted \([0-9]*\) ms.*/\1/p' "$work/stderr")
  [ -n "$ms" ] && times+=("$ms")
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { if (NR) print "median first frame: " v[int((NR + 1) / 2)] " ms of " NR }'
