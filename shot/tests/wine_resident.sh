#!/usr/bin/env bash
# tarnix-shot's resident mode and its live capture test under Wine + Xvfb.
# A harness plays the engine server: it owns the go event, sets it, ends.
#   an owner that has already ended: the resident exits without a window;
#   the go event wakes the waiting resident, whose start-up line says so;
#   two residents: one go wakes only the mutex holder, the other takes over
#   and captures on the next go; the owner's end ends both waiting ones;
#   a go set before any resident waits makes the next one capture at once;
#   --auto-test writes info.txt (its first line exactly the Xvfb screen's),
#   shot.png and ocr.txt, with no window and no shot.log line.
# usage: wine_resident.sh BUILD_DIR ARTIFACTS_DIR
set -u
source "$(dirname "$0")/../../testing/wine_checks.sh"
under_xvfb "$@"
build=$(cd "$1" && pwd)
artifacts=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
run="$here/../../cmake/wine-run.sh"
shot=$build/shot/tarnix-shot.exe
probe=$build/shot/shot_probe.exe
harness=$build/shot/shot_resident_harness.exe
envrun=$build/tools/envrun/envrun.exe
png="python3 $here/png_pixel.py"
started=$(date +%s)

export TARNIX_WINE_BUILD=$build/shot/wine-resident
mkdir -p "$TARNIX_WINE_BUILD"
export WINEPREFIX=$TARNIX_WINE_BUILD/wineprefix
work=$(mktemp -d /tmp/tarnix-shot-resident.XXXXXX)
trap 'touch "$work"/*.stop 2>/dev/null; WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null; rm -rf "$work"' EXIT

"$run" "$probe" gone 0 >/dev/null 2>&1  # makes the prefix
mkdir -p "$work/local/Tarnix" "$work/roam/Tarnix"
user_env=("LOCALAPPDATA=$(win "$work/local")" "APPDATA=$(win "$work/roam")")
# start PROGRAM ARGS...: runs it through envrun with the test's user folders.
# Its output is not the test's, but when it fails what envrun or the program
# said on stderr is shown: a start that could not happen says why.
start() {
  local err=$work/start.$BASHPID.err rc
  "$run" "$envrun" "${user_env[@]}" -- "$@" >/dev/null 2>"$err"
  rc=$?
  [ $rc -eq 0 ] || sed "s/^/  exit $rc, stderr: /" "$err"
  rm -f "$err"
  return $rc
}
log=$work/local/Tarnix/shot.log
log_lines() { if [ -f "$log" ]; then wc -l <"$log"; else echo 0; fi; }
resident_lines() { grep -c ' · resident' "$log" 2>/dev/null; }
resident_lines_are() { [ "$(resident_lines)" = "$1" ]; }
held() { "$run" "$harness" held >/dev/null 2>&1; }
go() { "$run" "$harness" go >/dev/null 2>&1; }
# owner TAG: starts a stand-in server; prints its process id once it runs.
owner() {
  "$run" "$harness" owner "$(win "$work/$1.pid")" "$(win "$work/$1.stop")" >/dev/null 2>&1 &
  wait_for test -s "$work/$1.pid" && tr -d '\r\n' <"$work/$1.pid"
}
resident() { start "$(win "$shot")" --resident "$1"; }

# An owner that has already ended: the resident exits without waiting for
# a go that cannot come.
gone_pid=$(owner gone)
check "a stand-in owner runs" test -n "$gone_pid"
touch "$work/gone.stop"
check "the owner has ended" "$run" "$harness" ended "${gone_pid:-0}"
resident "${gone_pid:-0}"
check "an ended owner: the resident exits with 0" equals "$?" 0
check "without a window" "$run" "$probe" gone 0
check "and without a start-up line" equals "$(log_lines)" 0

# The go event wakes the waiting resident.
b=$(owner b)
check "another stand-in owner runs" test -n "$b"
resident "${b:-0}" &
r1=$!
check "a resident holds the mutex while it waits" wait_for held
sleep 0.5
check "it shows nothing before the signal" "$run" "$probe" gone 0
# Its warm-up made a window on the thread that now waits: none may be left.
check "it keeps no window while it waits" \
  equals "$("$run" "$harness" windows tarnix-shot.exe 2>/dev/null | tr -d '\r')" "0 0"
go
check "the go event opens the overlay" "$run" "$probe" window
open_windows=$("$run" "$harness" windows tarnix-shot.exe 2>/dev/null | tr -d '\r')
check "its windows are counted and answer ($open_windows)" \
  bash -c '[[ "$1" =~ ^([1-9][0-9]*)\ ([0-9]+)$ && ${BASH_REMATCH[1]} == "${BASH_REMATCH[2]}" ]]' _ "$open_windows"
check "its start-up line ends with ' · resident'" \
  wait_for grep -qE '\([^)]*\) · resident( · not foreground)?$' "$log"
