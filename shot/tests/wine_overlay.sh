#!/usr/bin/env bash
# tarnix-shot under Wine + Xvfb, with a CJK font in the prefix standing in
# for "Microsoft YaHei UI": the overlay window, its single-instance rule,
# Escape and right click, the start-up log line, the clipboard after a
# finished selection (test build) and what was under the overlay in it, and
# pictures of the overlay drawn through GDI (build/artifacts/shot/).
# usage: wine_overlay.sh BUILD_DIR ARTIFACTS_DIR
set -u
source "$(dirname "$0")/../../testing/wine_checks.sh"
under_xvfb "$@"
build=$(cd "$1" && pwd)
artifacts=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
run="$here/../../cmake/wine-run.sh"
shot=$build/shot/tarnix-shot.exe
shot_test=$build/shot/tarnix-shot-test.exe
probe=$build/shot/shot_probe.exe
harness=$build/shot/shot_resident_harness.exe
envrun=$build/tools/envrun/envrun.exe
png="python3 $here/png_pixel.py"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc

export TARNIX_WINE_BUILD=$build/shot/wine-gui
mkdir -p "$TARNIX_WINE_BUILD"
export WINEPREFIX=$TARNIX_WINE_BUILD/wineprefix
rm -f "$artifacts"/*.png "$artifacts"/ocr.txt
work=$(mktemp -d /tmp/tarnix-shot-wine.XXXXXX)
trap 'WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null; rm -rf "$work"' EXIT

# The prefix exists after a first program has run.
"$run" "$probe" gone 0 >/dev/null 2>&1
check "the CJK font is installed on this machine" test -f "$font"
cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/msyh.ttc"
"$run" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "Microsoft YaHei UI" /t REG_SZ \
  /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1

# The user's folders of the test, set from inside the Windows side.
mkdir -p "$work/local/Tarnix" "$work/roam/Tarnix"
user_env=("LOCALAPPDATA=$(win "$work/local")" "APPDATA=$(win "$work/roam")")
# start [NAME=VALUE...] -- program [args...]
start() {
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  "$run" "$envrun" "${user_env[@]}" "${envs[@]}" -- "$@"
}

# A plain start shows the overlay; a second start exits at once; Escape ends
# the first with exit code 0.
start -- "$(win "$shot")" >/dev/null 2>&1 &
first=$!
check "a plain start shows a TarnixShot window" "$run" "$probe" window
start -- "$(win "$shot")" >/dev/null 2>&1
check "a second start exits with 0" equals "$?" 0
check "the first overlay is still open" "$run" "$probe" window 0
check "Escape is delivered" "$run" "$probe" escape
wait "$first"
check "Escape ends the overlay with exit code 0" equals "$?" 0
check "no overlay is left" "$run" "$probe" gone

log=$work/local/Tarnix/shot.log
line_re='^[0-9]+\.[0-9]{3} \[[0-9]+\] 1280×1024: window in [0-9]+ ms, frame in [0-9]+ ms \(capture [0-9]+\)( · not foreground)?$'
check "one shot.log line of the start-up shape" equals "$(grep -cE "$line_re" "$log" 2>/dev/null)" 1
check "shot.log holds nothing else" equals "$(wc -l <"$log" 2>/dev/null)" 1
echo "  start-up: $(sed 's/^[^]]*\] //' "$log" 2>/dev/null)"

# A right click ends it too; a start without the log folder still opens.
rm -rf "$work/local/Tarnix"
start -- "$(win "$shot")" >/dev/null 2>&1 &
first=$!
check "the overlay opens without a log folder" "$run" "$probe" window
check "right click is delivered" "$run" "$probe" rclick
wait "$first"
check "right click ends the overlay with exit code 0" equals "$?" 0
check "no log folder is created" test ! -e "$work/local/Tarnix"

# --resident for a process that does not exist: no overlay, exit 0.
start -- "$(win "$shot")" --resident 4000000000 >/dev/null 2>&1
check "--resident with a missing owner exits with 0" equals "$?" 0

# A finished selection (test build) lands on the clipboard as a DIB of its size.
# It is read while the program still lives: Wine may drop a clipboard whose
# owner has just ended, which Windows does not. So the test build lingers
# after its copy until the test has read it (linger NAME: the settings that
# make it wait for the file NAME.read, at most the hang guard).
linger() { echo "TARNIX_SHOT_TEST_LINGER_UNTIL=$(win "$work/$1.read")"; }
linger_ms=TARNIX_SHOT_TEST_LINGER_MS=$((hang_guard * 1000))
check "the clipboard is emptied first" "$run" "$probe" clear
start TARNIX_SHOT_TEST_SELECTION=100,120,300,270 "$(linger selection)" "$linger_ms" -- "$(win "$shot_test")" \
  >/dev/null 2>&1 &
copier=$!
check "the clipboard holds a 200 x 150 DIB" equals "$("$run" "$probe" clipboard 2>/dev/null | tr -d '\r')" "dib 200 150 24"
touch "$work/selection.read"
wait "$copier"
check "a finished selection exits with 0" equals "$?" 0

# The capture is taken while the overlay's window exists: the copy holds what
# is under it, here a square of a known colour, whole, and nothing of the
# overlay.
"$run" "$harness" paint 150 170 100 60 E01020 "$(win "$work/paint.ready")" "$(win "$work/paint.stop")" \
  >/dev/null 2>&1 &
painter=$!
check "the square is on the screen" wait_for test -e "$work/paint.ready"
check "the clipboard is emptied for the square" "$run" "$probe" clear
start TARNIX_SHOT_TEST_SELECTION=100,120,300,270 "$(linger square)" "$linger_ms" -- "$(win "$shot_test")" \
  >/dev/null 2>&1 &
copier=$!
check "the copy holds the square under the overlay, whole" \
  equals "$("$run" "$probe" count E01020 2>/dev/null | tr -d '\r')" 6000
touch "$work/square.read"
wait "$copier"
touch "$work/paint.stop"
wait "$painter"

# The window procedure driven by scripted messages (test build). The
# selection (100,120)-(300,270) is drawn with the mouse (from its first pixel
# to its last), the text tool
# chosen on the toolbar, a text typed into the text box and Enter pressed
# on the overlay: the copy carries the committed text in red.
check "the clipboard is emptied again" "$run" "$probe" clear
start "$(linger typed)" "$linger_ms" \
  "TARNIX_SHOT_TEST_SCRIPT=down 100 120;move 299 269;up;slot 5;down 150 150;up;type Tarnix;key 13" \
  -- "$(win "$shot_test")" >/dev/null 2>&1 &
copier=$!
check "typed text: the copy is 200 x 150" equals "$("$run" "$probe" clipboard 2>/dev/null | tr -d '\r')" "dib 200 150 24"
red=$("$run" "$probe" count FF3B30 2>/dev/null | tr -d '\r')
check "typed text: red text pixels in the copy ($red)" test "${red:-0}" -gt 20
touch "$work/typed.read"
wait "$copier"
check "Enter with a text box open exits with 0" equals "$?" 0

# Escape in the text box discards its text and leaves the overlay open;
# Enter on the overlay then copies the selection without it.
check "the clipboard is emptied for the discard case" "$run" "$probe" clear
start "$(linger discarded)" "$linger_ms" \
  "TARNIX_SHOT_TEST_SCRIPT=down 100 120;move 299 269;up;slot 5;down 150 150;up;type Tarnix;focuskey 27;key 13" \
  -- "$(win "$shot_test")" >/dev/null 2>&1 &
discard=$!
check "discarded text: the copy is 200 x 150" equals "$("$run" "$probe" clipboard 2>/dev/null | tr -d '\r')" "dib 200 150 24"
check "discarded text: no red in the copy" equals "$("$run" "$probe" count FF3B30 2>/dev/null | tr -d '\r')" 0
touch "$work/discarded.read"
wait "$discard"
check "the discard case exits with 0" equals "$?" 0

# One copy case: the clipboard emptied, the test build started on SCRIPT
# (lingering until its copy is read), its copy checked, and its exit code 0.
# copy_case NAME SCRIPT WANTED-COPY "emptied" "copied" "ended" (check labels)
copy_case() {
  local name=$1 script=$2 wanted=$3 pid
  check "$4" "$run" "$probe" clear
  start "$(linger "$name")" "$linger_ms" "TARNIX_SHOT_TEST_SCRIPT=$script" -- "$(win "$shot_test")" >/dev/null 2>&1 &
  pid=$!
  check "$5" equals "$("$run" "$probe" clipboard 2>/dev/null | tr -d '\r')" "$wanted"
  touch "$work/$name.read"
  wait "$pid"
  check "$6" equals "$?" 0
}

# A text of ideographic spaces shows nothing and adds no annotation: with
# none, a press outside the selection starts a new one, (500,500)-(700,600).
copy_case blank \
  "down 100 120;move 299 269;up;slot 5;down 150 150;up;type \u3000\u3000;focuskey 13;slot 5;down 500 500;move 699 599;up;key 13" \
  "dib 200 100 24" "the clipboard is emptied for the blank text case" \
  "blank text: no annotation, the new selection is copied" "the blank text case exits with 0"

# The pointer cannot leave the screen: a drag to its last pixel takes the
# whole screen, and a corner dragged past it takes the last column and row.
copy_case whole "down 0 0;move 1279 1023;up;key 13" "dib 1280 1024 24" \
  "the clipboard is emptied for the whole screen" "a drag to the last pixel copies the whole 1280 x 1024 screen" \
  "the whole-screen copy exits with 0"
copy_case resized "down 100 120;move 299 269;up;down 299 269;move 2000 2000;up;key 13" "dib 1180 904 24" \
  "the clipboard is emptied for the resize" "a corner dragged past the screen's takes its last column and row" \
  "the resize case exits with 0"

# Saving (the test build answers the save dialog itself). A write that
# fails part way, the disk full, leaves the file the user chose to replace
# as it was and nothing beside it, and the message says why in Chinese; the
# overlay stays open. A save that works replaces the file with the PNG.
saved=$work/saved
mkdir -p "$saved"
printf 'the picture saved yesterday' >"$saved/shot.png"
start "TARNIX_SHOT_TEST_SAVE_AS=$(win "$saved/shot.png")" TARNIX_SHOT_TEST_DISK_FULL=100 \
  "TARNIX_SHOT_TEST_SCRIPT=down 100 120;move 299 269;up;slot 11;key 27" -- "$(win "$shot_test")" \
  >"$work/saver.log" 2>&1 &
saver=$!
message=$("$run" "$probe" msgbox "$hang_guard" "$(win "$artifacts/save-failed.png")" 2>/dev/null | tr -d '\r')
check "a failed save says why, in Chinese" equals "$message" "保存失败：无法写入文件（磁盘空间不足）"
check "a picture of the message is written" test -s "$artifacts/save-failed.png"
wait "$saver"
saver_exit=$?
check "the overlay stays open after a failed save (Escape ends it with 0)" equals "$saver_exit" 0
# What the overlay or its starter said, when it did not end as it should.
[ "$saver_exit" = 0 ] || sed 's/^/  saver: /' "$work/saver.log"
check "the file to be replaced is untouched" equals "$(cat "$saved/shot.png")" "the picture saved yesterday"
check "nothing is left beside it" equals "$(ls -A "$saved")" "shot.png"
start "TARNIX_SHOT_TEST_SAVE_AS=$(win "$saved/shot.png")" \
  "TARNIX_SHOT_TEST_SCRIPT=down 100 120;move 299 269;up;slot 11" -- "$(win "$shot_test")" >/dev/null 2>&1
check "a save that works exits with 0" equals "$?" 0
check "it replaced the file with the 200 x 150 selection" $png size "$saved/shot.png" 200 150
check "and left nothing beside it" equals "$(ls -A "$saved")" "shot.png"

# Recognition shows its answer in the card; Edit, Finish and Copy go through
# the multi-line editor and copy the text.
check "the clipboard is emptied for the card case" "$run" "$probe" clear
start "$(linger card)" "$linger_ms" \
  "TARNIX_SHOT_TEST_SCRIPT=down 100 120;move 299 269;up;slot 8;card 0;card 2;card 1" \
  -- "$(win "$shot_test")" >/dev/null 2>&1 &
card=$!
card_text=$("$run" "$probe" text 2>/dev/null | tr -d '\r')
touch "$work/card.read"
check "the card's copy is the recogniser's message ($card_text)" \
  bash -c '[[ "$1" == 这台电脑的\ Windows\ 没有可用的文字识别（*）* || "$1" == 没有安装文字识别语言包* ]]' _ "$card_text"
wait "$card"
check "copying the card exits with 0" equals "$?" 0

# --ui-test in the real program: pictures of the overlay through GDI text,
# from a fixed scene, the cropped image and the recogniser's answer.
start -- "$(win "$shot")" --ui-test "$(win "$artifacts")" >/dev/null 2>&1
check "--ui-test exits with 0" equals "$?" 0
for p in aim frame palette moved card-loading card; do
  check "$p.png is 760x400" $png size "$artifacts/$p.png" 760 400
done
check "shot.png is 640x280" $png size "$artifacts/shot.png" 640 280
check "aim: the screen undimmed" $png pixel "$artifacts/aim.png" 10 10 FFFFFF
check "aim: black scene text" $png count "$artifacts/aim.png" 000000 50
check "aim: magnifier readout" $png count "$artifacts/aim.png" 1F1F1F 3000
check "frame: dimmed white outside" $png pixel "$artifacts/frame.png" 10 10 A5A5A5
check "frame: selection frame" $png pixel "$artifacts/frame.png" 59 200 3370FF
check "frame: inside undimmed" $png pixel "$artifacts/frame.png" 600 100 FFFFFF
check "frame: red rectangle" $png pixel "$artifacts/frame.png" 200 110 FF3B30
check "frame: blue ellipse" $png pixel "$artifacts/frame.png" 360 270 007AFF
check "frame: toolbar panel" $png pixel "$artifacts/frame.png" 293 367 FFFFFF
check "frame: cancel icon" $png pixel "$artifacts/frame.png" 650 367 FF3B30
check "frame: tooltip text in white" $png count "$artifacts/frame.png" FFFFFF 100000
check "palette: yellow swatch" $png pixel "$artifacts/palette.png" 516 325 FFCC00
check "moved: the rectangle left its old place" $png pixel "$artifacts/moved.png" 200 110 FFFFFF
check "moved: the rectangle moved by (20, 20)" $png pixel "$artifacts/moved.png" 200 130 FF3B30
check "moved: its corner dragged by (40, 20)" $png pixel "$artifacts/moved.png" 300 230 FF3B30
check "card: white card" $png pixel "$artifacts/card.png" 240 200 FFFFFF
check "shot: the moved rectangle in the crop" $png pixel "$artifacts/shot.png" 140 70 FF3B30
check "shot: no overlay frame" $png pixel "$artifacts/shot.png" 0 0 FFFFFF
check "--ui-test remembers width 2 in the test's shot-width.txt" equals "$(cat "$work/roam/Tarnix/shot-width.txt" 2>/dev/null)" 2
ocr=$(cat "$artifacts/ocr.txt" 2>/dev/null)
check "ocr.txt holds the failure message ($ocr)" \
  bash -c '[[ "$1" == "ERROR: "这台电脑的\ Windows\ 没有可用的文字识别（*）* || "$1" == "ERROR: 没有安装文字识别语言包"* ]]' _ "$ocr"

echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
