# What the scripts with several applications on one real server share.
# Sourced after tsf_wine.sh and tsf_start, with $work, $data and the programs
# set: a server of the script's own whose Unix process is known (to stop,
# resume or kill it), tsfhost applications in the background that wait for
# the script's signals (go NAME, wait-file $(go_path NAME)), and checks on
# logs and documents. Sets the trap that ends them all at the exit.
pipe=$build/tools/kovra-pipe/kovra-pipe.exe
background=()
server_unix=
# Whether process $1 runs in this run's Wine prefix; quietly, as it may have
# ended since it was listed (stderr goes before the redirection that fails).
ours() { tr '\0' '\n' 2>/dev/null < "/proc/$1/environ" | grep -qx "WINEPREFIX=$WINEPREFIX"; }
cleanup() {
  # A process id is only used while it is still ours: an ended one may have
  # been given to another process since.
  [ -n "$server_unix" ] && ours "$server_unix" && kill -CONT "$server_unix" 2>/dev/null
  for p in "${background[@]}"; do
    [ "$(ps -o ppid= -p "$p" 2>/dev/null | tr -d ' ')" = "$$" ] && kill "$p" 2>/dev/null
  done
  WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
has() { grep -q -- "$2" "$1" 2>/dev/null; }
lacks() { ! grep -q -- "$2" "$1" 2>/dev/null || { grep -- "$2" "$1" | sed 's/^/  /' | head -5; return 1; }; }
lines() { local n; n=$(grep -c -- "$2" "$1" 2>/dev/null); echo "${n:-0}"; }
last_doc() { grep '^doc: ' "$work/$1.out" | tail -1; }
said() { grep -qx -- "$2" "$work/$1.out" 2>/dev/null; }

start='load
class-object tarnix IClassFactory
create ITfTextInputProcessorEx
activate'

# A server of its own for each run, started here so that its Unix process is
# known: server_up [VAR=VALUE...] sets $server_unix (the process to stop).
# The text service finds its pipe and starts none.
server_up() {
  local serving
  serving=$(lines "$server_log" '] serving ')
  "$run" "$envrun" "${env_args[@]}" "$@" -- "$server" > /dev/null 2>&1 &
  server_job=$!
  background+=("$server_job")
  server_serving() { [ "$(lines "$server_log" '] serving ')" -gt "${serving:-0}" ]; }
  wait_for server_serving
  # Wine starts a program as a Unix process of its own, not a child of its
  # starter: the server is the one of this run's prefix, which no other
  # script uses (the server before it has ended).
  find_server
  echo '{"Wants":{"ev":"Blur","now":1700000000.0}}' |
    "$run" "$envrun" "${env_args[@]}" -- "$pipe" --wait "$hang_guard" > /dev/null 2>&1
}
# Whether no server of this run's prefix runs.
no_server() {
  local p
  for p in $(pgrep -f 'tarnix-server\.exe$'); do ours "$p" && return 1; done
  return 0
}
# Ends the server that serves the pipe, the one server_up started or one a
# text service started since, and waits until none runs.
server_down() {
  "$run" "$envrun" "${env_args[@]}" -- "$server" --quit > /dev/null 2>&1
  wait_for dead "$server_job"
  wait_for no_server
  server_unix=
}
# host_bg NAME [VAR=VALUE...]: tsfhost on the script from stdin, in the
# background; $host_job is its process.
host_bg() {
  local name=$1; shift
  cat > "$work/$name.txt"
  "$run" "$envrun" "${env_args[@]}" "$@" -- "$host" --dll "$(win "$dll")" "$(win "$work/$name.txt")" \
    > "$work/$name.out" 2> "$work/$name.err" &
  host_job=$!
  background+=("$host_job")
}
go() { touch "$work/go-$1"; }
go_path() { win "$work/go-$1"; }
# The end of a script: on a failure the applications' last lines and both
# logs, then the count; the exit status says whether every check passed.
apps_finish() {
  [ $failures -eq 0 ] || {
    for f in "$work"/*.out; do echo "--- $f"; tail -n 20 "$f"; done
    echo "--- tip.log"; tail -n 60 "$log"; echo "--- server.log"; tail -n 60 "$server_log" 2>/dev/null
  }
  echo "$passes passed, $failures failed in $(($(date +%s) - started)) s"
  [ $failures -eq 0 ]
}

# The server of this run's prefix, whoever started it, in $server_unix.
find_server() {
  local p
  server_unix=
  for p in $(pgrep -f 'tarnix-server\.exe$'); do ours "$p" && server_unix=$p; done
  [ -n "$server_unix" ]
}
kill_server() {
  find_server || return 1
  kill -KILL "$server_unix"
  wait_for dead "$server_unix"
  wait_for no_server
  server_unix=
}
failed_calls() { lines "$log" '] server call failed: '; }
# Each case starts from the settings and learned data of a new user: what a
# case switched or learned must not decide the next.
case_start() {
  rm -f "$work"/go-*
  find "$data" -maxdepth 1 -type f -delete
  server_up
}
# Every process of a case has ended: the next one starts with a new home.
case_end() {
  [ -n "$server_unix" ] && ours "$server_unix" && kill -CONT "$server_unix" 2>/dev/null
  find_server && server_down
  wait_for no_server
}

ctrl_shift() { printf 'key down lctrl\nkey down lshift\npress %s\nkey up lshift\nkey up lctrl' "$1"; }
# 你好 in Wubi.
wqvb=$'press w\npress q\npress v\npress b\npress space'
# 国 in Wubi, 國 in traditional output.
l_space=$'press l\npress space'
