#!/usr/bin/env bash
# Where else a switch is chosen, under Wine: tools/tsfhost hosts drive the
# real tarnix.dll against real tarnix-server.exe processes on the built
# models.
#   - The scheme changed in settings.json (as the settings program saves it)
#     while a Pinyin or a Wubi word is being typed: the word ends in the
#     scheme it was begun in, the next one is typed in the file's.
#   - The scheme or the mode chosen in another application while this one
#     types a word and the server is stopped (or up): every word as typed.
#   - A key's switch, then the server stopped, killed, or killed and started
#     again by the next key, with settings.json rewritten meanwhile by a save
#     of another setting: the key's choice holds in every application, and
#     the file is brought back to it.
#   - A switch just before the server quits: the file holds it, and the next
#     logon types in it.
# Only the order of what happened is checked; every wait has a hang guard.
# usage: wine_choices.sh BUILD_DIR MODELS_DIR
set -u
source "$(dirname "$0")/../../testing/wine_checks.sh"
under_xvfb "$@"
build=$(cd "$1" && pwd)
models=$2
source "$(dirname "$0")/tsf_wine.sh"
tsf_start choices wine-choices
source "$(dirname "$0")/tsf_apps.sh"

# settings.json rewritten whole, as another program saves it.
write_settings() {
  printf '%s' "$1" > "$data/settings.json.new"
  mv "$data/settings.json.new" "$data/settings.json"
}
reloads() { lines "$server_log" '] settings reloaded'; }
# A new user whose settings.json holds $1; the server up.
user_start() {
  rm -f "$work"/go-*
  find "$data" -maxdepth 1 -type f -delete
  [ -n "$1" ] && write_settings "$1"
  server_up
}
# type_l NAME: an application that types l and Space (国, or 國 in
# traditional output), then ends.
type_l() {
  host "$1" <<SCRIPT
$start
doc
$l_space
print doc
deactivate
SCRIPT
}
keys() { for k in $(echo "$1" | grep -o .); do [ "$k" = _ ] && echo 'press space' || echo "press $k"; done; }

# ---- the scheme changed in the file in the middle of a word ----
# file_case NAME FROM TO BEGUN REST [DOC]: settings.json says FROM; BEGUN
# typed; the file changed to TO and the server reloads it; REST typed ("_"
# is Space); the document then holds DOC (你好你好).
file_case() {
  local name=$1 from=$2 to=$3 begun=$4 rest=$5 doc=${6:-你好你好} n
  user_start "{\"inputScheme\":\"$from\"}"
  host_bg "$name" <<SCRIPT
$start
doc
$(keys "$begun")
echo begun
wait-file $(go_path reloaded)
$(keys "$rest")
print doc
deactivate
SCRIPT
  local job=$host_job
  wait_for said "$name" begun
  n=$(reloads)
  write_settings "{\"inputScheme\":\"$to\"}"
  reloaded() { [ "$(reloads)" -gt "$n" ]; }
  wait_for reloaded
  go reloaded
  wait_for dead "$job"
  case_end
  check "$name: the word ends in the scheme it was begun in, the next in the file's" \
    equals "$(last_doc "$name")" "doc: \"$doc\" selection=${#doc},${#doc} composition=none"
}
file_case file-pinyin-to-wubi pinyin wubi ni hao_wqvb_
file_case file-wubi-to-pinyin wubi pinyin w qvb_nihao_
# The fifth Wubi letter ends the word and begins the next in one key.
file_case file-fifth-letter wubi pinyin wqvb g_nihao_ 你好该你好

