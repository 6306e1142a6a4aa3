#!/usr/bin/env bash
# Where the text service meets the processor, the framework and its host
# process: tarnix.dll under Wine + Xvfb, played by tools/tsfhost, on the built
# models.
#   a Shift release that switches nothing still ends its press, so the next
#   tap of the other Shift switches (in-process and through the server);
#   deactivation in the middle of a code ends it as a focus change does;
#   the character before the caret after the application's own edits
#   (a Han character, half of a supplementary one, nothing, a focus change,
#   an unchanged caret);
#   crash records only for faults in the library's own code, every fault
#   handed on to the host's filter with its answer kept;
#   DllCanUnloadNow while a window of the library lives.
# usage: wine_seams.sh BUILD_DIR MODELS_DIR
set -u
# One virtual display for the whole run: Wine's desktop process outlives each
# program and must keep its display.
source "$(dirname "$0")/../../testing/wine_checks.sh"
under_xvfb "$@"
build=$(cd "$1" && pwd)
models=$2
source "$(dirname "$0")/tsf_wine.sh"
tsf_start seams wine-seams

last_doc() { grep '^doc: ' "$work/$1.out" | tail -1; }
crash_records() { find "$logs/Tarnix" -maxdepth 1 -name 'crash-*.json' 2>/dev/null | sort; }

start='load
class-object tarnix IClassFactory
create ITfTextInputProcessorEx
activate'

# ---- a Shift release that switches nothing ----
# A capital typed with the right Shift; its release switches nothing, but it
# must end that press: the left Shift's tap that follows switches at once
# (the code e is committed as it stands).
capital='doc
key down 0xA1 scan=0x36
press 0x48
key up 0xA1 scan=0x36
press 0x45
key down 0xA0 scan=0x2A
key up 0xA0 scan=0x2A
print doc'
printf '%s\n%s\n' "$start" "$capital" | host capital TARNIX_NO_SERVER=1
check "after a capital with the right Shift, one tap of the left Shift switches" \
  equals "$(last_doc capital)" 'doc: "He" selection=2,2 composition=none'
check "and that tap is eaten" grep -qx 'key up 0xA0: test=eaten key=eaten [0-9.]* ms' "$work/capital.out"

# With only the left Shift switching, a bare tap of the right one must not
# keep the left one's next tap from switching.
echo '{"toggleKey":"leftShift"}' > "$data/settings.json"
printf '%s\n%s\n' "$start" 'doc
key down 0xA1 scan=0x36
key up 0xA1 scan=0x36
key down 0xA0 scan=0x2A
key up 0xA0 scan=0x2A
press a
print doc' | host left-only TARNIX_NO_SERVER=1
rm -f "$data/settings.json"
check "toggleKey leftShift: a left tap after a bare right tap switches to English" \
  equals "$(last_doc left-only)" 'doc: "a" selection=1,1 composition=none'

# ---- deactivation in the middle of a code ----
# Switching to another input method and back drops the open code as a focus
# change does: the next code starts afresh.
for how in switch focus; do
  if [ $how = switch ]; then away='deactivate
activate'; else away='focus none
focus doc'; fi
  printf '%s\n%s\n' "$start" "doc
press w
press q
press v
$away
windows
doc
press f
press j
press b
press p
print doc" | host "away-$how" TARNIX_NO_SERVER=1
done
check "a code left open by a focus change does not reach the next one" \
  equals "$(last_doc away-focus)" 'doc: "进院" selection=2,2 composition=none'
check "deactivation in the middle of a code ends it as a focus change does" \
  equals "$(last_doc away-switch)" "$(last_doc away-focus)"
check "and hides the panel" grep -q '^window TarnixPanel hidden' "$work/away-switch.out"

# ---- the character before the caret ----
# What the processor knows of it shows in a capital typed after it: after a
# Han character the automatic space comes first (and the key is eaten),
# after anything else the capital goes to the application as typed. Each
# case starts from a Han character before the caret, which the
# application's edit tells.
han='doc 中
edit'
before_case() {  # name, steps, wanted document
  printf '%s\n%s\n%s\n%s\n' "$start" "$han" "$2" 'type A
print doc' | host "before-$1" TARNIX_NO_SERVER=1
  check "before the caret: $1" equals "$(last_doc "before-$1")" "$3"
}
before_case "a Han character" '' 'doc: "中 A" selection=3,3 composition=none'
before_case "half of a supplementary character stands as U+FFFD" 'doc 𠀀
edit' 'doc: "𠀀A" selection=3,3 composition=none'
before_case "nothing, at the start of the document" 'doc
edit' 'doc: "A" selection=1,1 composition=none'
before_case "the same character again after a focus change" 'focus none
focus doc
edit' 'doc: "中 A" selection=3,3 composition=none'
before_case "an unchanged character is not told again" 'press left
edit' 'doc: "中A" selection=2,2 composition=none'

