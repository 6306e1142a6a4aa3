#!/usr/bin/env bash
# The settings window under Wine + Xvfb, with a CJK font placed in the Wine
# prefix's fonts folder (as msyh.ttc and msyhbd.ttc): screenshots in the light
# and the dark theme, their size and a few pixels checked against the style.
# (The start-up time to the first painted frame is settings/bench/start_wine.sh's.)
# usage: wine_screenshots.sh BUILD_DIR ARTIFACTS_DIR
set -u
# One virtual display for the whole run: Wine's desktop process outlives each
# program and must keep its display.
source "$(dirname "$0")/../../testing/wine_checks.sh"
under_xvfb "$@"
build=$(cd "$1" && pwd)
artifacts=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
run="$here/../../cmake/wine-run.sh"
settings=$build/settings/tarnix-settings.exe
envrun=$build/tools/envrun/envrun.exe
check="python3 $here/png_check.py"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc


# A prefix of its own, made under the virtual display, so that its desktop
# process has one.
export TARNIX_WINE_BUILD=$build/settings/wine-gui
mkdir -p "$TARNIX_WINE_BUILD"
export WINEPREFIX=$TARNIX_WINE_BUILD/wineprefix
work=$(mktemp -d /tmp/tarnix-settings-shots.XXXXXX)
trap 'WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null; rm -rf "$work"' EXIT


# The prefix exists after a first program has run (a test mode exits at once).
"$run" "$settings" --download-test "$(win "$work/first.txt")" >/dev/null 2>&1
check "a test mode writes its result" test -s "$work/first.txt"
fonts=$WINEPREFIX/drive_c/windows/Fonts
check "the CJK font is installed on this machine" test -f "$font"
cp "$font" "$fonts/msyh.ttc" && cp "$font" "$fonts/msyhbd.ttc"

data=$work/data
shot() {  # theme (1 light, 0 dark), picture, extra arguments... (data folder: $data)
  local light=$1 png=$2; shift 2
  bash -c '"$0" reg add "HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize" /v AppsUseLightTheme /t REG_DWORD /d "$1" /f >/dev/null 2>&1 &&
                "$0" "$2" "TARNIX_DATA=$3" -- "$4" --screenshot "$5" "${@:6}"' \
    "$run" "$light" "$envrun" "$(win "$data")" "$(win "$settings")" "$(win "$png")" "$@" 2>"$work/stderr"
  local code=$?
  grep -v "^$" "$work/stderr" | tail -5 || true
  return $code
}

mkdir -p "$work/data"
light=$artifacts/settings-light.png dark=$artifacts/settings-dark.png
rm -f "$light" "$dark"
check "light screenshot exits 0" shot 1 "$light"
check "dark screenshot exits 0" shot 0 "$dark"
check "light picture is 880x680" $check size "$light" 880 680
check "dark picture is 880x680" $check size "$dark" 880 680
# The side panel's fill below the navigation, the page area's fill, and the
# accent behind the selected item ("常规", right of its label).
check "light side panel fill" $check pixel "$light" 6 640 EBEBEE
check "dark side panel fill" $check pixel "$dark" 6 640 252526
check "light page area fill" $check pixel "$light" 860 660 F6F6F8
check "dark page area fill" $check pixel "$dark" 860 660 1E1E1E
check "light selected item accent" $check pixel "$light" 180 82 1F6ED9
check "dark selected item accent" $check pixel "$dark" 180 82 1F6ED9
check "light and dark differ only in colours" $check same-shapes "$light" "$dark"

# Another start page and the update mark.
about=$artifacts/settings-about-update.png
rm -f "$about"
check "about page with a newer release exits 0" shot 1 "$about" --page about --fake-update 9.9.9
check "about page picture is 880x680" $check size "$about" 880 680

