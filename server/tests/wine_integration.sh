#!/usr/bin/env bash
# The server under Wine, driven through the real pipe by kovra-pipe:
#   typing w q v b (and a space) answers exactly as kovra-type does,
#   a second server logs "not serving" and exits,
#   a settings.json changed while the server runs changes the next answers,
#   a setting changed by a key shortcut is written back, unknown keys kept,
#   Quit (the request of tarnix-server --quit) saves the learned data, which
#   a restarted server reads back (the learned Pinyin words through its model
#   loader), and --quit ends a server,
#   in the test profile an idle server ends by itself,
#   at start the server removes the temporary files of its own names that a
#   killed process left, and nothing else,
#   a shipped Wubi image whose text was changed is passed over and logged once.
# With the built models (required when MODELS_DIR exists) the typing itself is
# checked too: Wubi and Pinyin both give 你好, and the Pinyin model loads.
# usage: wine_integration.sh BUILD_DIR [MODELS_DIR]
set -u
build=$(cd "$1" && pwd)
models=${2:-}
root="$(cd "$(dirname "$0")/../.." && pwd)"
run=$root/cmake/wine-run.sh
source "$root/testing/wine_checks.sh"
envrun=$build/tools/envrun/envrun.exe
server=$build/server/tarnix-server.exe
pipe=$build/tools/kovra-pipe/kovra-pipe.exe
type=$build/tools/kovra-type/kovra-type.exe
started=$(date +%s)

work=$(mktemp -d /tmp/tarnix-server-it.XXXXXX)
trap 'rm -rf "$work"' EXIT
data=$work/data logs=$work/logs ref=$work/ref
mkdir -p "$data/models" "$logs" "$ref"
env_args=("TARNIX_DATA=$(win "$data")" "LOCALAPPDATA=$(win "$logs")")
log=$logs/Tarnix/server.log
settings=$data/settings.json
logged() { grep -q "$1" "$log" 2>/dev/null; }
count_logged() { grep -c "$1" "$log" 2>/dev/null; }

have_models=0
if [ -n "$models" ] && [ -d "$models" ]; then
  # The folder exists, so the models were built: an incomplete folder is a
  # failure, not a reason to test on nothing.
  have_models=1
  check "the models folder holds the Wubi table and the Pinyin model" \
    test -s "$models/wubi86.tsv" -a -s "$models/pinyin-lm.bin"
  find "$models/" -maxdepth 1 -type f -exec cp {} "$data/models/" \;  # the slash follows a linked folder
fi

