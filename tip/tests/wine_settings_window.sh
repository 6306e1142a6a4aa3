#!/usr/bin/env bash
# The settings window as a place of choice, under Wine + Xvfb: the real
# tarnix-settings.exe, clicked with the mouse, beside tools/tsfhost
# applications that type through the real tarnix.dll and tarnix-server.exe
# on the built models.
#   - Traditional output turned on in the window: the next key is typed in
#     it at once, not from the server's next look at settings.json; and it
#     stays after that look.
#   - The scheme set to Pinyin in the window's list: the next word is Pinyin.
#   - A switch turned off in the window while no server runs: the key that
#     finds no server and the server it starts next both type in it, and
#     that server's quit keeps it in settings.json.
#   - A key in an application turns a switch on while the window is open:
#     the window shows it, and the user's click turns it off again.
# The window is seen as a person sees it: each click is followed by a wait
# until the window shows its outcome, and the pictures are kept.
# usage: wine_settings_window.sh BUILD_DIR MODELS_DIR ARTIFACTS_DIR
set -u
source "$(dirname "$0")/../../testing/wine_checks.sh"
under_xvfb "$@"
build=$(cd "$1" && pwd)
models=$2
artifacts=$(mkdir -p "$3" && cd "$3" && pwd)
source "$(dirname "$0")/tsf_wine.sh"
tsf_start settings-window wine-settings-window
source "$(dirname "$0")/tsf_apps.sh"
settings=$build/settings/tarnix-settings.exe
driver=$build/settings/settings_switch_driver.exe
# The window's Chinese text needs a CJK font where Windows keeps its own
# (regular and bold), as settings/tests/wine_screenshots.sh places it.
for f in msyh msyhbd; do cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WINEPREFIX/drive_c/windows/Fonts/$f.ttc"; done

# Where the user clicks and looks, in client pixels of the window (880x680
# at 96 dpi, the light theme), read off its screenshots of the 常规 page it
# opens on:
#   繁体输出 (traditional output): its switch is clicked in its middle; the
#     point left of the middle is the knob (white) while off and the track
#     (the accent) while on.
#   输入方案 (the scheme): its box is clicked; the list opens below it with
#     the chosen 五笔 in the accent, 拼音 under it; once 拼音 is chosen, the
#     point is ink of 拼 in the box, where 五笔 leaves the box's fill.
traditional_switch='798 438' traditional_knob='786 440'
scheme_box='732 135' scheme_list_open='740 164' scheme_pinyin_item='672 185' scheme_shows_pinyin='662 136'
accent=1F6ED9 knob=FFFFFF ink=141414
title="Tarnix输入法 设置"

driver() { "$run" "$envrun" "${env_args[@]}" -- "$driver" "$@" 2>/dev/null; }
# shows X Y RRGGBB PICTURE: waits until the window shows the colour at the
# point; what it showed then is kept as build/artifacts/.../PICTURE.png.
shows() {
  local png=$artifacts/settings-window-$4.png
  rm -f "$png"
  driver shows "$title" "$1" "$2" "$3" "$(win "$png")"
}
# see X Y RRGGBB PICTURE WHAT: shows, as a step a person waits for before
# going on (the window has drawn what a click did); one that never comes is
# told, and the checks of what was typed judge the case.
see() { shows "$@" || echo "  the window never showed $5 (settings-window-$4.png)"; }
click() { driver click "$title" "$1" "$2"; }
# The window on the data of the case's user, beside its applications.
window_open() {
  "$run" "$envrun" "${env_args[@]}" -- "$settings" > "$work/window.out" 2>&1 &
  window_job=$!
  background+=("$window_job")
}
# The user closes it; it holds the switch home too, so every case ends it.
window_close() {
  driver close "$title"
  wait_for dead "$window_job"
}
reloads() { lines "$server_log" '] settings reloaded'; }
file_says() { grep -q "\"$1\": $2" "$data/settings.json" 2>/dev/null; }
# The application's keys: a caret far from the window, so that the
# candidate panel never covers what is looked at.
app_start="$start
doc
caret 1200 1000 1201 1020"

