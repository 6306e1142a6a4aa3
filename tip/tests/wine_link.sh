#!/usr/bin/env bash
# The text service and the server where they meet, under Wine: tools/tsfhost
# drives the real tarnix.dll, which starts the real tarnix-server.exe on the
# built models.
#   - An application activated and left idle for 70 s types through the
#     server: every key's timing line says "(server)", nothing is answered
#     in-process.
#   - With the server's client limit lowered to 2 (test profile), clients past
#     it are served; the connection idle the longest is closed (once its
#     application has not typed for a while); its application connects again
#     at its next key and types on, the code it had begun still open in the
#     server.
#   - A stranger holding the pipe name (a pipe labelled below medium
#     integrity, or one of another account) is refused with its own line in
#     tip.log, gets no byte, and no server is started for it, however long.
# Only the order of what happened is checked; every wait has a hang guard.
# usage: wine_link.sh BUILD_DIR MODELS_DIR
set -u
build=$(cd "$1" && pwd)
models=$2
source "$(dirname "$0")/../../testing/wine_checks.sh"
source "$(dirname "$0")/tsf_wine.sh"
pipe=$build/tools/kovra-pipe/kovra-pipe.exe
fake=$build/tip/tip_fake_server.exe
tsf_need_models
work=$(mktemp -d /tmp/tarnix-tip-link.XXXXXX)
background=()
cleanup() {
  exec 7>&- 8>&- 2>/dev/null
  for p in "${background[@]}"; do alive "$p" && kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# One data folder (and so one pipe name and server) per part: PART/data,
# PART/logs; env_args PART sets the environment of that part's programs.
setup() {
  mkdir -p "$work/$1/data/models" "$work/$1/logs"
  find "$models/" -maxdepth 1 -type f -exec cp {} "$work/$1/data/models/" \;
  # Every key's timing line names the engine that answered it.
  printf '{"verbosePerfLog":true}' > "$work/$1/data/settings.json"
}
env_args() {
  echo "TARNIX_DATA=$(win "$work/$1/data")" "LOCALAPPDATA=$(win "$work/$1/logs")" "KOVRA_CACHE_DIR=$(win "$work/cache")"
}
tip_log() { echo "$work/$1/logs/Tarnix/tip.log"; }
server_log() { echo "$work/$1/logs/Tarnix/server.log"; }
# Runs tsfhost on the script from stdin: host PART NAME [VAR=VALUE...]; its
# output in $work/NAME.out.
host() {
  local part=$1 name=$2; shift 2
  cat > "$work/$name.txt"
  # shellcheck disable=SC2046
  "$run" "$envrun" $(env_args "$part") "$@" -- "$host" --dll "$(win "$dll")" "$(win "$work/$name.txt")" \
    > "$work/$name.out" 2> "$work/$name.err"
}
lines() { grep -c -- "$2" "$1" 2>/dev/null; }
has() { grep -q -- "$2" "$1" 2>/dev/null; }
lacks() { ! grep -q -- "$2" "$1" 2>/dev/null || { grep -- "$2" "$1" | sed 's/^/  /'; return 1; }; }
# The line number of the first line of FILE holding TEXT (0 when none).
line_of() { local n; n=$(grep -n -m1 -- "$2" "$1" 2>/dev/null | cut -d: -f1); echo "${n:-0}"; }
before() { [ "$1" -gt 0 ] && [ "$2" -gt 0 ] && [ "$1" -lt "$2" ] || { echo "  lines $1, $2"; return 1; }; }
at_least() { [ "${1:-0}" -ge "$2" ] || { echo "  $1 < $2"; return 1; }; }

# The packed tables are made once, as a first run of any program would.
setup warm
# shellcheck disable=SC2046
echo '{"Wants":{"ev":"Blur","now":1700000000.0}}' |
  "$run" "$envrun" $(env_args warm) -- "$type" --models "$(win "$work/warm/data/models")" \
    --user "$(win "$work/warm/user")" > /dev/null 2>&1

typing='doc
press w
press q
press v
press b
press space
print doc'

# ---- activated, then idle for 70 s: longer than the server gives a silent connection ----
setup idle
host idle idle <<SCRIPT
load
class-object tarnix IClassFactory
create ITfTextInputProcessorEx
activate
sleep 70000
$typing
deactivate
SCRIPT
log=$(tip_log idle)
check "after 70 s idle, w q v b Space still give 你好" has "$work/idle.out" 'doc: "你好" selection=2,2 composition=none'
check "the DLL started the server at activation" \
  before "$(line_of "$log" '] started tarnix-server (pid')" "$(line_of "$log" '] activated$')"
check "every key after the idle minute is answered by the server" at_least "$(lines "$log" '] perf: key #[0-9]* .* (server)')" 4
check "no key is answered in-process" lacks "$log" '(in-process)'
check "the server was reachable throughout" lacks "$log" 'server unreachable'
check "no call failed" lacks "$log" 'server call failed'
check "the connection stayed open: nothing was connected again" lacks "$log" 'connected again'

# ---- the client limit lowered to 2: newcomers are served, the idlest connection closed ----
setup limit
log=$(tip_log limit) slog=$(server_log limit)
go=$work/limit-go
host limit limit TARNIX_TEST_CLIENT_LIMIT=2 <<SCRIPT &
load
class-object tarnix IClassFactory
create ITfTextInputProcessorEx
activate
doc
press w
press q
echo typed w q
wait-file $(win "$go")
press v
press b
press space
print doc
deactivate
SCRIPT
host_pid=$!
background+=("$host_pid")
check "the application types w q through the server" wait_for has "$work/limit.out" '^typed w q$'
app=$(grep -m1 -o '\[[0-9]* tsfhost.exe\] activated' "$log" | grep -o '[0-9]*' | head -1)
# A key within the last 10 s keeps an application's place (the server's
# kTypingSeatSeconds): it pauses past that, as a user stops typing.
sleep 11
# Two more clients (kovra-pipe, fed through FIFOs) each ask a question and
# stay connected.
mkfifo "$work/b.in" "$work/c.in"
wants='{"Wants":{"ev":"Blur","now":1700000000.0}}'
# shellcheck disable=SC2046
"$run" "$envrun" $(env_args limit) -- "$pipe" < "$work/b.in" > "$work/b.out" 2> "$work/b.err" &
b_pid=$!
background+=("$b_pid")
exec 7> "$work/b.in"
echo "$wants" >&7
check "a second client is served" wait_for has "$work/b.out" '{"Wants":false}'
check "two connections fill the limit: nobody was closed yet" lacks "$slog" 'client limit'
# shellcheck disable=SC2046
"$run" "$envrun" $(env_args limit) -- "$pipe" < "$work/c.in" > "$work/c.out" 2> "$work/c.err" &
c_pid=$!
background+=("$c_pid")
exec 8> "$work/c.in"
echo "$wants" >&8
check "a third client, past the limit, is served" wait_for has "$work/c.out" '{"Wants":false}'
# The application holds the open code: it keeps its place, however long ago
# it typed (closed, its text service would take the code for gone), and the
# second client, idle the longest after it, makes room.
check "the application's process is known" test -n "$app"
check "the second client, not the application holding the code, was closed to make room" \
  bash -c "grep -q '] client limit (2) reached: closed pid [0-9]*, idle for [0-9]* s, to serve pid ' '$slog' &&
    ! grep -q '] client limit (2) reached: closed pid ${app:-none},' '$slog'"
touch "$go"
check "the application ends" wait_for dead "$host_pid"
check "its next keys finish the code it began: 你好" has "$work/limit.out" 'doc: "你好" selection=2,2 composition=none'
check "it never had to connect again" lacks "$log" 'connected again'
check "it typed on through the server: its keys say (server)" \
  at_least "$(lines "$log" '] perf: key #[0-9]* .* (server)')" 4
check "no key of it was answered in-process" lacks "$log" '(in-process)'
check "no call of it failed" lacks "$log" 'server call failed'
check "nothing was typed in-process" lacks "$log" 'server unreachable'
echo "$wants" >&7
check "the second client finds its connection closed" wait_for dead "$b_pid"
check "kovra-pipe says why" has "$work/b.err" 'failed to write whole buffer'
echo "$wants" >&8
answered_twice() { [ "$(lines "$work/c.out" '{"Wants":false}')" -eq 2 ]; }
check "the third client is still served" wait_for answered_twice
exec 7>&- 8>&-
wait_for dead "$c_pid"

# ---- a stranger holds the pipe name ----
refused_line() {
  case $1 in
    low) echo 'server refused: pipe server below medium integrity (label 0x1000)' ;;
    foreign) echo 'server refused: pipe server of another account (S-1-5-18)' ;;
  esac
}
# Each connection the stranger took is told with the bytes that came ("fake:
# connection N: B bytes"): every one of them says 0.
no_bytes() {
  local all none
  all=$(lines "$1" '^fake: connection ') none=$(lines "$1" '^fake: connection [0-9]*: 0 bytes')
  [ "${all:-0}" -gt 0 ] && [ "$none" = "$all" ] || { grep '^fake: connection ' "$1" | sed 's/^/  /'; return 1; }
}
for kind in low foreign; do
  setup "$kind"
  log=$(tip_log "$kind")
  # shellcheck disable=SC2046
  "$run" "$envrun" $(env_args "$kind") -- "$fake" "$kind" "$(win "$work/$kind.ready")" "$(win "$work/$kind.stop")" \
    > "$work/$kind-fake.out" 2> "$work/$kind-fake.err" &
  fake_pid=$!
  background+=("$fake_pid")
  check "$kind: the stranger takes the pipe name" wait_for test -e "$work/$kind.ready"
  # Keys before and after more than the 10 s between two server starts.
  host "$kind" "$kind" <<SCRIPT
