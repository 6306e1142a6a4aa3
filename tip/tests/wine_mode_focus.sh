#!/usr/bin/env bash
# The mode and the open code stay with the document, under Wine: tools/tsfhost
# hosts drive the real tarnix.dll against a real tarnix-server.exe on the
# built models.
#   - The Chinese/English mode follows the user across a server stopped at a
#     Shift tap and resumed (both ways), and across a server killed while in
#     English and started again by the text service; the badge shows the mode
#     the next key is typed in.
#   - A focus change, losing the keyboard (each sink alone too), or
#     deactivation in the middle of a code ends its composition where it
#     stands: the next word starts one of its own, and none is left open,
#     also when the application refuses, fails, holds or defers the session
#     that ends it.
#   - Two applications: one loses the keyboard mid-code while the other
#     types; and, without any focus event, the other's key ends on the
#     server the code the first still shows, which the first gives back at
#     its next key and goes on with. Nothing typed is lost, no composition
#     is left open.
#   - Pinyin: a code the text service ends itself leaves the letters typed
#     (after the characters chosen), not the syllables it showed; so does a
#     code too long to type again when the server goes away, and the Enter
#     meant for it does not reach the application.
# Each case runs on a fresh server, and a few times: the faults they guard
# against showed on every run. Only the order of what happened is checked;
# every wait has a hang guard.
# usage: wine_mode_focus.sh BUILD_DIR MODELS_DIR
set -u
source "$(dirname "$0")/../../testing/wine_checks.sh"
under_xvfb "$@"
build=$(cd "$1" && pwd)
models=$2
source "$(dirname "$0")/tsf_wine.sh"
tsf_start mode-focus wine-mode-focus
source "$(dirname "$0")/tsf_apps.sh"

word='press w
press q
press v
press b
press space'
# The texts the badge showed since the script's `timer start`, in order.
badges() { sed -n 's/^changes TarnixBadge: //p' "$work/$1.out" | grep -o 'shown "[^"]*"' | tr '\n' ' '; }
langbar() { sed -n 's/^langbar text: S_OK "\(.*\)"$/\1/p' "$work/$1.out" | tail -1; }
stop_server() { kill -STOP "$server_unix"; }
resume_server() { kill -CONT "$server_unix"; }

# ---- the mode across a stopped server ----
# Chinese: a word, then the server stops and a Shift tap (its press times
# out) switches to English in-process; "hello" is typed there. The server
# resumes and two seconds later "world" comes out in English.
# English: the server stops, a Shift tap switches back to Chinese in-process,
# a word is typed there, and another once the server is back.
stopped_case() {  # from (chinese|english), run number
  local from=$1 n=$2 name="stop-$1-$2" first second
  rm -f "$work"/go-*
  server_up
  if [ "$from" = chinese ]; then
    first="$word"
    second='type hello
press space'
  else
    first='press shift
type hello
press space'
    second="$word"
  fi
  host_bg "$name" <<SCRIPT
$start
doc
$first
wait-window TarnixBadge hidden
echo typed before the stop
wait-file $(go_path stopped)
timer start
press shift
$second
print doc
echo typed while stopped
wait-file $(go_path resumed)
$(if [ "$from" = chinese ]; then printf 'type world\npress space'; else echo "$word"; fi)
print doc
changes TarnixBadge
langbar text
deactivate
SCRIPT
  local job=$host_job fails
  wait_for said "$name" 'typed before the stop'
  # From the case's own start: a failure of an earlier moment says nothing
  # of this stop.
  fails=$(lines "$log" '] server call failed: ')
  check "from $from, run $n: the server's process is known" test -n "$server_unix"
  stop_server
  go stopped
  wait_for said "$name" 'typed while stopped'
  resume_server
  sleep 2
  go resumed
  wait_for dead "$job"
  server_down
  check "from $from, run $n: the stop was met: a key went in-process" \
    test "$(lines "$log" '] server call failed: ')" -gt "$fails"
  if [ "$from" = chinese ]; then
    check "from Chinese, run $n: the tap while stopped switched to English, and it stays English on the server" \
      equals "$(last_doc "$name")" 'doc: "你好 hello world " selection=15,15 composition=none'
    check "from Chinese, run $n: the badge showed 英 once, and the button says 英" \
      equals "$(badges "$name")|$(langbar "$name")" 'shown "英" |英'
  else
    check "from English, run $n: the tap while stopped switched to Chinese, and it stays Chinese on the server" \
      equals "$(last_doc "$name")" 'doc: "hello 你好你好" selection=10,10 composition=none'
    check "from English, run $n: the badge showed 中 once, and the button says 中" \
      equals "$(badges "$name")|$(langbar "$name")" 'shown "中" |中'
  fi
}

