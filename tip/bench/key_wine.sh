#!/usr/bin/env bash
# One key's whole handling in an application under Wine (key-down test, key,
# edit session, the panel's layout from the message loop, key release),
# typing Wubi "w q v b Space" over and over in tools/tsfhost: p50, p90, p99
# and max, with the server and with the text service's own processor.
# A figure to read, not a test (the Release build of the windows preset).
# usage: key_wine.sh BUILD_DIR MODELS_DIR [ROUNDS]
set -u
if [ -z "${TARNIX_IN_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" env TARNIX_IN_XVFB=1 bash "$0" "$@"
fi
build=$(cd "$1" && pwd)
models=$2
rounds=${3:-400}
root="$(cd "$(dirname "$0")/../.." && pwd)"
run=$root/cmake/wine-run.sh
source "$root/testing/wine_checks.sh"
envrun=$build/tools/envrun/envrun.exe
export TARNIX_WINE_BUILD=$build/tip/wine-gui
mkdir -p "$TARNIX_WINE_BUILD"
work=$(mktemp -d /tmp/tarnix-tip-bench.XXXXXX)
trap 'WINEPREFIX=$TARNIX_WINE_BUILD/wineprefix wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/data/models" "$work/logs"
find "$models/" -maxdepth 1 -type f -exec cp {} "$work/data/models/" \;
env_args=("TARNIX_DATA=$(win "$work/data")" "LOCALAPPDATA=$(win "$work/logs")" "KOVRA_CACHE_DIR=$(win "$work/cache")")
script="load
class-object tarnix IClassFactory
create ITfTextInputProcessorEx
activate
caret 100 100 101 120
bench 20 w q v b space
bench $rounds w q v b space"
for engine in server in-process; do
  extra=()
  [ "$engine" = in-process ] && extra=(TARNIX_NO_SERVER=1)
  printf '%s\n' "$script" > "$work/$engine.txt"
  output=$("$run" "$envrun" "${env_args[@]}" "${extra[@]}" -- "$build/tools/tsfhost/tsfhost.exe" \
    --dll "$(win "$build/server/tarnix.dll")" "$(win "$work/$engine.txt")" 2>&1)
  line=$(grep '^bench: ' <<<"$output" | tail -1)
  phases=$(grep '^bench phases: ' <<<"$output" | tail -1)
  echo "$engine: ${line#bench: }"
  echo "$engine phases: ${phases#bench phases: }"
done
"$run" "$envrun" "${env_args[@]}" -- "$build/server/tarnix-server.exe" --quit > /dev/null 2>&1
# The text service's own stages, from its timing summaries: the last one of
# each engine.
for label in server in-process; do
  grep -h "perf: 200 keys ($label)" "$work/logs/Tarnix/tip.log" | tail -1 | sed 's/^[0-9.]* \[[^]]*\] //'
done
