# Sourced: per-stage CPU time of the CI run, so that its cost stays watched.
#   stage NAME   ends the running stage (its line is printed) and starts NAME
#   stage_end    ends the running stage
# A line reads "stage-cpu NAME: C s (user U s, sys S s), wall W s": the CPU of
# every finished process the stage waited for (the shell's `times`), which is
# what a 2-core machine has to give; daemons that outlive their starter (the
# Wine server and its services) are not in it.
# The lines also go to build/stage-times.txt.
_stage_name="" _stage_cpu0="" _stage_t0=0
_stage_cpu() {
  # The children's user and system time in milliseconds, into $_stage_ms.
  # `times` runs in this shell: in a subshell it would see no children.
  local f=${TMPDIR:-/tmp}/tarnix-stage-times.$$
  times >"$f"
  _stage_ms=$(awk 'NR == 2 {
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t[i] = (p[1] * 60 + p[2]) * 1000 }
    printf "%d %d\n", t[1], t[2] }' "$f")
  rm -f "$f"
}
stage_end() {
  [ -n "$_stage_name" ] || return 0
  local u1 s1 u0 s0 line
  _stage_cpu
  read -r u1 s1 <<<"$_stage_ms"
  read -r u0 s0 <<<"$_stage_cpu0"
  line=$(awk -v n="$_stage_name" -v u=$((u1 - u0)) -v s=$((s1 - s0)) -v w=$(($(date +%s) - _stage_t0)) \
    'BEGIN { printf "stage-cpu %s: %.1f s (user %.1f s, sys %.1f s), wall %d s", n, (u + s) / 1000, u / 1000, s / 1000, w }')
  echo "$line"
  mkdir -p build && echo "$line" >>build/stage-times.txt
  _stage_name=""
}
stage() {
  stage_end
  _stage_name=$1
  _stage_cpu
  _stage_cpu0=$_stage_ms
  _stage_t0=$(date +%s)
}
