#!/usr/bin/env bash
# The mode and the open code stay with the document, under Wine: tools/tsfhost
# hosts drive the real tarnix.dll against a real tarnix-server.exe on the
# built models.
#   - The Chinese/English mode follows the user across a server stopped at a
#     Shift tap and resumed (both ways), and across a server killed while in
#     English and started again by the text service; the badge shows the mode
#     the next key is typed in.
#   - A focus change, losing the keyboard, or deactivation in the middle of a
#     code ends its composition where it stands: the next word starts one of
#     its own, and none is left open.
#   - Two applications: one loses the keyboard mid-code while the other
#     types; and, without any focus event, the other's key ends the code the
#     first still shows. Nothing typed is lost, no composition is left open.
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
  fails=$(lines "$log" '] server call failed: ')
  wait_for said "$name" 'typed before the stop'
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
# (another application came to the front), and deactivation.
server_up
host_bg leave <<SCRIPT
$start
doc
press w
press q
focus none
focus doc
$word
print doc
press w
press q
keyboard lost
keyboard back
$word
print doc
press w
press q
deactivate
activate
$word
print doc
deactivate
SCRIPT
wait_for dead "$host_job"
server_down
# (The first doc line is the `doc` command's own.)
check "a focus change mid-code: the old code stays as text, the word after it" \
  equals "$(grep '^doc: ' "$work/leave.out" | sed -n 2p)" 'doc: "wq你好" selection=4,4 composition=none'
check "losing the keyboard mid-code: the same" \
  equals "$(grep '^doc: ' "$work/leave.out" | sed -n 3p)" 'doc: "wq你好wq你好" selection=8,8 composition=none'
check "deactivation mid-code: the same" \
  equals "$(grep '^doc: ' "$work/leave.out" | sed -n 4p)" 'doc: "wq你好wq你好wq你好" selection=12,12 composition=none'
check "no composition was refused for one left open" lacks "$work/leave.out" 'composition refused'

# ---- two applications ----
# A types w q and keeps its composition; B types; A types again. With the
# focus events of a desktop (A loses the keyboard, gets it back) and without
# any (the server ends A's code at B's key: A's document learns it at its
# next key). B's key is a whole word, or one letter left open. A word after
# the old code's letters, now plain text before the caret, is spaced from
# them as after any Latin text.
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
press space' 'doc: "wq 好" selection=4,4 composition=none' 'doc: "你好" selection=2,2 composition=none'
  two_apps "letter-$n" '' 'press a' 'press space' \
    'doc: "wq " selection=3,3 composition=none' 'doc: "a" selection=1,1 composition=0,1 "a"'
  server_down
done
check "A's text service ended the compositions the server let go of" \
  has "$log" '] the engine no longer holds the code of this document'
check "the server closed A's connection once B's key dropped its code" \
  has "$server_log" '] closed the idle connection of pid '

apps_finish
