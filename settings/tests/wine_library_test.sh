#!/usr/bin/env bash
# The library self-check of tarnix-settings (--library-test) under Wine, with
# TARNIX_DATA on a scratch copy of a small fixture library:
#   without an engine server, nine lines: the listing fails, the other eight
#   pass against the data folder itself, and the report ends with a line feed;
#   with the engine server of that data folder running, all nine pass;
#   either way the run's scratch folder is gone and the user's own word stays;
#   a link planted at the folder's old fixed name in the temporary folder
#   (a Unix symbolic link, which Wine shows as a plain folder) is never
#   written through nor emptied.
# usage: wine_library_test.sh BUILD_DIR FIXTURE_DIR
set -u
build=$(cd "$1" && pwd)
fixture=$(cd "$2" && pwd)
root="$(cd "$(dirname "$0")/../.." && pwd)"
run=$root/cmake/wine-run.sh
source "$root/testing/wine_checks.sh"
envrun=$build/tools/envrun/envrun.exe
settings=$build/settings/tarnix-settings.exe
server=$build/server/tarnix-server.exe
started=$(date +%s)

work=$(mktemp -d /tmp/tarnix-library-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
data=$work/data logs=$work/logs temp=$work/temp victim=$work/victim
mkdir -p "$logs" "$temp" "$victim"
printf mine > "$victim/words.txt"
printf keep > "$victim/keep.txt"
ln -s "$victim" "$temp/tarnix-library-test"
cp -r "$fixture" "$data"
env_args=("TARNIX_DATA=$(win "$data")" "LOCALAPPDATA=$(win "$logs")" "TEMP=$(win "$temp")" "TMP=$(win "$temp")")
report=$work/report.txt

self_test() {
  rm -f "$report"
  "$run" "$envrun" "${env_args[@]}" -- "$settings" --library-test "$(win "$report")" >/dev/null 2>&1
}
lines() { wc -l < "$report"; }
ends_with_line_feed() { [ "$(tail -c 1 "$report" | od -An -c | tr -d ' ')" = '\n' ]; }
own_word_stays() { grep -q "	你好	" "$data/user_dict.tsv"; }
run_words_gone() { ! grep -qE "郑雨桐|数据中台|星澜系统|临溪园区" "$data/user_dict.tsv"; }

check "without a server the self-check exits 0" self_test
check "it writes nine lines" equals "$(lines)" 9
check "ending with a line feed" ends_with_line_feed
check "the first says the server did not answer" equals "$(head -1 "$report")" "FAIL server answers UserWords"
check "the other eight pass" equals "$(tail -n +2 "$report" | grep -c '^PASS ')" 8
# Nothing but the planted link is left in the temporary folder.
scratch_gone() { [ "$(ls -A "$temp")" = tarnix-library-test ]; }
victim_intact() {
  [ "$(cat "$victim/words.txt")" = mine ] && [ "$(cat "$victim/keep.txt")" = keep ] && [ ! -e "$victim/doc.txt" ] &&
    [ -L "$temp/tarnix-library-test" ]
}
check "the scratch folder is gone" scratch_gone
check "the link planted in the temporary folder and its target are untouched" victim_intact
check "the user's own word stays" own_word_stays
check "the run's words are gone" run_words_gone
sed 's/^/  report: /' "$report"

"$run" "$envrun" "${env_args[@]}" -- "$server" &
server_pid=$!
check "the server of the data folder serves" wait_for grep -q "] serving " "$logs/Tarnix/server.log"
check "with the server the self-check exits 0" self_test
check "all nine pass" equals "$(grep -c '^PASS ' "$report")" 9
check "ending with a line feed" ends_with_line_feed
check "the scratch folder is gone" scratch_gone
check "the planted link and its target are still untouched" victim_intact
"$run" "$envrun" "${env_args[@]}" -- "$server" --quit >/dev/null 2>&1
wait $server_pid 2>/dev/null
check "the server saved: the user's own word stays" own_word_stays
check "and the run's words are gone" run_words_gone
sed 's/^/  report: /' "$report"
[ $failures -eq 0 ] || { echo "--- server.log"; cat "$logs/Tarnix/server.log"; echo "--- user_dict.tsv"; cat "$data/user_dict.tsv"; }

echo "$passes passed, $failures failed in $(($(date +%s) - started)) s"
[ $failures -eq 0 ]
