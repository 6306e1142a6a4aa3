#!/usr/bin/env bash
# The server's saves under Wine against other programs and an unwritable
# file, on the built models, driven through the real pipe by kovra-pipe:
#   another program appends rows to user_dict.tsv in a loop while the server
#   saves it again and again: after the server's last save every appended
#   row is in the file, with nothing kept aside;
#   Quit when the learned data cannot be saved (a folder stands where
#   user_dict.tsv belongs): the failure is logged and answered (a Text, not
#   Ok), tarnix-server --quit exits with 1, and the server keeps serving with
#   the word added before in memory; once the folder is gone the next save
#   writes the word, and --quit then ends the server with 0.
# usage: wine_saves.sh BUILD_DIR MODELS_DIR
set -u
build=$(cd "$1" && pwd)
models=$2
root="$(cd "$(dirname "$0")/../.." && pwd)"
run=$root/cmake/wine-run.sh
source "$root/testing/wine_checks.sh"
envrun=$build/tools/envrun/envrun.exe
server=$build/server/tarnix-server.exe
pipe=$build/tools/kovra-pipe/kovra-pipe.exe
started=$(date +%s)
if [ ! -f "$models/wubi86.tsv" ]; then
  echo "no models in $models: build them first (scripts/build-models.sh)"
  exit 1
fi

work=$(mktemp -d /tmp/tarnix-server-saves.XXXXXX)
trap 'rm -rf "$work"' EXIT
data=$work/data logs=$work/logs
mkdir -p "$data/models" "$logs"
find "$models/" -maxdepth 1 -type f -exec cp {} "$data/models/" \;
env_args=("TARNIX_DATA=$(win "$data")" "LOCALAPPDATA=$(win "$logs")" "KOVRA_CACHE_DIR=$(win "$work/cache")")
log=$logs/Tarnix/server.log
dict=$data/user_dict.tsv
logged() { grep -q "$1" "$log" 2>/dev/null; }
count_logged() { local n; n=$(grep -c "$1" "$log" 2>/dev/null); echo "${n:-0}"; }
serving() { [ "$(count_logged '] serving ')" -ge "$1" ]; }
pipe_run() {  # name; requests on stdin, answers in $work/name.out
  "$run" "$envrun" "${env_args[@]}" -- "$pipe" --wait "$hang_guard" > "$work/$1.out" 2> "$work/$1.err"
}
quit_run() {  # name: tarnix-server --quit, its exit code in $work/name.code
  "$run" "$envrun" "${env_args[@]}" -- "$server" --quit > "$work/$1.out" 2> "$work/$1.err"
  echo $? > "$work/$1.code"
}
add_word() { printf '{"Library":{"op":"addWord","text":"%s"}}\n' "$1"; }
# Lifting a demotion marks the dictionary changed whether or not there was
# one: each such request makes the server save user_dict.tsv.
touch_dict() { printf '{"Library":{"op":"remove","items":[{"text":"无","code":"fqb","demoted":true}]}}\n'; }

"$run" "$envrun" "${env_args[@]}" -- "$server" &
first=$!
check "the server serves" wait_for serving 1

# ---- rows appended while the server saves ----
# Four rounds: while requests make the server save the file over and over,
# another program adds 50 rows, one every few milliseconds, each opening the
# file, writing one line and closing it. The shell does it here, which
# Wine's sharing rules do not see: like a program that lets others delete
# the file it holds open, it may open the file just before a save replaces
# it and write just after.
add_word 鲸舞蓝岭 | pipe_run seed
check "a first save writes user_dict.tsv" test -f "$dict"
appended=0
for round in 1 2 3 4; do
  { while [ ! -e "$work/round.$round.done" ]; do touch_dict; sleep 0.02; done; touch_dict; } |
    pipe_run "saves.$round" &
  saver=$!
  wait_for test -s "$work/saves.$round.out"
  for i in $(seq $((appended + 1)) $((appended + 50))); do
    printf 'phrase\tzzzz\t追加%d\t1\t1700000000\tmanual\n' "$i" >> "$dict"
    sleep 0.003
  done
  appended=$((appended + 50))
  touch "$work/round.$round.done"
  wait $saver
done
rows_kept() {
  local missing='' i
  for i in $(seq 1 $appended); do grep -q "	追加$i	" "$dict" || missing="$missing $i"; done
  [ -z "$missing" ] || { echo "  appended rows missing:$missing"; return 1; }
}
saves=$(cat "$work"/saves.*.out | grep -c 'ok\\":true')
echo "saves while appending: $saves"
check "the server saved while the rows were appended" test "$saves" -gt 8
check "every appended row is in user_dict.tsv after the server's saves" rows_kept
check "nothing was kept aside" equals "$(ls "$data" | grep -c '\.bad')" 0
check "the word added first is still there" grep -q "	鲸舞蓝岭	" "$dict"

# ---- Quit when the learned data cannot be saved ----
# A folder where user_dict.tsv belongs: the file cannot be replaced. The word
# added then lives only in the server's memory.
rm -f "$dict"
mkdir "$dict"
{ add_word 岭舞鲸; echo '"Quit"'; } | pipe_run blocked
check "the word is added" grep -q '已添加「岭舞鲸」' "$work/blocked.out"
check "Quit is answered with the failure, not Ok" grep -q '^{"Text":"save failed: ' "$work/blocked.out"
check "the failed quit is logged" logged "] quit (asked by pid [0-9]*) refused: the learned data could not be saved"
check "the server keeps serving" alive $first
quit_run blocked-quit
check "tarnix-server --quit exits with 1 while the data cannot be saved" equals "$(cat "$work/blocked-quit.code")" 1
check "and says why" grep -q "save failed: " "$work/blocked-quit.err"
check "the server still serves" alive $first
rmdir "$dict"
check "once the folder is gone the next save writes the word" wait_for grep -qs "	岭舞鲸	" "$dict"
check "which is logged" wait_for logged "] save works again"
quit_run quit
check "--quit then exits with 0" equals "$(cat "$work/quit.code")" 0
check "and ends the server" wait_for dead $first
check "the quit is logged" equals "$(count_logged '] quit (asked by pid [0-9]*)$')" 1
check "the word is in user_dict.tsv" grep -qs "	岭舞鲸	" "$dict"

alive $first && kill $first
[ $failures -eq 0 ] || { echo "--- server.log"; cat "$log";
  for f in seed blocked blocked-quit quit; do
    [ -f "$work/$f.out" ] && { echo "--- $f"; cat "$work/$f.out" "$work/$f.err"; }
  done
  for f in "$work"/saves.*.err; do [ -s "$f" ] && { echo "--- $f"; cat "$f"; }; done; }
echo "$passes passed, $failures failed in $(($(date +%s) - started)) s"
[ $failures -eq 0 ]
