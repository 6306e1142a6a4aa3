#!/usr/bin/env bash
# The user's switches and open code outlive the server, under Wine:
# tools/tsfhost hosts drive the real tarnix.dll against real
# tarnix-server.exe processes on the built models.
#   - Each switch a key flips (the scheme, traditional output, Chinese
#     punctuation, full width) made before, during and after a stopped or a
#     killed server: every word comes out as it does with the same keys and
#     no server trouble at all.
#   - The mode chosen in another application holds after a restart, whichever
#     application types first after it, and after a restart through --quit.
#   - A code open when a new server starts beside the application (as an
#     update starts one) is given to it: Enter, Space and a digit act on the
#     code and never reach the application.
#   - A Shift tap as the first key after the server comes back switches.
# Only the order of what happened is checked; every wait has a hang guard.
# usage: wine_switches.sh BUILD_DIR MODELS_DIR
set -u
source "$(dirname "$0")/../../testing/wine_checks.sh"
under_xvfb "$@"
build=$(cd "$1" && pwd)
models=$2
source "$(dirname "$0")/tsf_wine.sh"
tsf_start switches wine-switches
source "$(dirname "$0")/tsf_apps.sh"

# ---- each switch before, during and after a stopped or killed server ----
# switch_case NAME DISRUPTION KEY WORD: one application flips the switch
# (KEY) on the server, types WORD while the server is down (stopped, or
# killed), and again once it is back (resumed, or a new one started beside);
# flips it back while the server is down and types WORD there and after;
# and types WORD while it is down, then flips it on the server that came
# back and types WORD. DISRUPTION "none" types the same keys with the
# server up throughout.
switch_case() {
  local name=$1 how=$2 key=$3 word=$4 job phase fails
  case_start
  host_bg "$name" < <(
    printf '%s\ndoc\n%s\necho typed 0\n' "$start" "$key"
    for step in 1 2 3 4 5 6; do
      echo "wait-file $(go_path $step)"
      # Flipped back while the server is down, and on again once it is back.
      case $step in 3 | 6) echo "$key" ;; esac
      printf '%s\necho typed %s\n' "$word" "$step"
    done
    printf 'print doc\ndeactivate\n'
  )
  job=$host_job
  for phase in 1 3 5; do
    wait_for said "$name" "typed $((phase - 1))"
    fails=$(failed_calls)
    case $how in
      stop) find_server && kill -STOP "$server_unix" ;;
      kill) kill_server ;;
    esac
    go "$phase"
    wait_for said "$name" "typed $phase"
    if [ "$how" != none ]; then
      check "$name, phase $phase: the server was down and a key went in-process" \
        test "$(failed_calls)" -gt "$fails"
    fi
    case $how in
      stop) kill -CONT "$server_unix" ;;
      kill) server_up ;;
    esac
    # The text service tries the server again a second after a failed call.
    [ "$how" = none ] || sleep 1.5
    go $((phase + 1))
  done
  wait_for dead "$job"
  case_end
}

# switch_cases NAME KEY WORD WANTED: the three runs of a switch; each
# document must be WANTED (the same keys with no server trouble give it).
switch_cases() {
  local name=$1 key=$2 word=$3 wanted=$4 how
  for how in none stop kill; do
    switch_case "$name-$how" "$how" "$key" "$word"
    check "$name, server $how: every word as the user chose" equals "$(last_doc "$name-$how")" "$wanted"
  done
}

switch_cases scheme "$(ctrl_shift p)" $'press g\npress space\npress a\npress space' \
  'doc: "该啊该啊一工一工一工该啊" selection=12,12 composition=none'
switch_cases traditional "$(ctrl_shift f)" $'press l\npress space' \
  'doc: "國國国国国國" selection=6,6 composition=none'
# The menu of the language-bar button sends the same key.
switch_case traditional-menu stop 'langbar select 10' $'press l\npress space'
check "traditional from the menu, server stop: every word as the user chose" \
  equals "$(last_doc traditional-menu)" 'doc: "國國国国国國" selection=6,6 composition=none'
switch_cases punctuation $'key down lctrl\npress period\nkey up lctrl' 'press period' \
  'doc: "..。。。." selection=6,6 composition=none'
switch_cases width $'key down lshift\npress space\nkey up lshift' 'type =' \
  'doc: "＝＝===＝" selection=6,6 composition=none'