load
class-object tarnix IClassFactory
create ITfTextInputProcessorEx
activate
$typing
sleep 11000
press a
press space
print doc
deactivate
SCRIPT
  touch "$work/$kind.stop"
  check "$kind: the stranger ends" wait_for dead "$fake_pid"
  check "$kind: the client refuses it with its own line, once" equals "$(lines "$log" "] $(refused_line "$kind")$")" 1
  check "$kind: the refusal comes at activation" \
    before "$(line_of "$log" "$(refused_line "$kind")")" "$(line_of "$log" '] activated$')"
  check "$kind: the stranger was asked again after the wait" at_least "$(lines "$work/$kind-fake.out" '^fake: connection')" 2
  check "$kind: not one byte reached it" no_bytes "$work/$kind-fake.out"
  check "$kind: no server is started for it" lacks "$log" 'started tarnix-server'
  check "$kind: the user types on, in-process" has "$work/$kind.out" 'doc: "你好工" selection=3,3 composition=none'
done

[ $failures -eq 0 ] || {
  for f in idle limit low foreign; do
    [ -f "$work/$f.out" ] && { echo "--- $f"; cat "$work/$f.out" "$work/$f.err"; }
    for l in tip server; do
      [ -f "$work/$f/logs/Tarnix/$l.log" ] && { echo "--- $f: $l.log"; cat "$work/$f/logs/Tarnix/$l.log"; }
    done
  done
  for f in b c low-fake foreign-fake; do
    [ -f "$work/$f.out" ] && { echo "--- $f"; cat "$work/$f.out" "$work/$f.err" 2>/dev/null; }
  done
}
echo "$passes passed, $failures failed in $(($(date +%s) - started)) s"
[ $failures -eq 0 ]