# English, then the server is killed: "world" is typed in-process, in
# English; the server the text service starts again is brought to English
# before "test".
killed_case() {  # run number
  local n=$1 name="killed-$1"
  rm -f "$work"/go-*
  server_up
  local spawns
  spawns=$(lines "$log" 'started tarnix-server (pid ')
  host_bg "$name" <<SCRIPT
$start
doc
press shift
type hello
press space
echo in English
wait-file $(go_path killed)
type world
press space
sleep 1500
type test
press space
print doc
langbar text
deactivate
SCRIPT
  local job=$host_job
  wait_for said "$name" 'in English'
  check "killed in English, run $n: the server's process is known" test -n "$server_unix"
  kill -KILL "$server_unix"
  wait_for dead "$server_unix"
  server_unix=
  go killed
  wait_for dead "$job"
  server_down
  check "killed in English, run $n: the text service started a server again" \
    test "$(lines "$log" 'started tarnix-server (pid ')" -gt "${spawns:-0}"
  check "killed in English, run $n: typed in English in-process and on the new server" \
    equals "$(last_doc "$name")|$(langbar "$name")" 'doc: "hello world test " selection=17,17 composition=none|英'
}

for n in 1 2 3; do
  stopped_case chinese "$n"
  stopped_case english "$n"
done
for n in 1 2; do killed_case "$n"; done

# ---- a focus change in the middle of a code ----
# The code's text stays where it was, as plain text; the next word starts a
# composition of its own after it. Through the document focus, the keyboard
# (another application came to the front: both sinks the framework tells,
# then each alone), and deactivation. The application grants the session
# that ends the composition at once, later, at its leisure, refuses it or
# fails it: until a session has ended it the composition stays the text
# service's, which ends it at the next key. Each case starts on an empty
# document; its document after the word is printed after `echo CASE`.
away_focus='focus none
focus doc'
away_keyboard='keyboard lost
keyboard back'
away_thread='keyboard lost thread
keyboard back thread'
away_key='keyboard lost key
keyboard back key'
away_deactivation='deactivate
activate'
# leave_case MODE WAY: the keys of one case. The code is typed with sessions
# granted at once, then MODE answers the ending session; `held` and
# `deferred` hold or defer every session of the case.
leave_case() {
  local mode=$1 way=$2 away="away_$2"
  echo "doc"
  echo "edit"
  case $mode in
    held | deferred) echo "session $mode" ;;
  esac
  echo "press w"
  echo "press q"
  case $mode in
    refused | failing) echo "session $mode" ;;
  esac
  echo "${!away}"
  case $mode in
    refused | failing) echo "session sync" ;;
  esac
  echo "$word"
  case $mode in
    held | deferred) printf 'flush\nsession sync\n' ;;
  esac
  echo "echo case $mode $way"
  echo "print doc"
}
# The document after each case, by mode and way. The old letters stay plain
# text before the word. Where the text-edit sink hears the session that ends
# them after the processor's Blur (at the word's first key, or deferred past
# a lost keyboard), the processor learns of the letters before the caret and
# spaces the word from them as after any Latin text.
leave_expected() {
  case "$1 $2" in
    "refused deactivation" | "failing deactivation" | "deferred focus" | "deferred deactivation" | sync\ * | held\ *)
      echo 'doc: "wq你好" selection=4,4 composition=none' ;;
    *) echo 'doc: "wq 你好" selection=5,5 composition=none' ;;
  esac
}
leave_ways() {
  case $1 in
    sync) echo focus keyboard thread key deactivation ;;
    *) echo focus keyboard deactivation ;;
  esac
}
server_up
for mode in sync refused failing held deferred; do
  host_bg "leave-$mode" < <(
    echo "$start"
    for way in $(leave_ways "$mode"); do leave_case "$mode" "$way"; done
    echo deactivate
  )
  wait_for dead "$host_job"
  for way in $(leave_ways "$mode"); do
    check "mid-code, $way, ending session $mode: the old code stays as text, the word after it" \
      equals "$(sed -n "/^case $mode $way\$/,\$p" "$work/leave-$mode.out" | grep -m1 '^doc: ')" \
      "$(leave_expected "$mode" "$way")"
  done
  check "mid-code, ending session $mode: no composition was refused for one left open" \
    lacks "$work/leave-$mode.out" 'composition refused'
done
server_down

# ---- two applications ----
# A types w q and keeps its composition; B types; A types again. With the
# focus events of a desktop (A loses the keyboard, gets it back: the code
# ends in place) and without any (the server drops A's code at B's key and
# closes A's connection: A's text service gives the code back at its next
# key, which goes on with it). B's key is a whole word, or one letter left
# open.
two_apps() {  # name, A's events after w q (or none), B's keys, A's keys, A's document, B's document
  local name=$1 away=$2 b_keys=$3 a_keys=$4
  rm -f "$work"/go-*
  host_bg "$name-b" <<SCRIPT
$start
doc
echo B ready
wait-file $(go_path b)
$b_keys
print doc
echo B typed
wait-file $(go_path b-end)
deactivate
SCRIPT
  local b_job=$host_job
  wait_for said "$name-b" 'B ready'
  host_bg "$name-a" <<SCRIPT
$start
doc
press w
press q
$away
echo A typed w q
wait-file $(go_path a)
$([ -n "$away" ] && echo 'keyboard back')
$a_keys
print doc
deactivate
SCRIPT
  local a_job=$host_job
  wait_for said "$name-a" 'A typed w q'
  go b
  wait_for said "$name-b" 'B typed'
  go a
  wait_for dead "$a_job"
  go b-end
  wait_for dead "$b_job"
  check "$name: A's document" equals "$(last_doc "$name-a")" "$5"
  check "$name: B's document" equals "$(grep '^doc: ' "$work/$name-b.out" | tail -1)" "$6"
  check "$name: A had no composition refused" lacks "$work/$name-a.out" 'composition refused'
}
for n in 1 2 3; do
  server_up
  two_apps "keyboard-$n" 'keyboard lost' "$word" "$word" \
    'doc: "wq你好" selection=4,4 composition=none' 'doc: "你好" selection=2,2 composition=none'
  two_apps "word-$n" '' "$word" 'press v
