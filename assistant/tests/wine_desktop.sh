#!/usr/bin/env bash
# The desktop assistant in the server under Wine and Xvfb, outside the test profile
# (TARNIX_DATA unset), in a Wine prefix of its own: the hotkey, the named
# event and the pipe are then the test's alone.
#   the screenshot hotkey is registered and the real screenshot program waits
#   resident, without a window; a posted WM_HOTKEY wakes it (its overlay
#   opens and its start-up line says " · resident") and a new one is started
#   at once; a resident killed from outside is replaced; switching the hotkey
#   off in settings.json releases it and stops the resident;
#   the mouse hook follows selectionLookupEnabled; a selection (read from a
#   file by the test build of the server, as Wine has no UI Automation)
#   made by a drag shows the icon, which hides after 4 s and not before; a
#   click on it
#   opens the popup (its picture kept), "读" answers in the log and leaves
#   it open, Escape hides it; "更多" starts the
#   settings program with exactly --dictionary --query and the word, blanks,
#   quotes and backslashes included. That program is a stand-in which writes
#   down its arguments (the real one shows only a window, from which the exact
#   argument list cannot be read back); the real settings program started with
#   that command line opens on the word.
# usage: wine_desktop.sh BUILD_DIR ARTIFACTS_DIR
set -u
source "$(dirname "$0")/../../testing/wine_checks.sh"
under_xvfb "$@"
build=$(cd "$1" && pwd)
artifacts=$(mkdir -p "$2" && cd "$2" && pwd)
root="$(cd "$(dirname "$0")/../.." && pwd)"
run=$root/cmake/wine-run.sh
envrun=$build/tools/envrun/envrun.exe
driver=$build/assistant/server_lookup_driver.exe
shot_probe=$build/shot/shot_probe.exe
started=$(date +%s)