echo "  start-up: $(tail -1 "$log" 2>/dev/null | sed 's/^[^]]*\] //')"
"$run" "$probe" escape
wait "$r1"
check "Escape ends the woken resident with 0" equals "$?" 0

# Two residents of one owner hand over.
resident "${b:-0}" &
r1=$!
wait_for held
resident "${b:-0}" &
r2=$!
sleep 2  # the second now waits for the mutex
go
check "one go: an overlay opens" "$run" "$probe" window
sleep 1
check "the other resident did not react to it" alive "$r2"
check "and holds the mutex while the first is on screen" held
"$run" "$probe" escape
wait "$r1"
check "the first ends with 0" equals "$?" 0
sleep 1
check "the second still waits" alive "$r2"
check "with no overlay open" "$run" "$probe" gone 0
go
check "a second go: the second captures" "$run" "$probe" window
"$run" "$probe" escape
wait "$r2"
check "the second ends with 0" equals "$?" 0
check "three resident start-up lines so far" equals "$(resident_lines)" 3
touch "$work/b.stop"

# The owner's end ends a resident waiting for the event and one waiting for the mutex.
c=$(owner c)
check "a third stand-in owner runs" test -n "$c"
resident "${c:-0}" &
r1=$!
check "a resident of it waits for the event, holding the mutex" wait_for held
resident "${c:-0}" &
r2=$!
sleep 2
# Ended ones would pass what follows without having waited.
check "and another waits for the mutex" alive "$r2"
before=$(log_lines)
touch "$work/c.stop"
check "the owner's end ends the resident waiting for the event" wait_for dead "$r1"
check "and the one waiting for the mutex" wait_for dead "$r2"
wait "$r1"; rc1=$?
wait "$r2"; rc2=$?
check "both with exit code 0" equals "$rc1 $rc2" "0 0"
check "neither captured" equals "$(log_lines)" "$before"
check "no overlay is open" "$run" "$probe" gone 0

# A go set while no resident exists stays pending for the next one.
d=$(owner d)
check "a fourth stand-in owner runs" test -n "$d"
go
resident "${d:-0}" &
r1=$!
check "a pending go makes the next resident capture at once" "$run" "$probe" window
check "as a resident start" wait_for resident_lines_are 4
"$run" "$probe" escape
wait "$r1"
check "it ends with 0" equals "$?" 0
touch "$work/d.stop"

# --auto-test on the Xvfb screen with one known red square on it, whose
# corner lies 40 and 72 pixels into the selection (160, 128)-(1120, 896).
out=$artifacts/auto-test
rm -rf "$out"
before=$(log_lines)
"$run" "$harness" paint 200 200 300 200 E01020 "$(win "$work/paint.ready")" "$(win "$work/paint.stop")" \
  >/dev/null 2>&1 &
painter=$!
check "the square is on the screen" wait_for test -e "$work/paint.ready"
start "$(win "$shot")" --auto-test "$(win "$out")" >/dev/null 2>&1
check "--auto-test exits with 0" equals "$?" 0
check "info.txt line 1 is the Xvfb screen" equals "$(sed -n 1p "$out/info.txt" 2>/dev/null)" \
  "virtual screen 1280 × 1024 at (0, 0), scale 1, monitor R { l: 0, t: 0, r: 1280, b: 1024 }"
check "info.txt line 2 is the middle of the monitor" \
  grep -qE '^selection 960 × 768, ocr [0-9]+ ms, [0-9]+ chars$' "$out/info.txt"
check "info.txt has two lines, each ending in a line feed" equals "$(wc -l <"$out/info.txt" 2>/dev/null)" 2
touch "$work/paint.stop"
check "shot.png is the selection" $png size "$out/shot.png" 960 768
check "shot.png: the square's corner where the selection puts it" $png pixel "$out/shot.png" 40 72 E01020
check "shot.png: the screen beside it" $png pixel "$out/shot.png" 39 71 000000
check "shot.png: the square's far corner" $png pixel "$out/shot.png" 339 271 E01020
check "shot.png: and past it" $png pixel "$out/shot.png" 340 272 000000
ocr=$(cat "$out/ocr.txt" 2>/dev/null)
check "ocr.txt: recognition is unavailable under Wine" \
  equals "${ocr%%（*}" "ERROR: 这台电脑的 Windows 没有可用的文字识别"
echo "  ocr.txt: $ocr"
chars=$(python3 -c 'import sys; print(len(open(sys.argv[1], encoding="utf-8").read()))' "$out/ocr.txt" 2>/dev/null)
check "info.txt counts the characters of ocr.txt" grep -q ", $chars chars$" "$out/info.txt"
check "--auto-test writes no start-up line" equals "$(log_lines)" "$before"
check "and opens no overlay" "$run" "$probe" gone 0

wait "$painter"
echo "$passes passed, $failures failed in $(($(date +%s) - started)) s"
[ $failures -eq 0 ]