press b
press space' 'doc: "你好" selection=2,2 composition=none' 'doc: "你好" selection=2,2 composition=none'
  two_apps "letter-$n" '' 'press a' 'press space' \
    'doc: "你" selection=1,1 composition=none' 'doc: "a" selection=1,1 composition=0,1 "a"'
  server_down
done
check "A's text service gave the server back the code it had dropped" \
  has "$log" '] the open code goes to the server (2 keys typed again)'
check "the server closed A's connection once B's key dropped its code" \
  has "$server_log" '] closed the idle connection of pid '

# ---- Pinyin: what the user typed stays ----
# Where the text service ends a code itself, the document keeps the letters
# typed, not the syllables the composition showed them in ("ni'hao'shi'jie"),
# after any characters already chosen; the user's own apostrophes stay.
# Where the application ends the composition, what it keeps is its own.
echo '{"inputScheme":"pinyin"}' > "$data/settings.json"
server_up
pinyin_case() {  # name, keys, way away
  printf 'doc\nedit\n%s\n%s\necho case %s\nprint doc\n' "$2" "$3" "$1"
}
host_bg pinyin < <(
  echo "$start"
  pinyin_case focus 'type nihaoshijie' "$away_focus"
  pinyin_case keyboard 'type nihaoshijie' "$away_keyboard"
  pinyin_case deactivation 'type nihaoshijie' "$away_deactivation"
  pinyin_case pick 'type nihaoshijie
press 2' "$away_focus"
  pinyin_case apostrophe "type xi'anshi" "$away_focus"
  pinyin_case refused 'type nihaoshijie
session refused' "$away_focus
session sync
type wo
press space"
  pinyin_case terminated 'type nihao' terminate
  echo deactivate
)
wait_for dead "$host_job"
pinyin_doc() { sed -n "/^case $1\$/,\$p" "$work/pinyin.out" | grep -m1 '^doc: '; }
for way in focus keyboard deactivation; do
  check "Pinyin mid-code, $way: the letters typed stay" \
    equals "$(pinyin_doc "$way")" 'doc: "nihaoshijie" selection=11,11 composition=none'
done
check "Pinyin, 你好 chosen, then a focus change: the characters chosen and the letters typed" \
  equals "$(pinyin_doc pick)" 'doc: "你好shijie" selection=8,8 composition=none'
check "Pinyin, the user's own apostrophe: it stays" \
  equals "$(pinyin_doc apostrophe)" "doc: \"xi'anshi\" selection=8,8 composition=none"
check "Pinyin, the ending session refused: the letters typed, written at the next key" \
  equals "$(pinyin_doc refused)" 'doc: "nihaoshijie 我" selection=13,13 composition=none'
check "Pinyin, the application ends the composition: it keeps what it showed" \
  equals "$(pinyin_doc terminated)" "doc: \"ni'hao\" selection=6,6 composition=none"

# ---- a code the engine let go of, too long to type again ----
# More than 256 keys of one open Pinyin code (the code keeps 80 letters and
# drops the rest), then the server goes away: the text service types in-process
# and ends the composition the new processor knows nothing of, keeping the
# letters typed. The Enter meant for it does not reach the application (where
# it could send a message typed halfway); the next letter starts a code of its
# own.
long=$(printf 'nihao%.0s' $(seq 52))
host_bg long <<SCRIPT
$start
doc
type $long
echo typed
wait-file $(go_path killed)
press enter
print doc
press w
print doc
deactivate
SCRIPT
wait_for said long typed
check "a long code: the server's process is known" test -n "$server_unix"
lost=$(lines "$log" '] the engine no longer holds the code of this document')
kill -KILL "$server_unix"
wait_for dead "$server_unix"
server_unix=
go killed
wait_for dead "$host_job"
server_down
check "a long code the server took along: the engine let go of it" \
  test "$(lines "$log" '] the engine no longer holds the code of this document')" -gt "$lost"
check "a long code the server took along: the Enter meant for it is eaten" \
  has "$work/long.out" '^key down 0x0D: test=eaten key=eaten '
check "a long code the server took along: its letters as typed stay, the next letter composes after them" \
  equals "$(grep '^doc: ' "$work/long.out" | tail -2 | tr '\n' '|')" \
  "doc: \"$(printf 'nihao%.0s' $(seq 16))\" selection=80,80 composition=none|doc: \"$(printf 'nihao%.0s' $(seq 16))w\" selection=81,81 composition=80,81 \"w\"|"

apps_finish