# ---- a scheme or mode chosen in another application mid-word ----
# elsewhere_case NAME HOW FROM BEGUN SWITCH REST WANTED: A begins a word
# (settings.json FROM); B flips SWITCH while the server is stopped (HOW
# stop) or up (none); A types the rest once the server is back.
elsewhere_case() {
  local name=$1 how=$2 from=$3 begun=$4 switch=$5 rest=$6 wanted=$7 a_job b_job fails
  user_start "{\"inputScheme\":\"$from\"}"
  host_bg "$name-a" <<SCRIPT
$start
doc
$(keys "$begun")
echo A begun
wait-file $(go_path a)
$rest
print doc
deactivate
SCRIPT
  a_job=$host_job
  wait_for said "$name-a" 'A begun'
  host_bg "$name-b" <<SCRIPT
$start
doc
wait-file $(go_path b)
$switch
echo B switched
deactivate
SCRIPT
  b_job=$host_job
  fails=$(failed_calls)
  [ "$how" = stop ] && find_server && kill -STOP "$server_unix"
  go b
  wait_for said "$name-b" 'B switched'
  if [ "$how" = stop ]; then
    check "$name: the server was down and B's key went in-process" test "$(failed_calls)" -gt "$fails"
    kill -CONT "$server_unix"
    # The text service tries the server again a second after a failed call.
    sleep 1.5
  fi
  go a
  wait_for dead "$a_job"
  wait_for dead "$b_job"
  case_end
  check "$name: A's word as typed, then the next in B's choice" equals "$(last_doc "$name-a")" "$wanted"
}
for how in none stop; do
  elsewhere_case "scheme-$how" "$how" pinyin nihao "$(ctrl_shift p)" "$(keys _wqvb_)" \
    'doc: "你好你好" selection=4,4 composition=none'
  elsewhere_case "mode-$how" "$how" wubi wq 'press shift' "$(keys vb_)
type hi" 'doc: "你好 hi" selection=5,5 composition=none'
done

# ---- a toggle while a choice made elsewhere waits for the word ----
# A begins a Pinyin word; B, typing in-process beside the same home,
# switches to Wubi; A's button shows Wubi, the user's choice. A's own TOGGLE
# flips what the button shows, back to Pinyin, which A's word is typed in:
# the word goes on, and so does the next one.
toggle_case() {
  local name=$1 toggle=$2 a_job b_job
  user_start '{"inputScheme":"pinyin"}'
  host_bg "$name-a" <<SCRIPT
$start
doc
$(keys nihao)
echo A begun
wait-file $(go_path a)
langbar tooltip
$toggle
langbar tooltip
$(keys _ni_)
print doc
deactivate
SCRIPT
  a_job=$host_job
  wait_for said "$name-a" 'A begun'
  host_bg "$name-b" TARNIX_NO_SERVER=1 <<SCRIPT
$start
doc
$(ctrl_shift p)
echo B switched
deactivate
SCRIPT
  b_job=$host_job
  wait_for said "$name-b" 'B switched'
  go a
  wait_for dead "$a_job"
  wait_for dead "$b_job"
  case_end
  check "$name: A's button showed B's choice, then its own" equals \
    "$(sed -n 's/^langbar tooltip: S_OK "Tarnix输入法：\(中文 · [^（]*\)（.*$/\1/p' "$work/$name-a.out" | tr '\n' '|')" \
    '中文 · 五笔|中文 · 拼音|'
  check "$name: the word went on, and the next in Pinyin" equals "$(last_doc "$name-a")" \
    'doc: "你好你" selection=3,3 composition=none'
}
toggle_case toggle-key "$(ctrl_shift p)"
toggle_case toggle-menu 'langbar select 9'

# ---- a settings.json that cannot be read ----
# Pinyin with traditional output; the file cut short (a save cut short, an
# editor mid-write): the server says why, once, and the settings in effect
# stay. The user's next switch is saved, the cut file kept aside.
user_start '{"inputScheme":"pinyin","traditionalOutput":true}'
host_bg cut <<SCRIPT
$start
doc
$(keys ni_)
echo typed
wait-file $(go_path cut)
$(keys ni_)
$(ctrl_shift e)
print doc
deactivate
SCRIPT
job=$host_job
wait_for said cut typed
printf '{"inputScheme":"pinyin",' > "$data/settings.json"
unreadable() { has "$server_log" '] settings.json is not JSON ('; }
wait_for unreadable
check "a cut settings.json is logged with its reason" unreadable
go cut
wait_for dead "$job"
gloss_saved() { grep -q '"showGloss": true' "$data/settings.json" 2>/dev/null; }
wait_for gloss_saved
check "the next switch is saved" gloss_saved
check "beside the cut file, kept" equals "$(cat "$data/settings.json.bad" 2>/dev/null)" '{"inputScheme":"pinyin",'
check "what the file held before stays in it" grep -q '"traditionalOutput": true' "$data/settings.json"
case_end
check "the settings in effect stay: Pinyin, traditional" equals "$(last_doc cut)" 'doc: "你你" selection=2,2 composition=none'
check "the reason is told once" equals "$(lines "$server_log" '] settings.json is not JSON (')" 1

