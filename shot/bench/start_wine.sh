#!/usr/bin/env bash
# Start-up of the screenshot overlay under Wine + Xvfb: ROUNDS plain starts,
# each ended with Escape once its window is up, each one's shot.log start-up
# line, then the medians of its three figures. A figure to read, not a test
# (the windows preset). TARNIX_BENCH_SCREEN sets the Xvfb screen
# (default 1280x1024x24).
# usage: start_wine.sh BUILD_DIR [ROUNDS] [SHOT_EXE]
set -u
if [ -z "${TARNIX_IN_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 ${TARNIX_BENCH_SCREEN:-1280x1024x24}" env TARNIX_IN_XVFB=1 bash "$0" "$@"
fi
build=$(cd "$1" && pwd)
rounds=${2:-7}
shot=${3:-$build/shot/tarnix-shot.exe}
root="$(cd "$(dirname "$0")/../.." && pwd)"
run=$root/cmake/wine-run.sh
envrun=$build/tools/envrun/envrun.exe
probe=$build/shot/shot_probe.exe
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
export TARNIX_WINE_BUILD=$build/shot/wine-bench
mkdir -p "$TARNIX_WINE_BUILD"
export WINEPREFIX=$TARNIX_WINE_BUILD/wineprefix
work=$(mktemp -d /tmp/tarnix-shot-start.XXXXXX)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
win() { echo "Z:${1//\//\\}"; }
"$run" "$probe" gone 0 >/dev/null 2>&1  # makes the prefix
cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/msyh.ttc"
"$run" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "Microsoft YaHei UI" /t REG_SZ \
  /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
mkdir -p "$work/local/Tarnix" "$work/roam/Tarnix"
log=$work/local/Tarnix/shot.log
echo "load: $(uptime | sed 's/.*load average: //')"
for ((i = 0; i < rounds; i++)); do
  "$run" "$envrun" "LOCALAPPDATA=$(win "$work/local")" "APPDATA=$(win "$work/roam")" -- "$(win "$shot")" \
    >/dev/null 2>&1 &
  pid=$!
  "$run" "$probe" window 30 >/dev/null 2>&1
  "$run" "$probe" escape >/dev/null 2>&1
  wait "$pid"
  "$run" "$probe" gone 10 >/dev/null 2>&1
  tail -n 1 "$log" 2>/dev/null | sed 's/^[^]]*\] /  /'
done
echo "load: $(uptime | sed 's/.*load average: //')"
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%s", v[int((NR + 1) / 2)]; else printf "-" }'; }
window=$(sed -n 's/.*window in \([0-9]*\) ms.*/\1/p' "$log" | median)
frame=$(sed -n 's/.*frame in \([0-9]*\) ms.*/\1/p' "$log" | median)
capture=$(sed -n 's/.*(capture \([0-9]*\)).*/\1/p' "$log" | median)
echo "median of $(wc -l <"$log") starts: window in $window ms, frame in $frame ms (capture $capture)"
