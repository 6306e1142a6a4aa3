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
# conditions. A figure to read, not a test (the windows preset).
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
wait_for test -s "$work/owner.pid"
owner=$(tr -d '\r\n' <"$work/owner.pid" 2>/dev/null)
wait_for test -e "$work/paint.ready"  # the square is up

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
# one_start K [--resident]: one start of program K, ended with Escape.
one_start() {
  local k=$1; shift
  local log=$work/$k/local/Tarnix/shot.log
  start_of "$k" "$@" &
  local pid=$!
  if [ $# -gt 0 ]; then
    wait_for held
    "$run" "$harness" go >/dev/null 2>&1
  fi
  "$run" "$probe" window >/dev/null 2>&1
  [ $# -eq 0 ] && timed "$work/$k/second" start_of "$k"
  "$run" "$probe" escape >/dev/null 2>&1
  wait "$pid"
  "$run" "$probe" gone >/dev/null 2>&1
  local line
  line=$(tail -n 1 "$log" 2>/dev/null | sed 's/^[^]]*\] //')
  echo "  [$k] $line"
  case $line in
    *"window in "*) ;;
    *) bench_failed "[$k] a start${1:+ $1} logged no start-up line (last: ${line:-none})" ;;
  esac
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
  done
  echo "[$k] median of $(grep -c . "$work/$k/second") second starts while an overlay is up: ended after" \
    "$(median <"$work/$k/second") ms"
  echo "[$k] median of $(grep -c . "$work/$k/ended") residents of an ended owner: ended after $(median <"$work/$k/ended") ms"
done

[ -z "$captures" ] && bench_exit && exit 0
for ((i = 0; i < rounds; i++)); do
  for way in $captures; do "$run" "$capture_bench" "$way" 2>/dev/null | tr -d '\r' >>"$work/captures"; done
done
load
program_pixels=$(awk '$1 == "program" { print $5; exit }' "$work/captures")
for way in $captures; do
  ms=$(awk -v w="$way" '$1 == w { print $2 }' "$work/captures" | median)
  pixels=$(awk -v w="$way" '$1 == w { print $5 }' "$work/captures" | sort -u | tr '\n' ' ')
  same="the program's pixels"
  [ "${pixels% }" = "$program_pixels" ] || same="pixels ${pixels% } (the program's: ${program_pixels:-none})"
  echo "capture $way: median $ms ms of $(awk -v w="$way" '$1 == w' "$work/captures" | wc -l), $same"
  [ "$ms" != - ] || bench_failed "capture $way measured nothing"
done
[ -n "$program_pixels" ] || bench_failed "the program's own capture copied no pixels"
bench_exit
