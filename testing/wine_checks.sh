# Shell helpers of the integration tests under Wine; sourced, not run.
#   win PATH                the Windows name of a Unix path (Z:\...)
#   check NAME COMMAND...   counts and prints "ok: NAME" or "FAILED: NAME"
#   wait_for CMD...         polls every 0.1 s until the command succeeds; gives
#                           up (fails) only after the hang guard
#   wait_due SECONDS CMD... the same for what is due only SECONDS from now by
#                           design (an idle exit): the guard starts then
#   hang_guard              the guard in whole seconds: 60 times
#                           TARNIX_TEST_TIME_SCALE (default 1)
#   equals GOT WANTED       succeeds on equal texts, else shows both
#   alive PID, dead PID     whether a process runs
#   under_xvfb ARGS...      runs the sourcing script again, once, inside a
#                           virtual display of its own (screen $xvfb_screen,
#                           by default 1280x1024x24); call it first
# The bench scripts judge no figure, but a bench whose program crashed,
# answered wrongly or printed no figure measured nothing, and says so:
#   bench_failed WHAT...    prints "bench check failed: WHAT" and remembers it
#                           in the file $bench_problems (set by the script)
#   bench_exit              exits 1 when a check failed (call it last)
failures=0 passes=0
win() { echo "Z:${1//\//\\}"; }
check() {
  local name=$1; shift
  if "$@"; then passes=$((passes + 1)); echo "ok: $name"; else failures=$((failures + 1)); echo "FAILED: $name"; fi
}
# Checks assert what happened and in which order, never how fast: a wait
# ends when its condition holds, and its guard only stops a hang. The guard
# is the same for every wait and generous; a slow machine scales it.
hang_guard=$(awk -v s="${TARNIX_TEST_TIME_SCALE:-1}" \
  'BEGIN { if (s !~ /^[0-9]*\.?[0-9]+$/ || s <= 0) s = 1; g = 60 * s; printf "%d", g == int(g) ? g : int(g) + 1 }')
export TARNIX_TEST_TIME_SCALE=${TARNIX_TEST_TIME_SCALE:-1}
wait_due() {
  local end=$((SECONDS + $1 + hang_guard)); shift
  until "$@"; do
    [ $SECONDS -ge $end ] && { "$@"; return; }
    sleep 0.1
  done
}
wait_for() { wait_due 0 "$@"; }
equals() {
  [ "$1" = "$2" ] || { echo "  got: $1"; echo "  wanted: $2"; return 1; }
}
alive() { kill -0 "${1:-}" 2>/dev/null; }
# A process never started (an empty id) has not ended: it was never seen.
dead() { [ -n "${1:-}" ] && ! alive "$1"; }
under_xvfb() {
  [ -n "${TARNIX_IN_XVFB:-}" ] && return 0
  exec xvfb-run -a -s "-screen 0 ${xvfb_screen:-1280x1024x24}" env TARNIX_IN_XVFB=1 bash "$0" "$@"
}
bench_failed() {
  echo "bench check failed: $*"
  echo "$*" >>"${bench_problems:?}"
}
bench_exit() {
  [ -s "${bench_problems:?}" ] || return 0
  echo "bench: $(grep -c '' "$bench_problems") check(s) failed"
  exit 1
}