# ---- traditional output turned on in the window ----
# A types l and Space; the user turns the switch on; A types l and Space at
# once (the server has not looked at settings.json since), and again once
# the server has read the file the window wrote.
case_start
window_open
see $traditional_knob $knob traditional-off 'the switch off'
host_bg on <<SCRIPT
$app_start
$l_space
echo typed
wait-file $(go_path on-1)
$l_space
echo typed at once
wait-file $(go_path on-2)
$l_space
print doc
deactivate
SCRIPT
job=$host_job
wait_for said on typed
n=$(reloads)
click $traditional_switch
see $traditional_knob $accent traditional-on 'the switch on'
go on-1
wait_for said on 'typed at once'
reloaded() { [ "$(reloads)" -gt "$n" ]; }
wait_for reloaded
go on-2
wait_for dead "$job"
window_close
case_end
check "on: the next key is traditional at once, and after the server read the file" \
  equals "$(last_doc on)" 'doc: "国國國" selection=3,3 composition=none'

# ---- the scheme set to Pinyin in the window ----
# Wubi g and Space; the user opens the scheme's list and picks 拼音 (a
# frame after the list opened); A types n i and Space at once.
case_start
window_open
see $traditional_knob $knob scheme-before 'its first frame'
host_bg scheme <<SCRIPT
$app_start
press g
press space
echo typed
wait-file $(go_path scheme)
press n
press i
press space
print doc
deactivate
SCRIPT
job=$host_job
wait_for said scheme typed
click $scheme_box
see $scheme_list_open $accent scheme-list 'the list open'
click $scheme_pinyin_item
see $scheme_shows_pinyin $ink scheme-pinyin '拼音 chosen'
go scheme
wait_for dead "$job"
window_close
case_end
check "scheme: Wubi before, the next word Pinyin at once" \
  equals "$(last_doc scheme)" 'doc: "一你" selection=2,2 composition=none'

# ---- a switch set in the window while no server runs ----
# Ctrl+Shift+F in A and a traditional 國; the server quits (settings.json
# then says traditional); the window opened now shows the switch on, and the
# user turns it off. A's next key finds no server and is typed in-process;
# after the text service's pause before it tries again, the key after starts
# a server. Both are simplified, and that server's quit saves the switch
# off.
case_start
host_bg down <<SCRIPT
$app_start
$(ctrl_shift f)
$l_space
echo typed
wait-file $(go_path down-1)
$l_space
echo typed without a server
wait-file $(go_path down-2)
$l_space
print doc
deactivate
SCRIPT
job=$host_job
wait_for said down typed
server_down
window_open
see $traditional_knob $accent no-server-on 'the switch on, as settings.json says'
click $traditional_switch
see $traditional_knob $knob no-server-off 'the switch off'
go down-1
wait_for said down 'typed without a server'
# The text service tries the server again a second after the failed call.
sleep 1.5
go down-2
wait_for dead "$job"
window_close
# The server the last key started, at its quit, saves the user's switches.
started_server_saves_off() {
  find_server || { echo "  no server was started"; return 1; }
  server_down
  file_says traditionalOutput false || { echo "  settings.json: $(grep -o '"traditionalOutput": [a-z]*' "$data/settings.json")"; return 1; }
}
check "no server: the server the next key started saves the switch off at its quit" started_server_saves_off
case_end
check "no server: both keys after the click are simplified" \
  equals "$(last_doc down)" 'doc: "國国国" selection=3,3 composition=none'

# ---- the window follows a key ----
# The window is open on the page of the switch; Ctrl+Shift+F in A turns
# traditional output on: the idle window shows it. The user clicks it off,
# and A's next l and Space is simplified.
case_start
window_open
see $traditional_knob $knob follow-before 'the switch off'
host_bg follow <<SCRIPT
$app_start
$(ctrl_shift f)
echo switched
wait-file $(go_path follow)
$l_space
print doc
deactivate
SCRIPT
job=$host_job
wait_for said follow switched
check "follow: the window shows the key's switch on" shows $traditional_knob $accent follow-key-on
click $traditional_switch
see $traditional_knob $knob follow-clicked-off 'the switch off'
go follow
wait_for dead "$job"
window_close
case_end
check "follow: the click's choice holds over the key's" \
  equals "$(last_doc follow)" 'doc: "国" selection=1,1 composition=none'

apps_finish
