#!/usr/bin/env bash
# The one typing state that every application shares in the server, under
# Wine: tools/tsfhost hosts drive the real tarnix.dll against one real
# tarnix-server.exe on the built models.
#   - Another application deactivating in the background (sent to the
#     background first, or still holding a focus document) does not end the
#     code being typed here; a key typed in it once it really has the focus
#     starts from an empty code. Each case runs a few times, each on a fresh
#     server: the fault it guards against did not show every time.
#   - The server stopped (SIGSTOP) in the middle of a code, then resumed: the
#     text service types on in-process, and back on the server the next words
#     come out as typed.
#   - A typing application at a client limit of 2, while three programs
#     connect, ask a question and leave in a loop: the document holds exactly
#     what was typed, and every key was answered by the server.
# Only the order of what happened is checked; every wait has a hang guard.
# usage: wine_shared_state.sh BUILD_DIR MODELS_DIR
set -u
source "$(dirname "$0")/../../testing/wine_checks.sh"
under_xvfb "$@"
build=$(cd "$1" && pwd)
models=$2
source "$(dirname "$0")/tsf_wine.sh"
tsf_start shared wine-shared
source "$(dirname "$0")/tsf_apps.sh"
# Every key's timing line names the engine that answered it.
printf '{"verbosePerfLog":true}' > "$data/settings.json"

# ---- another application deactivates in the background ----
# B was activated first and stays idle (sent to the background with `focus
# none`, or keeping its focus document as a second window thread can); A
# types w q, B deactivates, A types v b Space. Then A leaves a code open and
# B, activated again, really gets the focus and types a Space.
background_case() {  # variant (away|holding), run number
  local variant=$1 n=$2 name="deact-$1-$2" away=''
  [ "$variant" = away ] && away='focus none'
  rm -f "$work"/go-*
  server_up
  host_bg "$name-b" <<SCRIPT
$start
$away
echo B ready
wait-file $(go_path b-deactivate)
deactivate
echo B deactivated
wait-file $(go_path b-focus)
activate
focus doc
doc
press a
press space
print doc
deactivate
SCRIPT
  local b_job=$host_job
  wait_for said "$name-b" 'B ready'
  host_bg "$name-a" <<SCRIPT
$start
doc
press w
press q
echo A typed w q
wait-file $(go_path a-word)
press v
press b
press space
print doc
press w
press q
echo A left w q open
wait-file $(go_path a-end)
deactivate
SCRIPT
  local a_job=$host_job
  wait_for said "$name-a" 'A typed w q'
  go b-deactivate
  wait_for said "$name-b" 'B deactivated'
  go a-word
  wait_for said "$name-a" 'A left w q open'
  go b-focus
  wait_for dead "$b_job"
  go a-end
  wait_for dead "$a_job"
  server_down
  check "$variant, run $n: B's deactivation leaves A's code: w q v b Space give 你好" \
    grep -qx 'doc: "你好" selection=2,2 composition=none' "$work/$name-a.out"
  check "$variant, run $n: B, once it has the focus, starts from an empty code: a Space gives 工" \
    equals "$(last_doc "$name-b")" 'doc: "工" selection=1,1 composition=none'
}
for n in 1 2 3; do
  background_case away "$n"
  background_case holding "$n"
done
check "no key of the background cases was answered in-process" lacks "$log" '(in-process)'
check "no call of them failed" lacks "$log" 'server call failed'

# ---- the server stops in the middle of a code ----
# A types w q through the server, which is then stopped: v times out and the
# code goes on in-process (w q typed again there), committed by Space. The
# server resumes and handles late what it had read; two seconds later A is
# back on the server and types two more words.
rm -f "$work"/go-*
: > "$log"
server_up
host_bg stall <<SCRIPT
$start
doc
press w
press q
echo typed w q
wait-file $(go_path stopped)
press v
press b
press space
print doc
echo typed the word
wait-file $(go_path resumed)
press w
press q
press v
press b
press space
press a
press space
print doc
deactivate
SCRIPT
stall_job=$host_job
wait_for said stall 'typed w q'
check "stopped server: its process is known" test -n "$server_unix"
kill -STOP "$server_unix"
go stopped
wait_for said stall 'typed the word'
# Stopped for about 3 s in all, past the client's deadline of a request.
sleep 2
kill -CONT "$server_unix"
sleep 2
go resumed
wait_for dead "$stall_job"
server_down
check "stopped server: the word typed meanwhile is 你好" \
  grep -qx 'doc: "你好" selection=2,2 composition=none' "$work/stall.out"