# ---- a key's switch, then trouble, and settings.json rewritten ----
# Traditional output switched on by Ctrl+Shift+F; the server stopped, killed,
# or killed and started again by the text service at the next key; the
# settings program saves another setting meanwhile (the file still says
# simplified). A types l and Space while the server is down, and again once
# it is back; then B, another application.
key_case() {
  local name=$1 how=$2 job fails spawns
  user_start ''
  host_bg "$name" <<SCRIPT
$start
doc
$l_space
$(ctrl_shift f)
echo switched
wait-file $(go_path 1)
$l_space
echo typed 1
wait-file $(go_path 2)
$l_space
print doc
deactivate
SCRIPT
  job=$host_job
  wait_for said "$name" switched
  fails=$(failed_calls)
  spawns=$(lines "$log" 'started tarnix-server (pid ')
  case $how in
    stop) find_server && kill -STOP "$server_unix" ;;
    kill | restart) kill_server ;;
  esac
  write_settings '{"candidatesPerPage":6,"traditionalOutput":false}'
  go 1
  wait_for said "$name" 'typed 1'
  case $how in
    stop | kill)
      check "$name: the server was down and a key went in-process" test "$(failed_calls)" -gt "$fails"
      [ "$how" = stop ] && kill -CONT "$server_unix"
      [ "$how" = kill ] && server_up
      sleep 1.5
      ;;
    restart)
      check "$name: a key went in-process" test "$(failed_calls)" -gt "$fails"
      # The next key comes after the text service's back-off: it starts a
      # server.
      sleep 1.5
      ;;
  esac
  go 2
  wait_for dead "$job"
  [ "$how" = restart ] && check "$name: the text service started a server again" \
    test "$(lines "$log" 'started tarnix-server (pid ')" -gt "${spawns:-0}"
  type_l "$name-b"
  file_follows() { grep -q '"traditionalOutput": true' "$data/settings.json" 2>/dev/null; }
  wait_for file_follows
  check "$name: settings.json is brought back to the key's choice" file_follows
  case_end
  check "$name: the key's choice holds in A" equals "$(last_doc "$name")" \
    'doc: "国國國" selection=3,3 composition=none'
  check "$name: and in B" equals "$(last_doc "$name-b")" 'doc: "國" selection=1,1 composition=none'
}
key_case key-stop stop
key_case key-kill kill
key_case key-restart restart

# ---- a switch just before the server quits ----
# Ctrl+Shift+F, the application ends and the server is asked to quit at
# once (as at a logoff or an update): the file holds the switch, and the
# next logon (a new server, no process left of the last) types in it.
user_start ''
host quit-a <<SCRIPT
$start
doc
$(ctrl_shift f)
deactivate
SCRIPT
server_down
check "a switch just before --quit is in settings.json" grep -q '"traditionalOutput": true' "$data/settings.json"
server_up
type_l quit-next
case_end
check "the next logon types in it" equals "$(last_doc quit-next)" 'doc: "國" selection=1,1 composition=none'

# ---- --quit while settings.json cannot be replaced ----
# Another program holds the file open (an editor, a scanner; on Windows a
# file marked read-only refuses the same way): the quit still saves the
# learned data and ends, telling why the switches could not be saved.
user_start '{"candidatesPerPage":6}'
host pinned-a <<SCRIPT
$start
doc
$(ctrl_shift f)
$l_space
deactivate
SCRIPT
host_bg holder <<SCRIPT
hold-file $(win "$data/settings.json")
wait-file $(go_path released)
SCRIPT
holder=$host_job
wait_for said holder 'hold-file: held'
quits=$(lines "$server_log" '] quit (asked by pid [0-9]*)$')
quit_code=0
"$run" "$envrun" "${env_args[@]}" -- "$server" --quit > "$work/quit.out" 2>&1 || quit_code=$?
check "--quit ends with 0" equals "$quit_code" 0
wait_for no_server
check "the server ended" no_server
check "telling why the settings were not saved" has "$server_log" '): the settings could not be saved: '
check "after saving the learned data" test "$(lines "$server_log" '] quit (asked by pid [0-9]*)$')" -gt "$quits"
check "the held file is left as it was" equals "$(cat "$data/settings.json")" '{"candidatesPerPage":6}'
go released
wait_for dead "$holder"
server_job=
case_end

apps_finish