# Every page: the seven option pages, the statistics on a fixture data
# folder (its newest day moved to today, so that every column has figures)
# and the about page, also with its details.
stats_data=$work/stats-data
mkdir -p "$stats_data"
cp "$here/fixtures/stats/user_dict.tsv" "$stats_data/"
python3 - "$here/fixtures/stats/stats.json" "$stats_data/stats.json" <<'PY'
import datetime, json, sys
days = json.load(open(sys.argv[1]))
newest = max(days)
days[datetime.date.today().isoformat()] = days.pop(newest)
json.dump(days, open(sys.argv[2], "w"), separators=(",", ":"))
PY
for page in general wubi pinyin library vocab appearance keys stats about about-sources; do
  png=$artifacts/page-$page.png
  rm -f "$png"
  case $page in
    stats) data=$stats_data; check "page $page exits 0" shot 1 "$png" --page stats; data=$work/data ;;
    about-sources) check "page $page exits 0" shot 1 "$png" --page about --sources ;;
    *) check "page $page exits 0" shot 1 "$png" --page $page ;;
  esac
  check "page $page picture is 880x680" $check size "$png" 880 680
done

# The word-lookup window over the built word data: the query is searched once
# the list has loaded, the log holds the load and search lines, and the
# results are in the picture.
lookup=$artifacts/lookup-light.png
rm -f "$lookup" "$work/lookup.log"
models=$(cd "$build/../models" 2>/dev/null && pwd)
rm -rf "$work/data/models"
[ -n "$models" ] && ln -s "$models" "$work/data/models"
check "the built word data is there" test -f "$work/data/models/gloss.tsv"
check "lookup window with a query exits 0" \
  shot 1 "$lookup" --dictionary --query 继续 --dict-log "$(win "$work/lookup.log")"
check "lookup picture is 520x460" $check size "$lookup" 520 460
check "the log tells the list loaded" grep -qE '^# list loaded \([0-9]+ words\) at [0-9]+ ms$' "$work/lookup.log"
check "the log holds the search" grep -qP '^继续\t[1-9][0-9]*\t[0-9]+\.[0-9] ms\t继续\t' "$work/lookup.log"
sed 's/^/  lookup log: /' "$work/lookup.log"
# One lookup window: a second start brings the open one forward and ends.
# The first one's window is there once its log tells the list loaded (the
# list is loaded for a window already made).
lookup_open() {
  rm -f "$work/first-lookup.log"
  bash -c '"$0" "$1" "TARNIX_DATA=$2" -- "$3" --dictionary --dict-log "$4"' \
    "$run" "$envrun" "$(win "$work/data")" "$(win "$settings")" "$(win "$work/first-lookup.log")" >/dev/null 2>&1 &
  local first=$!
  wait_for grep -qs '^# list loaded' "$work/first-lookup.log" || { kill "$first" 2>/dev/null; return 1; }
  timeout "$hang_guard" bash -c '"$0" "$1" "TARNIX_DATA=$2" -- "$3" --dictionary --query 你好' \
    "$run" "$envrun" "$(win "$work/data")" "$(win "$settings")" >/dev/null 2>&1
  local code=$?
  kill "$first" 2>/dev/null
  return $code
}
check "a second lookup start finds the open window and ends" lookup_open
# Without a word list (no gloss.tsv in the data folder's models, none beside
# the program) the window says that the list is missing, at once, instead of
# "loading" for ever: its status line reaches far past the loading text.
no_list=$artifacts/lookup-no-list.png
rm -f "$no_list" "$work/no-list.log"
data=$work/no-list
mkdir -p "$data"
check "lookup window without a word list exits 0" \
  shot 1 "$no_list" --dictionary --query 继续 --dict-log "$(win "$work/no-list.log")"
data=$work/data
check "no-list picture is 520x460" $check size "$no_list" 520 460
check "the log tells that no list loaded" grep -qE '^# list loaded \(0 words\) at [0-9]+ ms$' "$work/no-list.log"
check "no search ran" equals "$(grep -vc '^#' "$work/no-list.log")" 0
check "the status line holds the missing-list text" $check ink "$no_list" 96 428 140 446 F6F6F8