check "stopped server: the code went on in-process" has "$log" '] server call failed: '
check "resumed server: the client is back on it" has "$log" '] server reachable again'
check "resumed server: the next words come out as typed" \
  equals "$(last_doc stall)" 'doc: "你好你好工" selection=5,5 composition=none'
check "resumed server: the last words were answered by the server" \
  test "$(sed -n '/server reachable again/,$p' "$log" | grep -c '] perf: key #[0-9]* .* (server)')" -ge 5

# ---- churn at the client limit ----
# Limit 2: the typing application and one more. Three programs connect, ask
# Wants and leave, over and over, while the application types 100 words; the
# whole document is compared.
rm -f "$work"/go-*
: > "$log"
: > "$server_log"
server_up TARNIX_TEST_CLIENT_LIMIT=2
word='press w
press q
press v
press b
press space'
host_bg churn <<SCRIPT
$start
doc
$word
echo typed the first word
wait-file $(go_path churning)
$(for _ in $(seq 100); do echo "$word"; done)
print doc
deactivate
SCRIPT
churn_job=$host_job
wait_for said churn 'typed the first word'
app=$(grep -o '\[[0-9]* tsfhost.exe\] activated' "$log" | grep -o '[0-9]*' | head -1)
churners=()
for c in 1 2 3; do
  (
    while [ ! -e "$work/go-done" ]; do
      echo '{"Wants":{"ev":"Blur","now":1700000000.0}}' |
        "$run" "$envrun" "${env_args[@]}" -- "$pipe" --wait "$hang_guard" --churn 200 >> "$work/churn-$c.out" 2>&1
    done
  ) &
  churners+=($!)
  background+=($!)
done
# The application goes on at once: a pause of 10 s would make its place
# anyone's.
go churning
wait_for dead "$churn_job"
go done
for c in "${churners[@]}"; do wait_for dead "$c"; done
server_down
words=$(printf '你好%.0s' $(seq 101))
check "churn: the document holds exactly the 101 words typed" \
  equals "$(last_doc churn)" "doc: \"$words\" selection=202,202 composition=none"
# The server's and the text service's lines hold the same clock: the
# newcomers that were turned away or made room while the application typed.
during_typing() {
  local from to
  from=$(grep '] perf: key #' "$log" | head -1 | cut -d' ' -f1)
  to=$(grep '] perf: key #' "$log" | tail -1 | cut -d' ' -f1)
  grep '] client limit (2) reached: ' "$server_log" |
    awk -v a="${from:-0}" -v b="${to:-0}" '$1 >= a && $1 <= b { n++ } END { print n + 0 }'
}
churn_met=$(during_typing)
check "churn: newcomers came past the limit while the application typed" test "$churn_met" -ge 50
# Without the application's process id the look for its closing finds nothing.
never_closed() {
  [ -n "$app" ] || { echo "  the application's process id is unknown: no activation line in tip.log"; return 1; }
  lacks "$server_log" "] client limit (2) reached: closed pid $app,"
}
check "churn: the typing application was never closed to make room" never_closed
check "churn: no call of the application failed" lacks "$log" 'server call failed'
check "churn: no key was answered in-process" lacks "$log" '(in-process)'
# The first key comes before the first answer turned the timing lines on.
server_keys() {
  local all server
  all=$(lines "$log" '] perf: key #') server=$(lines "$log" '] perf: key #[0-9]* .* (server)')
  [ "$all" -ge 504 ] && [ "$server" -eq "$all" ] || { echo "  $server of $all keys by the server"; return 1; }
}
check "churn: every key after the first was answered by the server" server_keys
echo "churn: $(lines "$server_log" '] client limit (2) reached: closed pid') connections closed to make room," \
  "$(lines "$server_log" '] client limit (2) reached: every connection') newcomers turned away" \
  "($churn_met while the application typed)," \
  "$(cat "$work"/churn-*.out | awk '/^churn: /{n += $2} END {print n + 0}') connections of the three programs"

apps_finish
