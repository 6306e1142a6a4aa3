# Shell helpers of the integration tests under Wine; sourced, not run.
#   win PATH                the Windows name of a Unix path (Z:\...)
#   check NAME COMMAND...   counts and prints "ok: NAME" or "FAILED: NAME"
#   wait_for SECONDS CMD... polls every 0.1 s until the command succeeds
#   equals GOT WANTED       succeeds on equal texts, else shows both
#   alive PID, dead PID     whether a process runs
#   under_xvfb ARGS...      runs the sourcing script again, once, inside a
#                           virtual display of its own (screen $xvfb_screen,
#                           by default 1280x1024x24); call it first
failures=0 passes=0
win() { echo "Z:${1//\//\\}"; }
check() {
  local name=$1; shift
  if "$@"; then passes=$((passes + 1)); echo "ok: $name"; else failures=$((failures + 1)); echo "FAILED: $name"; fi
}
wait_for() {
  local n=$(($1 * 10)); shift
  while [ $n -gt 0 ]; do "$@" && return 0; sleep 0.1; n=$((n - 1)); done
  return 1
}
equals() {
  [ "$1" = "$2" ] || { echo "  got: $1"; echo "  wanted: $2"; return 1; }
}
alive() { kill -0 "$1" 2>/dev/null; }
dead() { ! alive "$1"; }
under_xvfb() {
  [ -n "${TARNIX_IN_XVFB:-}" ] && return 0
  exec xvfb-run -a -s "-screen 0 ${xvfb_screen:-1280x1024x24}" env TARNIX_IN_XVFB=1 bash "$0" "$@"
}