# ---- crash records ----
# The library's filter is the whole process's: a fault of the host leaves no
# record of ours, and the host's own filter gets it with its answer kept
# (here: step over it and go on).
printf 'crash-filter\n%s\ncrash host\necho -- still here\n' "$start" | host crash-host TARNIX_NO_SERVER=1
check "a fault of the host reaches the host's own filter" grep -qx 'host filter: 0xC0000005 in host' "$work/crash-host.out"
check "whose answer is kept: the host goes on" grep -qx 'crash: the host went on' "$work/crash-host.out"
check "a fault of the host leaves no crash record" equals "$(crash_records)" ""

printf 'crash-filter\n%s\ncrash library\n' "$start" | host crash-library TARNIX_NO_SERVER=1
check "a fault in the library reaches the host's filter too" \
  grep -qx 'host filter: 0xC0000005 in library' "$work/crash-library.out"
check "a fault in the library's own code leaves one record" equals "$(crash_records | wc -l)" 1
record=$(crash_records | head -1)
check "the record names the library" grep -qF '"frames":["tarnix.dll: :0:0"]' "${record:-/dev/null}"
check "and the fault" grep -qF '"exception":"structured exception 0xc0000005"' "${record:-/dev/null}"

# ---- the library stays while its windows live ----
printf '%s\n%s\n' "$start" 'press w
deactivate
release service
release factory
pump 200
windows
can-unload
close TarnixPanel
close TarnixBadge
can-unload' | host unload TARNIX_NO_SERVER=1
check "the panel and the badge outlive deactivation" \
  equals "$(grep -c '^window Tarnix\(Panel\|Badge\) ' "$work/unload.out")" 2
check "DllCanUnloadNow is S_FALSE while a window of the library lives" \
  equals "$(grep '^can-unload: ' "$work/unload.out" | head -1)" "can-unload: S_FALSE"
check "and S_OK once the windows are gone" \
  equals "$(grep '^can-unload: ' "$work/unload.out" | sed -n 2p)" "can-unload: S_OK"

# ---- through the server ----
# The same Shift release over the pipe: asked, then processed at the same
# time. Half of a supplementary character crosses the pipe as U+FFFD (alone,
# it could not be written as UTF-8).
echo '{"verbosePerfLog":true}' > "$data/settings.json"
printf '%s\n%s\n%s\n' "$start" "$capital" 'doc 中
edit
doc 𠀀
edit
type A
print doc' | host server
rm -f "$data/settings.json"
check "through the server, one tap of the left Shift switches after a capital" \
  equals "$(grep '^doc: ' "$work/server.out" | sed -n 2p)" 'doc: "He" selection=2,2 composition=none'
check "through the server, half of a supplementary character stands as U+FFFD" \
  equals "$(last_doc server)" 'doc: "𠀀A" selection=3,3 composition=none'
check "the server answered every call" bash -c "grep -q '] started tarnix-server' '$log' &&
  grep -q '] perf: key #[0-9]* taken [0-9.]* ms (server)' '$log' &&
  ! grep -q -e 'server unreachable' -e 'server call failed' '$log'"
"$run" "$envrun" "${env_args[@]}" -- "$server" --quit > /dev/null 2>&1
check "the server ends on --quit" wait_for grep -q "quit (asked by pid" "$server_log"

[ $failures -eq 0 ] || {
  for f in "$work"/*.out; do
    echo "--- $(basename "$f" .out) (exit $(cat "${f%.out}.code" 2>/dev/null))"; cat "$f" "${f%.out}.err"
  done
  echo "--- tip.log"; cat "$log"; echo "--- server.log"; cat "$server_log" 2>/dev/null
}
echo "$passes passed, $failures failed in $(($(date +%s) - started)) s"
[ $failures -eq 0 ]
