#!/usr/bin/env bash
# The server under Wine, driven through the real pipe by kovra-pipe:
#   typing w q v b (and a space) answers exactly as kovra-type does,
#   a second server logs "not serving" and exits,
#   --quit saves the learned data and ends the server,
#   in the test profile an idle server ends by itself.
# usage: wine_integration.sh BUILD_DIR [MODELS_DIR]
set -u
build=$(cd "$1" && pwd)
models=${2:-}
run="$(cd "$(dirname "$0")/../.." && pwd)/cmake/wine-run.sh"
envrun=$build/tools/envrun/envrun.exe
server=$build/server/tarnix-server.exe
pipe=$build/tools/kovra-pipe/kovra-pipe.exe
type=$build/tools/kovra-type/kovra-type.exe

work=$(mktemp -d /tmp/tarnix-server-it.XXXXXX)
trap 'rm -rf "$work"' EXIT
data=$work/data logs=$work/logs ref=$work/ref
mkdir -p "$data/models" "$logs" "$ref"
[ -n "$models" ] && [ -d "$models" ] && cp -r "$models"/. "$data/models/"
win() { echo "Z:${1//\//\\}"; }
env_args=("TARNIX_DATA=$(win "$data")" "LOCALAPPDATA=$(win "$logs")")
log=$logs/Tarnix/server.log
failures=0 passes=0
check() {  # name, then a command that succeeds when the check holds
  local name=$1; shift
  if "$@"; then passes=$((passes + 1)); echo "ok: $name"; else failures=$((failures + 1)); echo "FAILED: $name"; fi
}
wait_for() {  # seconds, command
  local n=$(($1 * 10)); shift
  while [ $n -gt 0 ]; do "$@" && return 0; sleep 0.1; n=$((n - 1)); done
  return 1
}
alive() { kill -0 "$1" 2>/dev/null; }
dead() { ! alive "$1"; }
logged() { grep -q "$1" "$log" 2>/dev/null; }

key() {
  printf '{"Process":{"ev":{"Key":{"key":%s,"mods":{"shift":false,"ctrl":false,"alt":false,"meta":false}}},"now":%s}}\n' "$1" "$2"
}
requests() {
  key '{"Char":"w"}' 1700000000.0
  key '{"Char":"q"}' 1700000000.1
  key '{"Char":"v"}' 1700000000.2
  key '{"Char":"b"}' 1700000000.3
  key '{"Char":" "}' 1700000000.4
  printf '{"Wants":{"ev":"Blur","now":1700000001.0}}\n'
}

"$run" "$envrun" "${env_args[@]}" -- "$server" &
first=$!
check "server starts serving" wait_for 60 logged "] serving "

requests > "$work/requests.txt"
"$run" "$envrun" "${env_args[@]}" -- "$pipe" < "$work/requests.txt" > "$work/pipe.out" 2> "$work/pipe.err"
"$run" "$type" --models "$(win "$data/models")" --models "$(win "$build/server")" --user "$(win "$ref")" \
  < "$work/requests.txt" > "$work/type.out" 2> "$work/type.err"
check "kovra-pipe answers every request" test "$(grep -c '' "$work/pipe.out")" -eq 6
check "answers equal kovra-type's" cmp -s "$work/pipe.out" "$work/type.out"

# The round trip of one Process request (reported, not judged).
printf '{"Process":{"ev":"Blur","now":1700000002.0}}\n' |
  "$run" "$envrun" "${env_args[@]}" -- "$pipe" --bench 500 | tee "$work/bench.txt"
check "the round trip is measured" grep -q 'p99' "$work/bench.txt"

# Eight clients typing at once each get every answer within the call deadline.
for i in 1 2 3 4 5 6 7 8; do
  "$run" "$envrun" "${env_args[@]}" -- "$pipe" < "$work/requests.txt" > "$work/many.$i.out" 2>&1 &
done
wait_clients() { for i in 1 2 3 4 5 6 7 8; do [ "$(grep -c '^{' "$work/many.$i.out")" -eq 6 ] || return 1; done; }
check "eight concurrent clients all answered" wait_for 120 wait_clients

"$run" "$envrun" "${env_args[@]}" -- "$server" &
second=$!
check "a second server exits" wait_for 60 dead $second
check "the second server logs not serving" logged "not serving "
check "the first server still runs" alive $first

"$run" "$envrun" "${env_args[@]}" -- "$server" --quit
check "--quit exits with 0" test $? -eq 0
check "--quit ends the server" wait_for 30 dead $first
check "quit is logged" logged "quit (asked by pid "
check "the learned data is saved" test -n "$(ls "$data" | grep -v -e '^models$' -e '^settings.json$')"

"$run" "$envrun" "${env_args[@]}" -- "$server" &
third=$!
serving_twice() { [ "$(grep -c '] serving ' "$log")" -ge 2 ]; }
check "the restarted server serves" wait_for 60 serving_twice
check "the test profile ends an idle server" wait_for 50 dead $third
check "the idle exit is logged" logged "test profile idle: exiting"

alive $first && kill $first
alive $third && kill $third
[ $failures -eq 0 ] || { echo "--- server.log"; cat "$log"; echo "--- kovra-pipe"; cat "$work/pipe.out" "$work/pipe.err";
  echo "--- kovra-type"; cat "$work/type.out" "$work/type.err"; }
grep -m1 '] serving ' "$log"
tail -2 "$work/pipe.out" | head -1
echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
