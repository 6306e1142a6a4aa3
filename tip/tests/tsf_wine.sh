# What the text service's Wine scripts share. Sourced after
# testing/wine_checks.sh, with $build the build tree (and $models the built
# models where a script types): the programs they run, and helpers for a work
# folder, a prefix of their own and the models.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
run=$root/cmake/wine-run.sh
envrun=$build/tools/envrun/envrun.exe
host=$build/tools/tsfhost/tsfhost.exe
dll=$build/server/tarnix.dll
server=$build/server/tarnix-server.exe
type=$build/tools/kovra-type/kovra-type.exe
started=$(date +%s)

# tsf_work NAME: a work folder /tmp/tarnix-tip-NAME.* with the data folder
# (TARNIX_DATA) and the log folder (LOCALAPPDATA) env_args points the DLL and
# the server at; $log and $server_log are their logs.
tsf_work() {
  work=$(mktemp -d "/tmp/tarnix-tip-$1.XXXXXX")
  data=$work/data logs=$work/logs
  mkdir -p "$data/models" "$logs"
  env_args=("TARNIX_DATA=$(win "$data")" "LOCALAPPDATA=$(win "$logs")" "KOVRA_CACHE_DIR=$(win "$work/cache")")
  log=$logs/Tarnix/tip.log
  server_log=$logs/Tarnix/server.log
}

# tsf_prefix NAME: a Wine prefix of its own, $build/tip/NAME, made under this
# run's virtual display.
tsf_prefix() {
  export TARNIX_WINE_BUILD=$build/tip/$1
  mkdir -p "$TARNIX_WINE_BUILD"
  export WINEPREFIX=$TARNIX_WINE_BUILD/wineprefix
}

# Fails the run when the models were not built.
tsf_need_models() {
  if [ ! -f "$models/wubi86.tsv" ]; then
    echo "no models in $models: build them first (scripts/build-models.sh)"
    exit 1
  fi
}

# The built models in the data folder, their packed tables made once here,
# as a first run of any program would.
tsf_models() {
  find "$models/" -maxdepth 1 -type f -exec cp {} "$data/models/" \;
  echo '{"Wants":{"ev":"Blur","now":1700000000.0}}' |
    "$run" "$envrun" "${env_args[@]}" -- "$type" --models "$(win "$data/models")" --user "$(win "$work/warm")" \
      > /dev/null 2>&1
}

# tsf_start WORK PREFIX: what every typing script starts with: the models
# required, a work folder (tsf_work WORK) and a prefix (tsf_prefix PREFIX) of
# its own, both ended at the exit, and the models in the data folder. A script
# with more to end sets its own trap afterwards.
tsf_start() {
  tsf_need_models
  tsf_prefix "$2"
  tsf_work "$1"
  trap 'WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
  tsf_models
}

# host NAME [VAR=VALUE...]: runs tsfhost on the script from stdin, with the
# extra environment settings; its output in $work/NAME.out and .err, its exit
# code in $work/NAME.code and as its own.
host() {
  local name=$1 code; shift
  cat > "$work/$name.txt"
  "$run" "$envrun" "${env_args[@]}" "$@" -- "$host" --dll "$(win "$dll")" "$(win "$work/$name.txt")" \
    > "$work/$name.out" 2> "$work/$name.err"
  code=$?
  echo $code > "$work/$name.code"
  return $code
}
