#!/usr/bin/env bash
# One key's handling in an application under Wine, typing Wubi
# "w q v b Space" over and over in tools/tsfhost (and then with "w q Space"
# between, below), with the server and with the text service's own
# processor. For each key (press and release):
#   whole key    from its key-down test to the end of the message loop after
#                its release;
#   key+layout   the key tests and keys with their edit sessions (the pipe's
#                round trips with the server) plus the layout of the panel
#                (measuring and arranging the candidates);
#   window work  what the window system does after that: moving, sizing,
#                showing, hiding and painting the panel, and every other
#                message the loop dispatches.
# p50, p90, p99 and max of each, for each of RUNS runs taken one after the
# other, then the median over the runs of each p50 and p99; the machine's
# load before and after. Then, RUNS times each and with their medians:
#   first key    a first activation with no server running, through the
#                answer to its first key test: the text service starts
#                tarnix-server.exe and waits for it (and says who answered);
#   badge        how long a one-character mode badge stays up: from its
#                showing to its hiding by its own timer (900 ms).
# A figure to read, not a test (the Release build of the windows preset).
# usage: key_wine.sh BUILD_DIR MODELS_DIR [ROUNDS] [RUNS]
# TARNIX_BENCH_DLL names another tarnix.dll to time (a build from before a
# change; it starts the tarnix-server.exe beside it).
set -u
source "$(dirname "$0")/../../testing/wine_checks.sh"
under_xvfb "$@"
build=$(cd "$1" && pwd)
models=$2
rounds=${3:-400}
runs=${4:-3}
root="$(cd "$(dirname "$0")/../.." && pwd)"
run=$root/cmake/wine-run.sh
envrun=$build/tools/envrun/envrun.exe
dll=${TARNIX_BENCH_DLL:-$build/server/tarnix.dll}
export TARNIX_WINE_BUILD=$build/tip/wine-gui
mkdir -p "$TARNIX_WINE_BUILD"
work=$(mktemp -d /tmp/tarnix-tip-bench.XXXXXX)
trap 'WINEPREFIX=$TARNIX_WINE_BUILD/wineprefix wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/data/models" "$work/logs"
find "$models/" -maxdepth 1 -type f -exec cp {} "$work/data/models/" \;
env_args=("TARNIX_DATA=$(win "$work/data")" "LOCALAPPDATA=$(win "$work/logs")" "KOVRA_CACHE_DIR=$(win "$work/cache")")
# Two benches after the warm-up: "w q v b Space" again and again, each
# round committing 你好 after 你好, so that after the first round the
# character before the caret never changes; then the same with "w q Space"
# (你) after it, so that every commit changes it, and the end of each commit's
# edit tells the engine the new character (one more round trip with the
# server). The pump at the end lets the text service write its timing
# summaries, which it leaves to the message loop's idle time.
script="load
class-object tarnix IClassFactory
create ITfTextInputProcessorEx
activate
caret 100 100 101 120
bench 20 w q v b space
print doc
bench $rounds w q v b space
print doc
bench $rounds w q v b space w q space
print doc
pump 200"
# What each bench's last round left in the document (every round starts
# from an empty one).
expected_docs=$'你好\n你好\n你好你'
bench_problems=$work/problems
echo "load before: $(uptime)"
printf '%s\n' "$script" > "$work/script.txt"
for ((i = 1; i <= runs; i++)); do
  for engine in server in-process; do
    extra=()
    [ "$engine" = in-process ] && extra=(TARNIX_NO_SERVER=1)
    # Where the last run's part of the shared log begins.
    [ "$i" -eq "$runs" ] && { { wc -l <"$work/logs/Tarnix/tip.log"; } 2>/dev/null || echo 0; } >"$work/last-run.$engine"
    output=$("$run" "$envrun" "${env_args[@]}" "${extra[@]}" -- "$build/tools/tsfhost/tsfhost.exe" \
      --dll "$(win "$dll")" "$(win "$work/script.txt")" 2>&1 | tr -d '\r')
    grep -qx end <<<"$output" || bench_failed "$engine: tsfhost did not end its script ($(tail -n 1 <<<"$output"))"
    docs=$(sed -n 's/^doc: "\([^"]*\)".*/\1/p' <<<"$output")
    [ "$docs" = "$expected_docs" ] || bench_failed "$engine: the benches typed $(echo $docs), not $(echo $expected_docs)"
    for bench in 2 3; do
      prefix=
      [ $bench = 3 ] && prefix="alternating commits, "
      for figure in "bench: " "bench key+layout: " "bench window work: " "bench window work by key: " \
        "bench phases: "; do
        line=$(grep "^$figure" <<<"$output" | sed -n "${bench}p")
        name=${figure#bench}
        name=${name%: }
        name=${name# }
        [ -n "$line" ] || bench_failed "run $i $engine: no \"$figure\" line"
        echo "run $i $engine $prefix${name:-whole key}: ${line#"$figure"}"
      done
    done
  done
done | tee "$work/runs.txt"
"$run" "$envrun" "${env_args[@]}" -- "$(dirname "$dll")/tarnix-server.exe" --quit > /dev/null 2>&1

# A first activation with no server: each run in a data folder of its own
# (the pipe's name follows it), on the same models and the warm packed cache.
first_key="load
class-object tarnix IClassFactory
create ITfTextInputProcessorEx
timer start
activate
key down a
timer read
key up a
press space
print doc
deactivate
release service"
printf '%s\n' "$first_key" > "$work/first-key.txt"
badge="load
class-object tarnix IClassFactory
create ITfTextInputProcessorEx
activate
doc
press w
press q
timer start
langbar click left
wait-window TarnixBadge hidden
changes TarnixBadge"
printf '%s\n' "$badge" > "$work/badge.txt"
for ((i = 1; i <= runs; i++)); do
  fresh=$work/fresh-$i
  mkdir -p "$fresh/data/models" "$fresh/logs"
  for f in "$work/data/models"/*; do ln -s "$f" "$fresh/data/models/"; done
  fresh_env=("TARNIX_DATA=$(win "$fresh/data")" "LOCALAPPDATA=$(win "$fresh/logs")" "KOVRA_CACHE_DIR=$(win "$work/cache")")
  output=$("$run" "$envrun" "${fresh_env[@]}" -- "$build/tools/tsfhost/tsfhost.exe" --dll "$(win "$dll")" \
    "$(win "$work/first-key.txt")" 2>&1 | tr -d '\r')
  # Who answered, from this run's own log: a server the text service
  # started, or its in-process processor when none could be reached.
  tip_log=$fresh/logs/Tarnix/tip.log
  if grep -q -e 'server unreachable' -e 'server call failed' "$tip_log" 2>/dev/null; then
    by=in-process
  elif grep -q 'started tarnix-server' "$tip_log" 2>/dev/null; then
    by=server
  else
    by=nobody
    bench_failed "run $i: the first key's log tells of no server started and no in-process processor"
  fi
  first=$(grep -m1 '^timer: [0-9]' <<<"$output" | sed 's/^timer: //')
  [ -n "$first" ] || bench_failed "run $i: the first key was not answered ($(tail -n 1 <<<"$output"))"
  # The first key's answer, after the figure: Space commits the first
  # candidate of Wubi a, 工; a start that opened no table answers as quickly
  # with nothing to commit.
  doc=$(sed -n 's/^doc: "\([^"]*\)".*/\1/p' <<<"$output")
  [ "$doc" = 工 ] || bench_failed "run $i: the first key a and Space committed \"$doc\", not 工"
  echo "run $i first key: $first (by the $by)"
  "$run" "$envrun" "${fresh_env[@]}" -- "$(dirname "$dll")/tarnix-server.exe" --quit > /dev/null 2>&1
  output=$("$run" "$envrun" "${env_args[@]}" TARNIX_NO_SERVER=1 -- "$build/tools/tsfhost/tsfhost.exe" \
    --dll "$(win "$dll")" "$(win "$work/badge.txt")" 2>&1)
  changes=$(sed -n 's/^changes TarnixBadge: //p' <<<"$output")
  echo "run $i badge: $(awk -v c="$changes" 'BEGIN { n = split(c, f, " ");
    if (n == 8 && f[1] == "shown" && f[6] == "hidden") printf "up %.2f ms", f[7] - f[3]; else printf "not hidden by its timer (%s)", c }')"
done | tee "$work/starts.txt"
grep -h "not hidden by its timer" "$work/starts.txt" | while read -r line; do bench_failed "$line"; done
echo "load after: $(uptime)"
# The median over the runs of each figure's p50 and p99.
for prefix in "" "alternating commits, "; do
  for engine in server in-process; do
    for name in "whole key" "key+layout" "window work"; do
      grep "^run [0-9]* $engine $prefix$name: " "$work/runs.txt" | awk -v label="$engine $prefix$name" '
        { for (i = 1; i < NF; i++) { if ($i == "p50") p50[NR] = $(i + 1); if ($i == "p99") p99[NR] = $(i + 1) } }
        function median(a, n,   i, j, t) {
          for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
          return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        END { if (NR) printf "median of %d runs, %s: p50 %.2f ms p99 %.2f ms\n", NR, label, median(p50, NR), median(p99, NR) }'
    done
  done
done
for figure in "first key" badge; do
  sed -n "s/^run [0-9]* $figure: [a-z ]*\([0-9.]*\) ms.*/\1/p" "$work/starts.txt" | sort -n |
    awk -v label="$figure" '{ v[NR] = $1 } END { if (NR) printf "median of %d runs, %s: %.2f ms\n", NR, label, v[int((NR + 1) / 2)] }'
done
# The text service's own stages, from its timing summaries: the last one of
# each engine's last run (none when a run types fewer than 200 keys).
for label in server in-process; do
  from=$(cat "$work/last-run.$label" 2>/dev/null || echo 0)
  tail -n +$((from + 1)) "$work/logs/Tarnix/tip.log" 2>/dev/null | grep "perf: 200 keys ($label)" | tail -1 |
    sed 's/^[0-9.]* \[[^]]*\] //'
done
bench_exit
