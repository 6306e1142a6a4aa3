#!/usr/bin/env bash
# Unloading after a burst of keys: tarnix.dll under Wine + Xvfb, played by
# tools/tsfhost, typing through the server it starts, on the built models.
#   2,000 rapid keys, deactivation, the windows closed (as the thread's end
#   would) and both objects released: DllCanUnloadNow answers S_OK at once,
#   without the host's loop running again; the key timing lines the burst
#   left for an idle moment are in tip.log all the same.
# The burst's last key completes a key timing summary, whose line waits for
# the thread's idle timer: that timer must not keep the library in use once
# the text service is gone.
# usage: wine_unload.sh BUILD_DIR MODELS_DIR
set -u
source "$(dirname "$0")/../../testing/wine_checks.sh"
under_xvfb "$@"
build=$(cd "$1" && pwd)
models=$2
source "$(dirname "$0")/tsf_wine.sh"
tsf_start unload wine-unload

# 400 times w q v b Space: 2,000 keys, ten key timing summaries of 200 keys.
printf '%s\n' 'load
class-object tarnix IClassFactory
create ITfTextInputProcessorEx
activate
doc
bench 400 w q v b space
print doc
deactivate
close TarnixPanel
close TarnixBadge
can-unload
release service
release factory
can-unload' | host burst
check "the burst types through the server" grep -q '^bench: 2000 keys ' "$work/burst.out"
check "and its last round commits 你好" equals "$(grep '^doc: ' "$work/burst.out" | tail -1)" \
  'doc: "你好" selection=2,2 composition=none'
check "while the objects live the library stays" \
  equals "$(grep '^can-unload: ' "$work/burst.out" | head -1)" "can-unload: S_FALSE"
check "once both are released DllCanUnloadNow answers S_OK" \
  equals "$(grep '^can-unload: ' "$work/burst.out" | sed -n 2p)" "can-unload: S_OK"
check "every key timing summary of the burst is in tip.log" \
  equals "$(grep -c '] perf: 200 keys (server) ' "$log")" 10
check "the summaries come before the deactivation" \
  equals "$(grep -e '] perf: 200 keys ' -e '] deactivated' "$log" | tail -1 | grep -c '] deactivated')" 1

"$run" "$envrun" "${env_args[@]}" -- "$server" --quit > /dev/null 2>&1
check "the server ends on --quit" wait_for grep -q "quit (asked by pid" "$server_log"

[ $failures -eq 0 ] || { echo "--- burst"; grep -v '^bench' "$work/burst.out"; cat "$work/burst.err";
  echo "--- tip.log"; tail -5 "$log"; }
echo "$passes passed, $failures failed in $(($(date +%s) - started)) s"
[ $failures -eq 0 ]
