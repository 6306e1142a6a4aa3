#!/usr/bin/env bash
# Pinyin typed at once after the server starts, under Wine, on the built
# models. The test profile holds the server's model load back
# (TARNIX_TEST_PINYIN_DELAY_MS), so that the keys below arrive while the
# model still loads:
#   - through kovra-pipe, g Space a Space w o m e n Space sent the moment the
#     pipe answers, over several starts, each commit 该啊我们: a key that
#     needs the model waits for it, and is never answered as letters;
#   - through tools/tsfhost and the real tarnix.dll, which starts the server
#     at its activation (as after logging on or a crash) and types at once:
#     with a load shorter than the text service's deadline every key is
#     answered by the server; with a longer one the text service answers
#     in-process meanwhile and comes back to the server once it answers, and
#     the document holds every word once;
#   - a model with 64 KiB zeroed is refused and logged; Pinyin keys are then
#     answered without it (as letters) and Wubi types on.
# usage: wine_pinyin_start.sh BUILD_DIR MODELS_DIR
set -u
build=$(cd "$1" && pwd)
models=$2
source "$(dirname "$0")/../../testing/wine_checks.sh"
source "$(dirname "$0")/../../tip/tests/tsf_wine.sh"
pipe=$build/tools/kovra-pipe/kovra-pipe.exe
tsf_start pinyin-start pinyin-start
log=$server_log tip_log=$logs/Tarnix/tip.log
background=()
cleanup() {
  for p in "${background[@]}"; do alive "$p" && kill "$p" 2>/dev/null; done
  WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

count() { local n; n=$(grep -c -- "$2" "$1" 2>/dev/null); echo "${n:-0}"; }
has() { grep -q -- "$2" "$1" 2>/dev/null; }
lacks() { ! grep -q -- "$2" "$1" 2>/dev/null || { grep -- "$2" "$1" | sed 's/^/  /' | head -5; return 1; }; }
at_least() { [ "$(count "$1" "$2")" -ge "$3" ] || { echo "  $(count "$1" "$2") < $3: $2"; return 1; }; }
# The milliseconds of the last "pinyin model ready in N ms" line.
ready_ms() { grep '] pinyin model ready in ' "$log" | tail -1 | sed 's/.* in \([0-9]*\) ms$/\1/'; }
commits() { grep -o '"Commit":"[^"]*"' "$1" | sed 's/"Commit":"\(.*\)"/\1/' | tr -d '\n'; }
# Keys carry the wall clock, as a text service sends them: a switch a key
# chooses is ordered by it against the user's other choices.
key() {  # key JSON, [shift], [ctrl]
  printf '{"Process":{"ev":{"Key":{"key":%s,"mods":{"shift":%s,"ctrl":%s,"alt":false,"meta":false}}},"now":%s}}\n' \
    "$1" "${2:-false}" "${3:-false}" "$(date +%s.%3N)"
}
type_keys() {  # each character of the text as a key
  local s=$1 i
  for ((i = 0; i < ${#s}; i++)); do key "{\"Char\":\"${s:i:1}\"}"; done
}
blur() { printf '{"Process":{"ev":"Blur","now":%s}}\n' "$(date +%s.%3N)"; }
quits=0
server_quit() {  # ends the server of this data folder and waits until it logged its end
  quits=$((quits + 1))
  "$run" "$envrun" "${env_args[@]}" -- "$server" --quit > /dev/null 2>&1
  quit_logged() { [ "$(count "$log" '] quit (asked by pid ')" -ge "$quits" ]; }
  wait_for quit_logged
}
echo '{"inputScheme":"pinyin","verbosePerfLog":true}' > "$data/settings.json"

# ---- kovra-pipe: keys sent the moment the pipe answers ----
{ blur; type_keys "g a women "; } > "$work/typing.req"
starts=0
for delay in 400 400 400 0 0; do
  starts=$((starts + 1))
  "$run" "$envrun" "${env_args[@]}" TARNIX_TEST_PINYIN_DELAY_MS=$delay -- "$server" > /dev/null 2>&1 &
  background+=($!)
  "$run" "$envrun" "${env_args[@]}" -- "$pipe" --wait "$hang_guard" < "$work/typing.req" \
    > "$work/pipe$starts.out" 2> "$work/pipe$starts.err"
  check "start $starts, its load held back $delay ms: g a women typed at once commit 该啊我们" \
    equals "$(commits "$work/pipe$starts.out")" "该啊我们"
  server_quit
  if [ "$delay" -gt 0 ]; then
    check "start $starts: the load was held back (ready in $(ready_ms) ms)" test "$(ready_ms)" -ge "$delay"
  fi
done
check "every start loaded the model" equals "$(count "$log" '] pinyin model ready in ')" $starts

# ---- tsfhost: the text service starts the server at activation and types at once ----
start='load
class-object tarnix IClassFactory
create ITfTextInputProcessorEx
activate'
for part in quick:400 slow:2500; do
  name=${part%%:*} delay=${part#*:}
  ready_before=$(count "$log" '] pinyin model ready in ')
  tip_before=$(count "$tip_log" '')
  printf '%s\ndoc\ntype g a women \nprint doc\nwait-file %s\ntype nihao \nprint doc\ndeactivate\n' "$start" \
    "$(win "$work/loaded-$name")" | host "$name" TARNIX_TEST_PINYIN_DELAY_MS="$delay" &
  host_job=$!
  background+=("$host_job")
  loaded() { [ "$(count "$log" '] pinyin model ready in ')" -gt "$ready_before" ]; }
  wait_for loaded && touch "$work/loaded-$name"
  wait_for dead "$host_job"
  tail -n +"$((tip_before + 1))" "$tip_log" > "$work/$name.tip"
  check "$name load: the text service started the server" has "$work/$name.tip" '] started tarnix-server'
  check "$name load: the server's load was held back $delay ms (ready in $(ready_ms) ms)" \
    test "$(ready_ms)" -ge "$delay"
  check "$name load: g a women typed at once give 该啊我们" \
    grep -qx 'doc: "该啊我们" selection=4,4 composition=none' "$work/$name.out"
  check "$name load: nihao after the load gives 该啊我们你好, every word once" \
    grep -qx 'doc: "该啊我们你好" selection=6,6 composition=none' "$work/$name.out"
  check "$name load: the keys after the load are answered by the server" \
    at_least "$work/$name.tip" '] perf: key #[0-9]* taken .* (server)' 6
  if [ "$name" = quick ]; then
    check "quick load: no key is answered in-process" lacks "$work/$name.tip" '(in-process)'
  else
    check "slow load: keys past the text service's deadline are answered in-process" \
      has "$work/$name.tip" '(in-process)'
    check "slow load: the text service comes back to the server" has "$work/$name.tip" 'server reachable again'
  fi
  server_quit
done

# ---- a damaged model: refused and logged, typing goes on without it ----
python3 - "$data/models/pinyin-lm.bin" <<'PY'
import os, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
at = len(data) // 2
data[at:at + 65536] = bytes(65536)
open(path + ".new", "wb").write(data)
os.replace(path + ".new", path)
PY
{
  blur
  type_keys "nihao "
  key '{"Char":"P"}' true true # Ctrl+Shift+P: Wubi
  type_keys "wqvb "
} > "$work/damaged.req"
"$run" "$envrun" "${env_args[@]}" -- "$server" > /dev/null 2>&1 &
background+=($!)
"$run" "$envrun" "${env_args[@]}" -- "$pipe" --wait "$hang_guard" < "$work/damaged.req" \
  > "$work/damaged.out" 2> "$work/damaged.err"
missing() { has "$log" '] pinyin model missing in '; }
check "a model with 64 KiB zeroed is not loaded" wait_for missing
check "its refusal is logged" has "$log" '] shipped image .*pinyin-lm.bin refused (its bytes changed): it is not used'
check "Pinyin keys are answered without it, and Wubi types on" equals "$(commits "$work/damaged.out")" "nihao 你好"
server_quit

[ $failures -eq 0 ] || {
  for f in "$work"/*.out "$work"/*.tip; do echo "--- $f"; tail -n 30 "$f"; done
  echo "--- server.log"; cat "$log"
}
echo "$passes passed, $failures failed in $(($(date +%s) - started)) s"
[ $failures -eq 0 ]