work=$(mktemp -d /tmp/tarnix-desktop-it.XXXXXX)
export TARNIX_WINE_BUILD=$work  # wine-run.sh makes the prefix there
cleanup() {
  WINEPREFIX=$work/wineprefix wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
app=$work/app data=$work/appdata/Tarnix logs=$work/logs
mkdir -p "$app" "$data/models" "$logs"
cp "$build/server/tarnix-server-lookuptest.exe" "$app/tarnix-server.exe"
cp "$build/shot/tarnix-shot.exe" "$app/tarnix-shot.exe"
cp "$build/assistant/server_fake_settings.exe" "$app/tarnix-settings.exe"
printf '%s\n' '你好	hello	hə'"'"'ləʊ	1	nǐ hǎo' '你好吗	how are you		2	nǐ hǎo ma' \
  '你们	you (plural)	juː	1	nǐ men' > "$app/gloss.tsv"
selection=$work/selection.txt
env_args=(-u TARNIX_DATA "APPDATA=$(win "$work/appdata")" "LOCALAPPDATA=$(win "$logs")"
  "TARNIX_TEST_SELECTION=$(win "$selection")")
log=$logs/Tarnix/server.log
shot_log=$logs/Tarnix/shot.log
logged() { grep -q -- "$1" "$log" 2>/dev/null; }
count() { grep -c -- "$1" "$2" 2>/dev/null; }
at_least() { [ "$(count "$1" "$2")" -ge "$3" ]; }
settings() { printf '%s' "$1" > "$data/settings.json.tmp" && mv "$data/settings.json.tmp" "$data/settings.json"; }
drive() { "$run" "$driver" "$@"; }
# Whether a window of the class is visible (hidden) now; shows and hides
# wait for it, up to the hang guard.
visible() { drive wait-visible "$1" 0 >/dev/null; }
hidden() { drive wait-hidden "$1" 0 >/dev/null; }
shows() { drive wait-visible "$1" >/dev/null; }
hides() { drive wait-hidden "$1" >/dev/null; }
where() { drive find "$1" 2>/dev/null | tr -d '\r'; }
# The running screenshot programs, one process id a line.
shots() { drive pids tarnix-shot.exe 2>/dev/null | tr -d '\r'; }
shots_are() { [ "$(shots | grep -c .)" = "$1" ]; }
only_shot() { [ "$(shots)" = "$1" ]; }
shots_without() { [ -n "$(shots | grep -vx -- "$1")" ]; }

# The popup asks GDI for "Microsoft YaHei UI": this machine's CJK font
# stands in for it, so that the picture shows the characters.
"$run" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Microsoft YaHei UI' /d 'WenQuanYi Micro Hei' /f \
  >/dev/null 2>&1

settings '{"screenshotEnabled":true,"selectionLookupEnabled":false}'
"$run" "$envrun" "${env_args[@]}" -- "$app/tarnix-server.exe" &
server=$!
check "the server serves outside the test profile" wait_for logged "] serving "
pid=$(sed -n 's/.*\[\([0-9]*\) tarnix-server.exe\] serving.*/\1/p' "$log" | head -1)
check "the hotkey is registered" wait_for logged "] screenshot: shift+alt+s registered"
check "a resident screenshot program is started" wait_for shots_are 1
first=$(shots)
sleep 1
check "it waits without a window" hidden TarnixShot
check "and without a start-up line" test ! -s "$shot_log"

check "a posted WM_HOTKEY reaches the hotkey thread" drive post-hotkey "${pid:-0}"
check "the hotkey wakes the resident: the overlay opens" shows TarnixShot
check "its start-up line says it was the resident" \
  wait_for grep -qE '^[0-9.]+ \[[0-9]+\] 1280×1024: .* · resident( · not foreground)?$' "$shot_log"
check "a new resident is started after the press" wait_for shots_are 2
second=$(shots | grep -vx -- "${first:-x}" | head -1)
"$run" "$shot_probe" escape
check "Escape closes the overlay" hides TarnixShot
check "the woken one ends, the new one waits" wait_for only_shot "${second:-?}"
check "one start-up line so far" equals "$(grep -c . "$shot_log" 2>/dev/null)" 1
"$run" taskkill /f /pid "${second:-0}" >/dev/null 2>&1
check "a resident killed from outside is replaced" wait_for shots_without "${second:-x}"

settings '{"screenshotEnabled":false,"selectionLookupEnabled":true}'
check "switching the hotkey off releases it" wait_for logged "] screenshot: shift+alt+s released"
check "and stops the resident" wait_for logged "] screenshot: resident stopped"
check "no screenshot program is left" wait_for shots_are 0
check "the look-up hooks the mouse when switched on" wait_for logged "] lookup: on (mouse hook set)"
check "the word list loads" wait_for logged "] lookup: word list ready in "

# A drag over a selection: the icon shows beside the release point, and
# hides itself after 4 s. The icon is up for those seconds only: it is
# looked for and measured from the process that dragged, at once.
printf '你好' > "$selection"
drive drag 300 300 400 300 then wait-visible TarnixLookupIcon then find TarnixLookupIcon \
  then wait-hidden TarnixLookupIcon 2>/dev/null | tr -d '\r' > "$work/icon.txt"
hidden_by=$(date +%s.%N)
check "a drag reads the selection" wait_for logged "] lookup: 2 chars selected in testapp.exe (UIA focus, "
check "the icon shows" grep -qx 'wait-visible TarnixLookupIcon: yes' "$work/icon.txt"
check "the icon stands 10 and 14 px from the release" \
  equals "$(grep -E '^[0-9]+ [0-9]+ [0-9]+ [0-9]+$' "$work/icon.txt")" "410 314 22 22"
check "the icon hides by itself" grep -qx 'wait-hidden TarnixLookupIcon: yes' "$work/icon.txt"
# The icon shows right after the reading's log line: it was up for no less
# than its 4 s (less a tick of the system's timer).
shown_at=$(grep -m1 '] lookup: 2 chars selected' "$log" | cut -d' ' -f1)
check "not before 4 s" awk -v a="$shown_at" -v b="$hidden_by" 'BEGIN { exit !(a != "" && b - a >= 4 - 0.016) }'

check "a second drag shows the icon again, and a click on it" \
  drive drag 300 300 400 300 then wait-visible TarnixLookupIcon then click 421 325
check "opens the popup" shows TarnixLookupPopup
check "the popup looked the word up" wait_for logged "] lookup: popup with 2 results"
check "the icon is hidden with the popup open" hidden TarnixLookupIcon
# 读: Wine may have no voice; either way the answer comes back to the
# popup, which stays open (a failure shows as its last line).
drive click-in TarnixLookupPopup -106 -22
check "读 reads the word aloud or says why not" wait_for logged "] lookup: read → "
check "the popup stays open after 读" visible TarnixLookupPopup
sleep 0.5
rm -f "$artifacts/lookup-popup.png"
check "the popup's picture" drive shot TarnixLookupPopup "$(win "$artifacts/lookup-popup.png")"
drive key escape
check "Escape hides the popup" hides TarnixLookupPopup

# 更多 with a word that holds blanks, quotes and backslashes.
word='中文 "引号\" 和\反斜杠\'
printf '%s' "$word" > "$selection"
check "a selection with quotes and backslashes shows the icon, and a click on it" \
  drive drag 200 200 260 210 then wait-visible TarnixLookupIcon then click-in TarnixLookupIcon 11 11
check "is a word" wait_for logged "] lookup: 15 chars selected in "
check "its popup opens" shows TarnixLookupPopup
drive click-in TarnixLookupPopup -42 -22
check "更多 starts the settings program" wait_for test -s "$app/fake-settings.txt"
expected=$(python3 -c 'import json, sys; print("\n".join(json.dumps(a, ensure_ascii=False) for a in sys.argv[1:]))' \
  --dictionary --query "$word")
check "its arguments are exactly --dictionary --query and the word" \
  equals "$(tr -d '\r' < "$app/fake-settings.txt" 2>/dev/null)" "$expected"
check "更多 hides the popup" hides TarnixLookupPopup

# The real settings program started as "更多" starts it (a log and a picture
# asked for after the word) opens on the word, even one made of its options.
cp "$build/settings/tarnix-settings.exe" "$app/tarnix-settings.exe"
fonts=$work/wineprefix/drive_c/windows/Fonts
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$fonts/msyh.ttc" 2>/dev/null
word='--read zh --library-test 你好'
printf '%s' "$word" > "$work/word.txt"
dict_log=$work/dict.log
rm -f "$artifacts/lookup-more.png"
begins_with_word() {
  python3 -c 'import sys; sys.exit(not any(l.startswith(sys.argv[2] + "\t") for l in open(sys.argv[1], encoding="utf-8")))' \
    "$dict_log" "$word" 2>/dev/null
}
check "更多's command line starts the real settings program" \
  drive more "$(win "$app")" "$(win "$work/word.txt")" --dict-log "$(win "$dict_log")" \
  --screenshot "$(win "$artifacts/lookup-more.png")"
check "it opens on the word: a search line begins with it" wait_for begins_with_word
check "and takes no option from it (nothing read aloud)" test "$(grep -c '^# read' "$dict_log")" -eq 0
check "its picture is taken" wait_for test -s "$artifacts/lookup-more.png"

settings '{"screenshotEnabled":false,"selectionLookupEnabled":false}'
check "switching the look-up off unhooks the mouse" wait_for logged "] lookup: off"
check "nothing was logged as failing" test "$(grep -c -e 'not registered' -e 'did not start' -e "hook not set" "$log")" -eq 0

kill $server 2>/dev/null
[ $failures -eq 0 ] || { echo "--- server.log"; cat "$log"; echo "--- shot.log"; cat "$shot_log"; }
echo "$passes passed, $failures failed in $(($(date +%s) - started)) s"
[ $failures -eq 0 ]