# The widget kit on one page, and a confirmation over the window, in both themes.
gallery=$build/settings/settings_gallery.exe
gallery_shot() {  # theme, picture, extra arguments...
  local light=$1 png=$2 code=0; shift 2
  bash -c '"$0" reg add "HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize" /v AppsUseLightTheme /t REG_DWORD /d "$1" /f >/dev/null 2>&1 &&
           "$0" "$2" "$3" "${@:4}"' "$run" "$light" "$(win "$gallery")" "$(win "$png")" "$@" 2>"$work/gallery.err" || code=$?
  # What the program and Wine said, for a picture that was not made.
  [ $code -eq 0 ] || { echo "  exit $code"; grep -v '^$' "$work/gallery.err" | tail -15 | sed 's/^/  /'; }
  return $code
}
for theme in light dark; do
  [ $theme = light ] && flag=1 || flag=0
  rm -f "$artifacts/widgets-$theme.png" "$artifacts/confirm-$theme.png"
  check "widget gallery ($theme)" gallery_shot $flag "$artifacts/widgets-$theme.png"
  check "widget gallery picture ($theme)" $check size "$artifacts/widgets-$theme.png" 880 680
  check "confirmation dialog ($theme)" gallery_shot $flag "$artifacts/confirm-$theme.png" confirm
  check "confirmation picture ($theme)" $check size "$artifacts/confirm-$theme.png" 880 680
done
# The ends of the long pages (the about page with its details).
for page in general library about; do
  rm -f "$artifacts/page-$page-end.png"
  check "end of page $page" gallery_shot 1 "$artifacts/page-$page-end.png" end $page
  check "end of page $page picture" $check size "$artifacts/page-$page-end.png" 880 680
done
# The confirmations of the two importers.
for mode in import code-table; do
  rm -f "$artifacts/dialog-$mode.png"
  check "$mode confirmation" gallery_shot 1 "$artifacts/dialog-$mode.png" $mode
  check "$mode confirmation picture" $check size "$artifacts/dialog-$mode.png" 880 680
done
# The user-dictionary manager over the fixture library, in both themes.
library_data=$work/library-data
mkdir -p "$library_data"
cp -r "$here/fixtures/library/." "$library_data/"
for theme in light dark; do
  [ $theme = light ] && flag=1 || flag=0
  png=$artifacts/user-dict-$theme.png
  rm -f "$png"
  data=$library_data
  check "user dictionary ($theme) exits 0" shot $flag "$png" --user-dict
  data=$work/data
  check "user dictionary picture ($theme)" $check size "$png" 880 680
done
# The switch that is on is drawn in the accent colour (right end of its row).
check "a switch that is on shows the accent" $check pixel "$artifacts/widgets-light.png" 785 121 1F6ED9 8

# A key in another application flips traditional output while the window
# is open and left alone: the window shows it (the switch of its row, white
# knob at its left end while off, the accent there once on) without any input
# of its own, and without writing settings.json for it.
follow_data=$work/follow-data
mkdir -p "$follow_data"
title="Tarnix输入法 设置"
in_follow_data() {  # program, arguments...
  bash -c '"$0" "$1" "TARNIX_DATA=$2" -- "${@:3}"' "$run" "$envrun" "$(win "$follow_data")" "$(win "$1")" "${@:2}"
}
switch_driver() { in_follow_data "$build/settings/settings_switch_driver.exe" "$@" 2>/dev/null; }
rm -f "$artifacts"/switch-elsewhere{,-before}.png
in_follow_data "$settings" >/dev/null 2>&1 &
follower=$!
check "the window shows traditional output off" \
  switch_driver shows "$title" 786 440 FFFFFF "$(win "$artifacts/switch-elsewhere-before.png")"
check "a choice made elsewhere shows in the idle window" \
  switch_driver offer traditional on then shows "$title" 786 440 1F6ED9 "$(win "$artifacts/switch-elsewhere.png")"
check "settings.json is not written for it" test ! -e "$follow_data/settings.json"
check "the window closes" switch_driver close "$title"
check "the window ends" wait_for dead "$follower"
dead "$follower" && wait "$follower"
check "the window ends with 0" equals "$?" 0

