#!/usr/bin/env bash
# Start-up of the settings window under Wine + Xvfb: ROUNDS screenshots with
# a CJK font in the prefix, each one's "first frame painted" line and its
# phases, then the median and the machine's load. A figure to read, not a
# test (the windows preset); but a start that painted no first frame, or
# whose first screenshot is not the settings window's first page, fails it.
# Several executables (a build before and after a change) take turns round
# by round, so that each sees the same load; each gets its own median.
# "first frame painted" counts from the moment the process was created (the
# creation time the system keeps for it), so the loading of the program and
# its libraries is included.
# usage: start_wine.sh BUILD_DIR [ROUNDS] [SETTINGS_EXE...]
set -u
source "$(dirname "$0")/../../testing/wine_checks.sh"
under_xvfb "$@"
build=$(cd "$1" && pwd)
rounds=${2:-5}
shift $(($# < 2 ? $# : 2))
exes=()
for exe in "$@"; do exes+=("$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")"); done
[ ${#exes[@]} -eq 0 ] && exes=("$build/settings/tarnix-settings.exe")
root="$(cd "$(dirname "$0")/../.." && pwd)"
run=$root/cmake/wine-run.sh
envrun=$build/tools/envrun/envrun.exe
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
export TARNIX_WINE_BUILD=$build/settings/wine-bench
mkdir -p "$TARNIX_WINE_BUILD"
export WINEPREFIX=$TARNIX_WINE_BUILD/wineprefix
work=$(mktemp -d /tmp/tarnix-settings-start.XXXXXX)
bench_problems=$work/problems
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
echo "load before: $(uptime)"
# The last line a start printed, to tell why it painted nothing.
last_said() { local l; l=$(tail -n 1 "$1" 2>/dev/null); echo "${l:-it printed nothing}"; }
"$run" "${exes[0]}" --library-test "$(win "$work/first.txt")" >/dev/null 2>&1
cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/msyh.ttc"
cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/msyhbd.ttc"
mkdir -p "$work/data"
# The first window of a fresh Wine server also starts Wine's desktop process
# (and Wine's first connection to the display): that round is shown but not
# counted. The desktop process keeps that program's output: a pipe there
# that closes later ends the desktop, and every later start pays for a new
# one (about 250 ms more), so files take it.
"$run" "$envrun" "TARNIX_DATA=$(win "$work/data")" -- "$(win "${exes[0]}")" --screenshot "$(win "$work/shot.png")" \
  2>"$work/desktop-stderr" >/dev/null
desktop_frame=$(sed -n 's/^tarnix-settings: \(first frame painted [0-9]* ms\).*/\1/p' "$work/desktop-stderr")
echo "not counted, Wine's desktop starting: ${desktop_frame:-no first frame}"
[ -n "$desktop_frame" ] ||
  bench_failed "the first start (Wine's desktop starting) painted no first frame ($(last_said "$work/desktop-stderr"))"
rm -f "$work/shot.png"  # each round's start must write its own
for ((i = 0; i < rounds; i++)); do
  for ((e = 0; e < ${#exes[@]}; e++)); do
    "$run" "$envrun" "TARNIX_DATA=$(win "$work/data")" -- "$(win "${exes[e]}")" --screenshot "$(win "$work/shot.png")" \
      2>"$work/stderr" >/dev/null
    [ ${#exes[@]} -gt 1 ] && echo "[$(basename "${exes[e]}")]"
    grep -h "first frame painted\|start phases" "$work/stderr" | sed 's/^tarnix-settings: //'
    ms=$(sed -n 's/.*first frame painted \([0-9]*\) ms.*/\1/p' "$work/stderr")
    [ -n "$ms" ] && echo "$ms" >>"$work/times.$e"
    [ -n "$ms" ] || bench_failed "$(basename "${exes[e]}") painted no first frame ($(last_said "$work/stderr"))"
    [ -s "$work/shot.png" ] || bench_failed "$(basename "${exes[e]}") wrote no screenshot"
    # The picture drawn, once for each program: an empty data folder opens
    # the first page in the light theme, 880 x 680, its title on the page.
    if [ "$i" -eq 0 ] && [ -s "$work/shot.png" ]; then
      for c in "size 880 680" "pixel 6 640 EBEBEE" "ink 240 20 320 60 F6F6F8"; do
        read -ra args <<<"$c"
        said=$(python3 "$root/settings/tests/png_check.py" "${args[0]}" "$work/shot.png" "${args[@]:1}" 2>&1) ||
          bench_failed "$(basename "${exes[e]}")'s screenshot, ${args[0]}: $(tail -n 1 <<<"$said" | sed 's|.*/shot.png: ||')"
      done
    fi
    rm -f "$work/shot.png"
  done
done
for ((e = 0; e < ${#exes[@]}; e++)); do
  sort -n "$work/times.$e" 2>/dev/null | awk -v name="$(basename "${exes[e]}")" '{ v[NR] = $1 }
    END { if (NR) print "median first frame: " v[int((NR + 1) / 2)] " ms of " NR " (" name ", from " v[1] " to " v[NR] ")" }'
done
echo "load after: $(uptime)"
bench_exit