key() {  # key JSON, now, [shift], [ctrl]
  printf '{"Process":{"ev":{"Key":{"key":%s,"mods":{"shift":%s,"ctrl":%s,"alt":false,"meta":false}}},"now":%s}}\n' \
    "$1" "${3:-false}" "${4:-false}" "$2"
}
requests() {
  key '{"Char":"w"}' 1700000000.0
  key '{"Char":"q"}' 1700000000.1
  key '{"Char":"v"}' 1700000000.2
  key '{"Char":"b"}' 1700000000.3
  key '{"Char":" "}' 1700000000.4
  printf '{"Wants":{"ev":"Blur","now":1700000001.0}}\n'
}
# Later typing happens at the wall-clock time, as a text service sends it,
# each request 0.2 s after the one before. Build request files with
# { ...; } > file, not in pipelines, so the clock moves on in this shell.
clock=$(date +%s)
tick() { clock=$(awk -v t="$clock" -v n="$(date +%s.%N)" 'BEGIN { t += 0.2; if (n > t) t = n; printf "%.1f", t }'); }
press() { tick; key "$1" "$clock" "${2:-false}" "${3:-false}"; }  # key JSON, [shift], [ctrl]
type_keys() {  # letters
  local s=$1 i
  for ((i = 0; i < ${#s}; i++)); do press "{\"Char\":\"${s:i:1}\"}"; done
}
blur() { tick; printf '{"Process":{"ev":"Blur","now":%s}}\n' "$clock"; }
pipe_run() {  # name; requests on stdin, answers in $work/name.out
  "$run" "$envrun" "${env_args[@]}" -- "$pipe" --wait "$hang_guard" > "$work/$1.out" 2> "$work/$1.err"
}
# One fact of a kovra-pipe run's answers: the committed text, the texts of
# the last panel (of the first N answers), or the last Ui as sorted compact
# JSON.
answers() {  # file, commits | items [N] | ui
  python3 - "$@" <<'EOF'
import json, sys
rs = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if l.startswith("{")]
if len(sys.argv) > 3:
    rs = rs[:int(sys.argv[3])]
outs = [r["Output"] for r in rs if "Output" in r]
acts = [a for o in outs for a in o["out"]["actions"] if isinstance(a, dict)]
panels = [a["ShowPanel"] for a in acts if "ShowPanel" in a]
what = sys.argv[2]
if what == "commits":
    print("".join(a["Commit"] for a in acts if "Commit" in a))
elif what == "items":
    print(" ".join(i["text"] for i in panels[-1]["items"]) if panels else "")
elif what == "ui":
    print(json.dumps(outs[-1]["ui"], sort_keys=True, separators=(",", ":")) if outs else "")
EOF
}
ui_has() {  # file, "key":value
  local ui; ui=$(answers "$1" ui)
  [[ $ui == *"$2"* ]] || { echo "  ui: $ui"; return 1; }
}

# Left by a killed save (no process has the id 999999999), and a user's file.
printf 'partial' > "$data/user_dict.tmp999999999"
printf 'mine' > "$data/notes.tmp999999999"
"$run" "$envrun" "${env_args[@]}" -- "$server" &
first=$!
check "server starts serving" wait_for logged "] serving "
check "a killed save's temporary file is removed at start" test ! -e "$data/user_dict.tmp999999999"
check "a file of another name stays" test -e "$data/notes.tmp999999999"
rm -f "$data/notes.tmp999999999"  # later checks look for what the server wrote
if [ $have_models = 1 ]; then
  check "the server opened the Wubi and Pinyin tables" logged "(wubi [0-9]*, pinyin [0-9]*)"
  check "the Pinyin model loads in the background" wait_for logged "] pinyin model ready in "
else
  check "without models the Pinyin model is missing" wait_for logged "] pinyin model missing in "
fi

requests > "$work/requests.txt"
pipe_run pipe < "$work/requests.txt"
"$run" "$type" --models "$(win "$data/models")" --models "$(win "$build/server")" --user "$(win "$ref")" \
  < "$work/requests.txt" > "$work/type.out" 2> "$work/type.err"
check "kovra-pipe answers every request" test "$(grep -c '' "$work/pipe.out")" -eq 6
check "answers equal kovra-type's" cmp -s "$work/pipe.out" "$work/type.out"
[ $have_models = 1 ] && check "w q v b and Space commit 你好" equals "$(answers "$work/pipe.out" commits)" "你好"

# The round trip of one Process request (reported, not judged).
printf '{"Process":{"ev":"Blur","now":1700000002.0}}\n' |
  "$run" "$envrun" "${env_args[@]}" -- "$pipe" --wait "$hang_guard" --bench 500 2>&1 | tee "$work/bench.txt"
check "the round trip is measured" grep -q 'p99' "$work/bench.txt"

# Eight clients typing at once each get every answer. Each one's key ends
# the code another left open, whose connection the server then closes: they
# connect again, as text services do.
for i in 1 2 3 4 5 6 7 8; do
  "$run" "$envrun" "${env_args[@]}" -- "$pipe" --wait "$hang_guard" --reconnect < "$work/requests.txt" \
    > "$work/many.$i.out" 2>&1 &
done
wait_clients() { for i in 1 2 3 4 5 6 7 8; do [ "$(grep -c '^{' "$work/many.$i.out")" -eq 6 ] || return 1; done; }
check "eight concurrent clients all answered" wait_for wait_clients

"$run" "$envrun" "${env_args[@]}" -- "$server" &
second=$!
check "a second server exits" wait_for dead $second
check "the second server logs not serving" logged "not serving "
check "the first server still runs" alive $first

# settings.json replaced while the server runs (through a rename, as the
# settings program does it): the maintenance tick picks it up within 5 s.
printf '{"inputScheme":"pinyin","candidatesPerPage":3,"candidateFontSize":20,"laterVersion":{"kept":[1,"二"]}}' \
  > "$settings.tmp" && mv "$settings.tmp" "$settings"
check "a changed settings.json is reloaded" wait_for logged "] settings reloaded"
# Then s h i y a n and the second candidate: a learned Pinyin word, which
# pinyin-user.tsv keeps and the model loader of a later server reads back.
{ blur; type_keys nihao; press '{"Char":" "}'; type_keys shiyan; press '{"Char":"2"}'; } > "$work/pinyin.req"
pipe_run pinyin < "$work/pinyin.req"
check "the next Ui shows the reloaded scheme and font size" \
  ui_has "$work/pinyin.out" '"font_px":20,"full_width":false,"gloss":false,"pinyin":true'
if [ $have_models = 1 ]; then
  check "the reloaded page size holds" equals "$(answers "$work/pinyin.out" items 6 | wc -w)" 3
  check "nihao and Space commit 你好 in Pinyin" equals "$(answers "$work/pinyin.out" commits 7)" "你好"
  pinyin_learned=$(answers "$work/pinyin.out" items 13 | awk '{ print $2 }')
  check "choosing the second Pinyin candidate commits it" \
    equals "$(answers "$work/pinyin.out" commits)" "你好${pinyin_learned:-?}"
  check "the chosen Pinyin word is learned" grep -q "^shi'yan	${pinyin_learned:-?}	" "$data/pinyin-user.tsv"
fi

# Ctrl+Shift+P switches the scheme inside the engine; the server writes the
# change into settings.json, over the keys it does not know.
press '{"Char":"P"}' true true > "$work/shortcut.req"
pipe_run shortcut < "$work/shortcut.req"
check "the shortcut switches to Wubi" ui_has "$work/shortcut.out" '"pinyin":false'
check "the shortcut's change is written back" wait_for logged "] settings saved (inputScheme)"
settings_hold() {
  python3 - "$settings" <<'EOF'
import json, sys
s = json.load(open(sys.argv[1], encoding="utf-8"))
want = {"inputScheme": "wubi", "candidatesPerPage": 3, "candidateFontSize": 20, "laterVersion": {"kept": [1, "二"]}}
bad = {k: s.get(k) for k, v in want.items() if s.get(k) != v}
if bad or "learnFrequency" not in s:
    print("  settings.json:", json.dumps(s, ensure_ascii=False)[:400])
    sys.exit(1)
EOF
}
check "settings.json holds the switched scheme, the file's other keys and the full record" settings_hold

# The write-back's log line dates a maintenance tick; the next ones follow
# every 5 s. Half a second after the next one, the server's own write has
# not come back as a reload.
tick_at=$(grep -m1 '] settings saved (inputScheme)' "$log" | cut -d' ' -f1)
[ -n "$tick_at" ] || tick_at=$(date +%s.%N)  # the check above failed already
next_tick=$(awk -v t="$tick_at" -v n="$(date +%s.%N)" 'BEGIN { while (t <= n) t += 5; printf "%.3f", t }')
sleep "$(awk -v t="$next_tick" -v n="$(date +%s.%N)" 'BEGIN { printf "%.3f", t + 0.5 - n }')"
check "the written-back file is not reloaded" equals "$(count_logged '] settings reloaded')" 1

# Learning: the second candidate of t f f n, chosen once, goes first. The
# same kovra-pipe run then sends Quit (as tarnix-server --quit does), a few
# milliseconds after the choice and well before the next tick: only the
# quit's save can keep it.
{
  if [ $have_models = 1 ]; then type_keys tffn; press '{"Char":"2"}'; type_keys tffn; press '"Escape"'; fi
  echo '"Quit"'
} > "$work/learn.req"
pipe_run learn < "$work/learn.req"
if [ $have_models = 1 ]; then
  learned=$(answers "$work/learn.out" items 4 | awk '{ print $2 }')
  check "t f f n offers a second candidate" test -n "$learned"
  check "choosing the second candidate commits it" equals "$(answers "$work/learn.out" commits)" "${learned:-?}"
  check "the chosen candidate goes first" \
    equals "$(answers "$work/learn.out" items | awk '{ print $1 }')" "${learned:-?}"
fi
check "Quit is answered Ok" equals "$(tail -1 "$work/learn.out")" '"Ok"'
check "Quit ends the server" wait_for dead $first
check "quit is logged" logged "quit (asked by pid "
check "the learned data is saved" test -n "$(ls "$data" | grep -v -e '^models$' -e '^settings.json$')"
if [ $have_models = 1 ]; then
  check "the learned choice is in wubi_user_freq.tsv" grep -q "^tffn	$learned	" "$data/wubi_user_freq.tsv"
fi

"$run" "$envrun" "${env_args[@]}" -- "$server" &
third=$!
serving() { [ "$(count_logged '] serving ')" -ge "$1" ]; }
check "the restarted server serves" wait_for serving 2
{ blur; type_keys tffn; press '"Escape"'; } > "$work/restarted.req"
pipe_run restarted < "$work/restarted.req"
check "the restarted server reads the written-back settings" \
  ui_has "$work/restarted.out" '"font_px":20,"full_width":false,"gloss":false,"pinyin":false'
if [ $have_models = 1 ]; then
  check "the learned order comes back after the restart" \
    equals "$(answers "$work/restarted.out" items | awk '{ print $1 }')" "${learned:-?}"
  ready_twice() { [ "$(count_logged '] pinyin model ready in ')" -ge 2 ]; }
  check "the restarted server loads the Pinyin model" wait_for ready_twice
  { press '{"Char":"P"}' true true; type_keys shiyan; press '"Escape"'; } > "$work/restarted_pinyin.req"
  pipe_run restarted_pinyin < "$work/restarted_pinyin.req"
  check "the learned Pinyin word comes first after the restart" \
    equals "$(answers "$work/restarted_pinyin.out" items | awk '{ print $1 }')" "${pinyin_learned:-?}"
fi

"$run" "$envrun" "${env_args[@]}" -- "$server" --quit
check "--quit exits with 0" test $? -eq 0
check "--quit ends the server" wait_for dead $third
check "the --quit is logged" equals "$(count_logged 'quit (asked by pid ')" 2

if [ $have_models = 1 ]; then
  # The shipped Wubi image with the bytes of 你 under w q changed to 佡,
  # its text untouched: the server passes over the image, types from the
  # text, and logs the refusal once. (The scheme is Wubi again: the last
  # server may have written back its switch to Pinyin.) An image without
  # those bytes would be taken unchanged, and the checks on it pass unseen.
  check "the shipped Wubi image holds 你 under w q, changed to 佡" \
    python3 - "$data/models/wubi86.bin" "$settings" <<'EOF'
import json, os, sys
path, settings = sys.argv[1], sys.argv[2]
s = json.load(open(settings, encoding="utf-8"))
s["inputScheme"] = "wubi"
open(settings, "w", encoding="utf-8").write(json.dumps(s))
data = open(path, "rb").read()
old, new = "wq你".encode(), "wq佡".encode()
if old not in data:
    print("  wubi86.bin holds no wq你")
    sys.exit(1)
open(path + ".new", "wb").write(data.replace(old, new, 1))
os.replace(path + ".new", path)
EOF
fi
"$run" "$envrun" "${env_args[@]}" -- "$server" &
fourth=$!
check "a server started again serves" wait_for serving 3
if [ $have_models = 1 ]; then
  { blur; type_keys wq; press '{"Char":" "}'; } > "$work/shipped.req"
  pipe_run shipped < "$work/shipped.req"
  check "a changed shipped Wubi image is not taken: w q and Space commit 你" \
    equals "$(answers "$work/shipped.out" commits)" "你"
  check "the refused image is logged" wait_for logged "] shipped image .*wubi86.bin refused (its bytes changed)"
  check "the refusal is logged once" equals "$(count_logged '] shipped image ')" 1
fi
check "the test profile ends an idle server" wait_due 30 dead $fourth
check "the idle exit is logged" logged "test profile idle: exiting"

for p in $first $third $fourth; do alive $p && kill $p; done
[ $failures -eq 0 ] || { echo "--- server.log"; cat "$log"; echo "--- kovra-pipe"; cat "$work/pipe.out" "$work/pipe.err";
  echo "--- kovra-type"; cat "$work/type.out" "$work/type.err";
  for f in pinyin shortcut learn restarted restarted_pinyin shipped; do
    [ -f "$work/$f.out" ] && { echo "--- $f"; cat "$work/$f.out" "$work/$f.err"; }
  done
  for i in 1 2 3 4 5 6 7 8; do
    n=$(grep -c '^{' "$work/many.$i.out")
    [ "$n" -eq 6 ] || { echo "--- many.$i ($n answers)"; grep -v '^{' "$work/many.$i.out"; }
  done; }
grep -m1 '] serving ' "$log"
tail -2 "$work/pipe.out" | head -1
echo "$passes passed, $failures failed in $(($(date +%s) - started)) s"
[ $failures -eq 0 ]