# The update and feedback dialogs: the offer of a made-up release (both
# themes) and the feedback form from the program's own command line; the
# download in progress, the attachment and a failed upload through
# settings_dialog_shots, with the message of a save that failed; and the
# program's own update check answered by the loopback web service, which ends
# in the offer of its release.
rm -f "$artifacts"/dialog-{offer,offer-dark,feedback,feedback-error,downloading,attachment,save-failed,update-check}.png
offer=$artifacts/dialog-offer.png
check "update offer exits 0" shot 1 "$offer" --fake-update 9.9.9 --offer
check "update offer picture is 880x680" $check size "$offer" 880 680
check "dark update offer exits 0" shot 0 "$artifacts/dialog-offer-dark.png" --fake-update 9.9.9 --offer
check "the offer and its dark twin differ only in colours" $check same-shapes "$offer" "$artifacts/dialog-offer-dark.png"
check "feedback form exits 0" shot 1 "$artifacts/dialog-feedback.png" --feedback
check "feedback picture is 880x680" $check size "$artifacts/dialog-feedback.png" 880 680
# The veil: the page area's fill under black at 100 of 255.
check "the veil darkens the page" $check pixel "$offer" 860 660 959697 3
dialog_shots=$build/settings/settings_dialog_shots.exe
for what in downloading attachment feedback-error save-failed; do
  check "$what dialog exits 0" \
    bash -c '"$0" "$1" "$2" "$3" 2>/dev/null' "$run" "$(win "$dialog_shots")" "$(win "$artifacts/dialog-$what.png")" $what
  check "$what picture is 880x680" $check size "$artifacts/dialog-$what.png" 880 680
done
webtest=$build/settings/tarnix-settings-webtest.exe
python3 "$here/../../update/tests/fake_web.py" --port-file "$work/web-port" --log "$work/web.jsonl" &
web=$!
check "the loopback web service starts" wait_for test -s "$work/web-port"
update_check_shot() {
  bash -c '"$0" "$1" "TARNIX_DATA=$2" "TARNIX_TEST_WEB_BASE=$3" -- "$4" --update --screenshot "$5"' \
    "$run" "$envrun" "$(win "$work/web-data")" "http://127.0.0.1:$(cat "$work/web-port")" "$(win "$webtest")" \
    "$(win "$artifacts/dialog-update-check.png")" 2>/dev/null
}
mkdir -p "$work/web-data"
check "the update check against the loopback service exits 0" update_check_shot
check "the check wrote update.json with the service's release" grep -q '"version": "0.9.0"' "$work/web-data/update.json"
check "update check picture is 880x680" $check size "$artifacts/dialog-update-check.png" 880 680
# The test modes of the web road, through WinHTTP: the installer download
# with its digest check, and a marked test feedback.
web_test_mode() {  # option, result file
  bash -c '"$0" "$1" "TARNIX_DATA=$2" "TARNIX_TEST_WEB_BASE=$3" -- "$4" "$5" "$6"' \
    "$run" "$envrun" "$(win "$work/web-data")" "http://127.0.0.1:$(cat "$work/web-port")" "$(win "$webtest")" \
    "$1" "$(win "$2")" 2>/dev/null
}
web_test_mode --download-test "$work/download-test.txt"
check "--download-test downloads and verifies the installer" \
  grep -qE '^ok .*tarnix-download-test\\Tarnix-Setup-0\.9\.0\.exe 3145728 bytes$' "$work/download-test.txt"
web_test_mode --feedback-test "$work/feedback-test.txt"
check "--feedback-test posts a test feedback" grep -qE '^ok [0-9]+ KB attached$' "$work/feedback-test.txt"
check "the service got the marked feedback" grep -q '"path": "/api/feedback".*\[Windows 自测\] 请忽略' "$work/web.jsonl"
head -c 300 "$work/download-test.txt" "$work/feedback-test.txt" | sed 's/^/  /'
kill "$web" 2>/dev/null

echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