# ---- the mode chosen in another application, then a restart ----
# A types Chinese; in B the user taps Shift and types English; the server
# ends (killed, or asked to quit); then B types on and A types, in either
# order, with or without a server up in between, and B types once more:
# both type English throughout.
mode_case() {  # name, how the server ends (kill|quit), who types first (a|b), a new server started beside (yes|no)
  local name=$1 how=$2 first=$3 beside=$4 a_job b_job
  case_start
  host_bg "$name-a" <<SCRIPT
$start
doc
$wqvb
echo A typed
wait-file $(go_path a)
keyboard lost
keyboard back
langbar text
type hello
press space
print doc
echo A done
sleep 1500
keyboard lost
keyboard back
echo A back
wait-file $(go_path a-end)
deactivate
SCRIPT
  a_job=$host_job
  wait_for said "$name-a" 'A typed'
  host_bg "$name-b" <<SCRIPT
$start
doc
press shift
type hi x
echo B typed
wait-file $(go_path b)
type z
press space
print doc
echo B done
sleep 1500
keyboard lost
keyboard back
echo B back
wait-file $(go_path b-again)
type z
press space
print doc
echo B again
wait-file $(go_path b-end)
deactivate
SCRIPT
  b_job=$host_job
  wait_for said "$name-b" 'B typed'
  if [ "$how" = kill ]; then kill_server; else server_down; fi
  [ "$beside" = yes ] && server_up
  # Each types, then comes back to the server a little later (a focus
  # change past the text service's back-off); B types once more at the end.
  if [ "$first" = a ]; then
    go a
    wait_for said "$name-a" 'A back'
    go b
    wait_for said "$name-b" 'B back'
  else
    go b
    wait_for said "$name-b" 'B back'
    go a
    wait_for said "$name-a" 'A back'
  fi
  go b-again
  wait_for said "$name-b" 'B again'
  go a-end
  go b-end
  wait_for dead "$a_job"
  wait_for dead "$b_job"
  case_end
  check "$name: A's button shows English once A is in front again" said "$name-a" 'langbar text: S_OK "英"'
  check "$name: A types English, as chosen in B" equals "$(last_doc "$name-a")" \
    'doc: "你好hello " selection=8,8 composition=none'
  check "$name: B types English on, also after A came back" equals "$(last_doc "$name-b")" \
    'doc: "hi xz z " selection=8,8 composition=none'
}
mode_case mode-kill-b-first kill b no
mode_case mode-kill-a-first kill a no
mode_case mode-quit-beside quit a yes

# ---- a code open when a new server starts beside ----
# w q typed; the server quits and a new one starts, as an update does; the
# next key (Enter, Space, a digit) acts on the code, as with no restart.
code_case() {  # name, the key, restart (yes|no)
  local name=$1 key=$2 restart=$3 job
  case_start
  host_bg "$name" <<SCRIPT
$start
doc
press w
press q
echo typed w q
wait-file $(go_path restarted)
press $key
print doc
deactivate
SCRIPT
  job=$host_job
  wait_for said "$name" 'typed w q'
  if [ "$restart" = yes ]; then
    server_down
    server_up
  fi
  go restarted
  wait_for dead "$job"
  case_end
}
for key in enter space 2; do
  code_case "code-$key-same" "$key" no
  code_case "code-$key-new" "$key" yes
  check "a new server beside mid-code: $key acts on the code" \
    equals "$(last_doc "code-$key-new")" "$(last_doc "code-$key-same")"
  check "a new server beside mid-code: $key does not reach the application" \
    grep -q "^key down $(case $key in enter) echo 0x0D ;; space) echo 0x20 ;; *) echo 0x32 ;; esac): test=eaten" \
    "$work/code-$key-new.out"
done
check "Enter commits the letters" equals "$(last_doc code-enter-same)" 'doc: "wq" selection=2,2 composition=none'
check "Space commits the first candidate" equals "$(last_doc code-space-same)" \
  'doc: "你" selection=1,1 composition=none'
check "the new server had the code given to it" has "$log" '] the open code goes to the server (2 keys typed again)'

# ---- a Shift tap as the first key after the server comes back ----
# Chinese; the server stops; a tap switches to English in-process and "hi"
# is typed; the server comes back; the first key there is a tap back to
# Chinese, then a word.
case_start
host_bg first-tap <<SCRIPT
$start
doc
$wqvb
echo typed in Chinese
wait-file $(go_path stopped)
press shift
type hi
press space
echo typed while stopped
wait-file $(go_path resumed)
press shift
$wqvb
print doc
deactivate
SCRIPT
wait_for said first-tap 'typed in Chinese'
fails=$(failed_calls)
find_server && kill -STOP "$server_unix"
go stopped
wait_for said first-tap 'typed while stopped'
check "first tap: a key went in-process" test "$(failed_calls)" -gt "$fails"
kill -CONT "$server_unix"
sleep 2
go resumed
wait_for dead "$host_job"
case_end
check "a Shift tap as the first key after the server came back switches" \
  equals "$(last_doc first-tap)" 'doc: "你好 hi 你好" selection=8,8 composition=none'

apps_finish
