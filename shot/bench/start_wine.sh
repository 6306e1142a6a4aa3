#!/usr/bin/env bash
# Start-up of the screenshot overlay under Wine + Xvfb, a known coloured
# square on the screen throughout. Each round starts every program given
# once plainly and once as a resident woken by the go event (a stand-in
# server owns it), ends each with Escape once its window is up and prints its
# shot.log start-up line; then the medians of the three figures per program
# and mode, and of the whole runs (Wine's process start included) of the two
# starts that end at once: a second start while an overlay is up, and a
# resident whose owner has ended. Then the ways of copying the screen of shot_capture_bench, each
# timed ROUNDS times in fresh processes, with whether it copies the same
# pixels as the program's own capture. Several programs (a build from before
# a change and one from after) are measured interleaved, in the same
# conditions. A figure to read, not a test (the windows preset); but a figure
# of something else fails it: a start that logged no start-up line of its
# own (or of the wrong mode), a program's capture that does not show the
# square, a way of copying that copies other pixels than the program's (its
# time would be that of other work).
# TARNIX_BENCH_SCREEN sets the Xvfb screen (default 1280x1024x24),
# TARNIX_BENCH_CAPTURES the ways (default below; "" for none).
# usage: start_wine.sh BUILD_DIR [ROUNDS] [SHOT_EXE...]
set -u
source "$(dirname "$0")/../../testing/wine_checks.sh"
xvfb_screen=${TARNIX_BENCH_SCREEN:-1280x1024x24}
under_xvfb "$@"
build=$(cd "$1" && pwd)
rounds=${2:-7}
shift $(($# < 2 ? $# : 2))
programs=()
for p in "$@"; do programs+=("$(cd "$(dirname "$p")" && pwd)/$(basename "$p")"); done
[ ${#programs[@]} -eq 0 ] && programs=("$build/shot/tarnix-shot.exe")
root="$(cd "$(dirname "$0")/../.." && pwd)"
run=$root/cmake/wine-run.sh
envrun=$build/tools/envrun/envrun.exe
probe=$build/shot/shot_probe.exe
harness=$build/shot/shot_resident_harness.exe
capture_bench=$build/shot/shot_capture_bench.exe
captures=${TARNIX_BENCH_CAPTURES-program nocaptureblt desktopdc getdibits rows:32 threads:4}
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
export TARNIX_WINE_BUILD=$build/shot/wine-bench
mkdir -p "$TARNIX_WINE_BUILD"
export WINEPREFIX=$TARNIX_WINE_BUILD/wineprefix
work=$(mktemp -d /tmp/tarnix-shot-start.XXXXXX)
bench_problems=$work/problems
trap 'touch "$work/paint.stop" "$work/owner.stop"; wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
load() { echo "load: $(uptime | sed 's/.*load average: //')"; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%s", v[int((NR + 1) / 2)]; else printf "-" }'; }
"$run" "$probe" gone 0 >/dev/null 2>&1  # makes the prefix
cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/msyh.ttc"
"$run" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "Microsoft YaHei UI" /t REG_SZ \
  /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
"$run" "$harness" paint 200 200 300 200 E01020 "$(win "$work/paint.ready")" "$(win "$work/paint.stop")" \
  >/dev/null 2>&1 &
"$run" "$harness" owner "$(win "$work/owner.pid")" "$(win "$work/owner.stop")" >/dev/null 2>&1 &
wait_for test -s "$work/owner.pid" || bench_failed "the stand-in server wrote no process id"
owner=$(tr -d '\r\n' <"$work/owner.pid" 2>/dev/null)
wait_for test -e "$work/paint.ready" || bench_failed "the square never showed"

held() { "$run" "$harness" held >/dev/null 2>&1; }
# start_of K ARGS...: program K started in its own user folders.
start_of() {
  local k=$1; shift
  "$run" "$envrun" "LOCALAPPDATA=$(win "$work/$k/local")" "APPDATA=$(win "$work/$k/roam")" -- \
    "$(win "${programs[$k]}")" "$@" >/dev/null 2>&1
}
# timed FILE COMMAND...: appends the command's whole run in milliseconds.
timed() {
  local file=$1 t0; shift
  t0=$(date +%s%N)
  "$@"
  echo $((($(date +%s%N) - t0) / 1000000)) >>"$file"
}
# one_start K [--resident OWNER]: one start of program K, ended with Escape;
# it must log exactly one start-up line, of its mode (the log holds every
# earlier start's too, and a second start while it is up logs none).
one_start() {
  local k=$1; shift
  local log=$work/$k/local/Tarnix/shot.log
  local before
  before=$({ wc -l <"$log"; } 2>/dev/null || echo 0)
  start_of "$k" "$@" &
  local pid=$!
  if [ $# -gt 0 ]; then
    wait_for held || bench_failed "[$k] the resident start never held the resident mutex"
    "$run" "$harness" go >/dev/null 2>&1
  fi
  "$run" "$probe" window >/dev/null 2>&1
  [ $# -eq 0 ] && timed "$work/$k/second" start_of "$k"
  "$run" "$probe" escape >/dev/null 2>&1
  wait_for dead "$pid" || { bench_failed "[$k] a start${1:+ $1} did not end on Escape"; kill "$pid" 2>/dev/null; }
  wait "$pid"
  "$run" "$probe" gone >/dev/null 2>&1
  local lines
  lines=$(tail -n +$((before + 1)) "$log" 2>/dev/null | sed 's/^[^]]*\] //')
  echo "  [$k] ${lines:-(no start-up line)}"
  local resident=no
  [[ $lines == *" · resident"* ]] && resident=yes
  if [ "$(grep -c . <<<"$lines")" -ne 1 ] || [[ $lines != *"window in "* ]]; then
    bench_failed "[$k] a start${1:+ $1} logged $(grep -c . <<<"$lines") lines, not one start-up line (${lines:-none})"
  elif [ $resident != "$([ $# -gt 0 ] && echo yes || echo no)" ]; then
    bench_failed "[$k] a start${1:+ $1} logged the start-up line of the other mode ($lines)"
  fi
}
load
for ((k = 0; k < ${#programs[@]}; k++)); do
  echo "[$k] ${programs[$k]}"
  mkdir -p "$work/$k/local/Tarnix" "$work/$k/roam/Tarnix"
done
for ((i = 0; i < rounds; i++)); do
  for ((k = 0; k < ${#programs[@]}; k++)); do
    one_start "$k"
    one_start "$k" --resident "${owner:-0}"
  done
done
# An owner that has ended, for the residents that end at once.
"$run" "$harness" owner "$(win "$work/gone.pid")" "$(win "$work/gone.stop")" >/dev/null 2>&1 &
wait_for test -s "$work/gone.pid"
touch "$work/gone.stop"
gone=$(tr -d '\r\n' <"$work/gone.pid" 2>/dev/null)
"$run" "$harness" ended "${gone:-0}" >/dev/null 2>&1
for ((i = 0; i < rounds; i++)); do
  for ((k = 0; k < ${#programs[@]}; k++)); do timed "$work/$k/ended" start_of "$k" --resident "${gone:-0}"; done
done
load
for ((k = 0; k < ${#programs[@]}; k++)); do
  log=$work/$k/local/Tarnix/shot.log
  for mode in plain resident; do
    if [ $mode = plain ]; then lines=$(grep -v ' · resident' "$log"); else lines=$(grep ' · resident' "$log"); fi
    window=$(sed -n 's/.*window in \([0-9]*\) ms.*/\1/p' <<<"$lines" | median)
    frame=$(sed -n 's/.*frame in \([0-9]*\) ms.*/\1/p' <<<"$lines" | median)
    capture=$(sed -n 's/.*(capture \([0-9]*\)).*/\1/p' <<<"$lines" | median)
    echo "[$k] median of $(grep -c . <<<"$lines") $mode starts: window in $window ms, frame in $frame ms (capture $capture)"
    [ "$(grep -c . <<<"$lines")" -eq "$rounds" ] || bench_failed "[$k] $(grep -c . <<<"$lines") $mode starts logged, not $rounds"
  done
  echo "[$k] median of $(grep -c . "$work/$k/second") second starts while an overlay is up: ended after" \
    "$(median <"$work/$k/second") ms"
  echo "[$k] median of $(grep -c . "$work/$k/ended") residents of an ended owner: ended after $(median <"$work/$k/ended") ms"
done

[ -z "$captures" ] && bench_exit && exit 0
# Each copy also tells the colour at the square's middle.
for ((i = 0; i < rounds; i++)); do
  for way in $captures; do "$run" "$capture_bench" "$way" 350 300 2>/dev/null | tr -d '\r' >>"$work/captures"; done
done
load
# The judgement: the screen holds nothing but the desktop and the square
# while the ways copy it, so the program's own capture must show the square
# and be the same in every round, and every other way must copy exactly
# those pixels; a way that copies others (a black, stale or partial copy)
# times other work than the program's, and its figure would mislead.
# "WAY MS ms, pixels HASH, at X,Y RRGGBB"
pixels_of() { awk -v w="$1" '$1 == w { sub(/,$/, "", $5); print $5 }' "$work/captures" | sort -u | tr '\n' ' '; }
program_pixels=$(pixels_of program)
program_pixels=${program_pixels% }
at_square=$(awk '$1 == "program" { print $8 }' "$work/captures" | sort -u | tr '\n' ' ')
at_square=${at_square% }
[ "$at_square" = E01020 ] ||
  bench_failed "the program's capture shows ${at_square:-nothing} at the square's middle, not E01020"
[[ -n $program_pixels && $program_pixels != *" "* ]] ||
  bench_failed "the program's capture copied ${program_pixels:-no} pixels, not the same in every round"
for way in $captures; do
  ms=$(awk -v w="$way" '$1 == w { print $2 }' "$work/captures" | median)
  copies=$(awk -v w="$way" '$1 == w' "$work/captures" | wc -l)
  pixels=$(pixels_of "$way")
  same="the program's pixels"
  [ "${pixels% }" = "$program_pixels" ] || same="pixels ${pixels% } (the program's: ${program_pixels:-none})"
  echo "capture $way: median $ms ms of $copies, $same"
  if [ "$copies" -ne "$rounds" ]; then
    bench_failed "capture $way copied $copies times, not $rounds"
  elif [ "${pixels% }" != "$program_pixels" ]; then
    bench_failed "capture $way copied other pixels than the program's capture: $same"
  fi
done
bench_exit
