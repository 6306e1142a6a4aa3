#!/usr/bin/env bash
# Typing into an application: tarnix.dll under Wine + Xvfb, played by
# tools/tsfhost, on the built models.
#   a table of key scripts -> document text, composition, panel and badge,
#   with edit sessions granted at once and deferred; a refused session;
#   Pinyin; the panel's place at the caret and near the work area's edges;
#   a click on row 2; pictures of the panel and the badge (kept as
#   artefacts) checked against the layout; the language-bar button;
#   typing through the server, and on in-process when it is killed.
# usage: wine_typing.sh BUILD_DIR MODELS_DIR ARTIFACTS_DIR
set -u
# One virtual display for the whole run: Wine's desktop process outlives each
# program and must keep its display.
source "$(dirname "$0")/../../testing/wine_checks.sh"
under_xvfb "$@"
build=$(cd "$1" && pwd)
models=$2
artifacts=$(mkdir -p "$3" && cd "$3" && pwd)
source "$(dirname "$0")/tsf_wine.sh"
tsf_start typing wine-gui
# The windows draw in "Microsoft YaHei UI" (the icon in "Microsoft YaHei"):
# this machine's CJK font stands in for both.
for face in "Microsoft YaHei UI" "Microsoft YaHei"; do
  "$run" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
done

# What a table compares: the document, the windows reduced to their state,
# and the keys without their times.
summary() {
  grep -E '^(-- |doc: |key |window Tarnix)' "$work/$1.out" |
    sed -E -e 's/ [0-9.]+ ms$//' \
      -e 's/^window TarnixPanel (visible|hidden).*/panel \1/' \
      -e 's/^window TarnixBadge (visible|hidden) [-0-9 ]*(.*)$/badge \1 \2/' -e 's/ $//'
}
same_text() {  # got, wanted
  diff <(printf '%s\n' "$1") <(printf '%s\n' "$2") >/dev/null ||
    { diff <(printf '%s\n' "$1") <(printf '%s\n' "$2") | sed 's/^/  /'; return 1; }
}
logged() { grep -q -- "$1" "$log" 2>/dev/null; }
# Client coordinates of a colour's box in a window: "L T R B".
spot() { grep -m1 "^spot: " "$work/$1.out" | sed -n "${2:-1}p" | cut -d' ' -f2-5; }

start='load
class-object tarnix IClassFactory
create ITfTextInputProcessorEx
activate'

# ---- the windows on their own ----
"$run" "$build/tip/tip_ui_tests.exe" --gtest_brief=1 > "$work/ui.out" 2>&1
check "the windows' own tests pass" test $? -eq 0
grep -q 'FAILED\|Failure' "$work/ui.out" && cat "$work/ui.out"

# ---- the typing table ----
table='echo -- Wubi w q v b, then Space
doc
press w
print doc
press q
press v
press b
print doc
windows
press space
print doc
windows
echo -- Backspace edits the code, Escape clears it
doc
press w
press q
press v
press backspace
print doc
press escape
print doc
windows
echo -- a digit selects
doc
press w
press q
press v
press b
press 1
print doc
echo -- a Shift tap toggles, English letters pass
doc
press shift
windows
press a
press b
press c
press space
print doc
sleep 100
press shift
windows
echo -- the keyboard-disabled and empty-context compartments
doc
compartment keyboard-disabled 1
press w
print doc
compartment keyboard-disabled 0
compartment empty-context 1
doc
press q
print doc
compartment empty-context 0'

wanted_table='-- Wubi w q v b, then Space
doc: "" selection=0,0 composition=none
key down 0x57: test=eaten key=eaten
key up 0x57: test=passed
doc: "w" selection=1,1 composition=0,1 "w"
key down 0x51: test=eaten key=eaten
key up 0x51: test=passed
key down 0x56: test=eaten key=eaten
key up 0x56: test=passed
key down 0x42: test=eaten key=eaten
key up 0x42: test=passed
doc: "wqvb" selection=4,4 composition=0,4 "wqvb"
badge hidden
panel visible
key down 0x20: test=eaten key=eaten
key up 0x20: test=passed
doc: "你好" selection=2,2 composition=none
badge hidden
panel hidden
-- Backspace edits the code, Escape clears it
doc: "" selection=0,0 composition=none
key down 0x57: test=eaten key=eaten
key up 0x57: test=passed
key down 0x51: test=eaten key=eaten
key up 0x51: test=passed
key down 0x56: test=eaten key=eaten
key up 0x56: test=passed
key down 0x08: test=eaten key=eaten
key up 0x08: test=passed
doc: "wq" selection=2,2 composition=0,2 "wq"
key down 0x1B: test=eaten key=eaten
key up 0x1B: test=passed
doc: "" selection=0,0 composition=none
badge hidden
panel hidden
-- a digit selects
doc: "" selection=0,0 composition=none
key down 0x57: test=eaten key=eaten
key up 0x57: test=passed
key down 0x51: test=eaten key=eaten
key up 0x51: test=passed
key down 0x56: test=eaten key=eaten
key up 0x56: test=passed
key down 0x42: test=eaten key=eaten
key up 0x42: test=passed
key down 0x31: test=eaten key=eaten
key up 0x31: test=passed
doc: "你好" selection=2,2 composition=none
-- a Shift tap toggles, English letters pass
doc: "" selection=0,0 composition=none
key down 0x10: test=passed
key up 0x10: test=eaten key=eaten
badge visible "英"
panel hidden
key down 0x41: test=passed
key up 0x41: test=passed
key down 0x42: test=passed
key up 0x42: test=passed
key down 0x43: test=passed
key up 0x43: test=passed
key down 0x20: test=passed
key up 0x20: test=passed
doc: "abc " selection=4,4 composition=none
key down 0x10: test=passed
key up 0x10: test=eaten key=eaten
badge visible "中"
panel hidden
-- the keyboard-disabled and empty-context compartments
doc: "" selection=0,0 composition=none
key down 0x57: test=passed
key up 0x57: test=passed
doc: "w" selection=1,1 composition=none
doc: "" selection=0,0 composition=none
key down 0x51: test=passed
key up 0x51: test=passed
doc: "q" selection=1,1 composition=none'

for mode in sync deferred; do
  printf '%s\nsession %s\n%s\n' "$start" "$mode" "$table" | host "table-$mode" TARNIX_NO_SERVER=1
  check "the key table types as it should with $mode edit sessions" same_text "$(summary "table-$mode")" "$wanted_table"
done
check "deferred sessions ran after their keys" grep -q '^note: session ran later: 0x00000000' "$work/table-deferred.out"

# A document that refuses every session: nothing is written, the failure is
# logged, the windows still follow the engine.
printf '%s\nsession refused\npress w\nprint doc\nwindows\npress escape\nsession sync\n' "$start" |
  host refused TARNIX_NO_SERVER=1
check "a refused session changes nothing in the document" \
  grep -qx 'doc: "" selection=0,0 composition=none' "$work/refused.out"
check "a refused session still shows the panel" bash -c "grep -q '^window TarnixPanel visible' '$work/refused.out'"
check "a refused session is logged" logged "] edit session failed: "

# ---- the application ends the composition; the focus leaves ----
printf '%s\n%s\n' "$start" 'doc
press w
press q
terminate
print doc
windows
press a
print doc
press escape
print doc
press w
focus none
windows
press q
print doc' | host focus TARNIX_NO_SERVER=1
check "a composition the application ended keeps its text, and the next key starts a new one" same_text \
  "$(summary focus | grep -e '^doc: ' -e '^panel' | sed -n 1,5p)" \
'doc: "" selection=0,0 composition=none
doc: "wq" selection=2,2 composition=none
panel hidden
doc: "wqa" selection=3,3 composition=2,3 "a"
doc: "wq" selection=2,2 composition=none'
check "when the focus leaves every document the panel hides" equals "$(summary focus | grep '^panel' | tail -1)" "panel hidden"
check "without a focused document no key is eaten" grep -q '^key down 0x51: test=passed' "$work/focus.out"

# A switch from the language bar settles the code into the document: the
# engine commits it, and the commit is not dropped. The badge it shows hides
# itself on its timer: once, and not before the timer's 900 ms (less a tick
# of the system's timer, 16 ms).
printf '%s\n%s\n' "$start" 'doc
press w
press q
timer start
langbar click left
print doc
wait-window TarnixBadge hidden
changes TarnixBadge' | host switch TARNIX_NO_SERVER=1
check "a language-bar switch commits the pending code into the document" \
  grep -qx 'doc: "wq" selection=2,2 composition=none' "$work/switch.out"
badge_changes=$(sed -n 's/^changes TarnixBadge: //p' "$work/switch.out")
check "it shows the badge 英, which then hides itself" \
  bash -c '[[ "$1" =~ ^shown\ \"英\"\ [0-9.]+\ ms\ \|\ hidden\ [0-9.]+\ ms$ ]]' _ "$badge_changes"
check "a one-character badge hides no sooner than its 900 ms" \
  awk -v c="$badge_changes" 'BEGIN { split(c, f, " "); exit !(f[7] - f[3] >= 900 - 16) }'
echo "  badge: $badge_changes"

# ---- Pinyin ----
echo '{"inputScheme":"pinyin"}' > "$data/settings.json"
printf '%s\npress n\npress i\npress h\npress a\npress o\nprint doc\npress space\nprint doc\n' "$start" |
  host pinyin TARNIX_NO_SERVER=1
rm -f "$data/settings.json"
check "Pinyin n i h a o composes the syllables" grep -qx "doc: \"ni'hao\" selection=6,6 composition=0,6 \"ni'hao\"" \
  "$work/pinyin.out"
check "Pinyin n i h a o then Space gives 你好" grep -qx 'doc: "你好" selection=2,2 composition=none' "$work/pinyin.out"

# ---- the panel: place, picture, clicks ----
light=$artifacts/panel.png badge_png=$artifacts/badge.png
rm -f "$light" "$badge_png"
printf '%s\n%s\n' "$start" 'caret 100 100 101 120
doc
press w
press q
windows
png TarnixPanel '"$(win "$light")"'
spot TarnixPanel 221 233 255
spot TarnixPanel 255 255 255
echo -- near the right and bottom edges
caret 1250 1000 1251 1016
press v
windows
press escape
echo -- row 2 typed and clicked
caret 100 100 101 120
doc
press w
press q
press 2
echo -- typed 2
print doc
doc
press w
press q
press shift
press shift
png TarnixBadge '"$(win "$badge_png")"'
windows' | host panel TARNIX_NO_SERVER=1
read -r pl pt pr pb <<<"$(grep -m1 '^window TarnixPanel visible' "$work/panel.out" | cut -d' ' -f4-7)"
check "the panel shows below the caret rectangle" equals "${pl:-?} ${pt:-?}" "100 124"
check "the panel is one row high (font 16: 28 + 8)" equals "$((${pb:-0} - ${pt:-0}))" 36
read -r el et er eb <<<"$(grep '^window TarnixPanel visible' "$work/panel.out" | sed -n 2p | cut -d' ' -f4-7)"
check "near the right edge the panel ends at the work area's edge" equals "${er:-?}" 1280
check "near the bottom the panel stands above the caret" equals "${eb:-?}" 996
check "the panel picture was written" test -s "$light"
read -r hl ht hr hb <<<"$(spot panel 1)"
check "the first candidate's highlight is where the layout puts it" equals "${hl:-?} ${ht:-?} ${hb:-?}" "4 5 31"
check "the highlight ends inside the panel" test "${hr:-999}" -lt "$((pr - pl))"
read -r bl bt br bb <<<"$(grep '^spot: ' "$work/panel.out" | sed -n 2p | cut -d' ' -f2-5)"
check "the background fills the panel inside its border" equals "${bl:-?} ${bt:-?}" "1 1"
check "the badge picture was written" test -s "$badge_png"
typed2=$(sed -n '/^-- typed 2/{n;p}' "$work/panel.out" | sed -E 's/^doc: "([^"]*)".*/\1/')
check "2 commits a candidate of w q" bash -c "[ -n '$typed2' ] && [ '$typed2' != wq ]"

# A left click on row 2, posted to the panel: row 2 starts 14 pixels after
# the first box, which ends 4 pixels inside its highlight.
x2=$((${hr:-0} - 4 + 14 + 4))
printf '%s\n%s\n' "$start" "caret 100 100 101 120
press w
press q
click TarnixPanel $x2 18
print doc
windows" | host click TARNIX_NO_SERVER=1
check "a click on row 2 commits candidate 2" grep -qx "doc: \"$typed2\" selection=${#typed2},${#typed2} composition=none" \
  "$work/click.out"
check "after the click the panel hides" bash -c "grep -q '^window TarnixPanel hidden' '$work/click.out'"

# ---- the language-bar button ----
printf '{"latest":{"version":"0.3.21","build":null,"url":"https://example.invalid/t.exe","sha256":"%064d","size":1,"notes":""},"checkedAt":1700000000.0}\n' 0 \
  > "$data/update.json"
echo '{"inputScheme":"pinyin"}' > "$data/settings.json"
printf '%s\n%s\n' "$start" 'print sinks
echo -- the first answer brings the mode flags
focus doc
langbar info
langbar advise
langbar text
langbar tooltip
langbar menu
echo -- a shortcut from the menu changes the scheme
langbar select 8
langbar tooltip
echo -- a right click does nothing, a left one toggles
langbar click right
langbar text
langbar click left
langbar text
langbar icon '"$(win "$artifacts/langbar-icon.png")"'
echo -- a settings page
langbar select 2' | host langbar TARNIX_NO_SERVER=1
rm -f "$data/settings.json" "$data/update.json"
check "the language-bar item is added at activation" grep -q '^sinks: .* langbar=1 ' "$work/langbar.out"
check "it is our input-mode button" grep -q '^langbar info: S_OK service=tarnix item=input-mode style=0x10000 "Tarnix输入法 中 / 英"' \
  "$work/langbar.out"
check "its sink is taken only for the sink's IID" grep -qx 'langbar advise: S_OK another IID E_INVALIDARG' "$work/langbar.out"
check "the menu holds the Pinyin mode's items with the update note" same_text "$(grep '^menu: ' "$work/langbar.out")" \
'menu: 1 0x00 bitmap "有新版本 0.3.21，点此更新…"
menu: 0 0x04 - ""
menu: 8 0x00 - "五笔\tCtrl+Shift+P"
menu: 9 0x01 - "拼音"
menu: 0 0x04 - ""
menu: 5 0x00 - "显示英文（单词学习）\tCtrl+Shift+E"
menu: 6 0x01 - "中文标点\tCtrl+."
menu: 10 0x00 - "繁体\tCtrl+Shift+F"
menu: 0 0x04 - ""
menu: 2 0x00 - "设置…"
menu: 11 0x00 - "中英查词…"
menu: 3 0x00 - "检查更新…"
menu: 4 0x00 - "反馈问题…"
menu: 0 0x04 - ""
menu: 7 0x10 - "当前：中文"'
check "the tooltip names the scheme and the note" \
  grep -qx 'langbar tooltip: S_OK "Tarnix输入法：中文 · 拼音（Shift 切换） · 有新版本 0.3.21"' "$work/langbar.out"
check "the menu's Wubi item switches the scheme" \
  grep -qx 'langbar tooltip: S_OK "Tarnix输入法：中文 · 五笔（Shift 切换） · 有新版本 0.3.21"' "$work/langbar.out"
check "a left click toggles and tells the sink OnUpdate(7)" same_text \
  "$(sed -n '/^-- a right click/,/^-- a settings/p' "$work/langbar.out" | grep -v -e '^note: ' -e '^langbar icon' -e '^-- a settings')" \
'-- a right click does nothing, a left one toggles
langbar click: S_OK
langbar text: S_OK "中"
langbar-sink: OnUpdate(7)
langbar click: S_OK
langbar text: S_OK "英"'
check "the icon is drawn at the small-icon size" grep -q '^langbar icon: S_OK 16x16' "$work/langbar.out"
check "a missing settings program is logged by its full path" \
  logged "] open $(win "$build/server/tarnix-settings.exe" | sed 's/\\/\\\\/g'): "

# ---- the key bench's report ----
printf '%s\n%s\n' "$start" 'caret 100 100 101 120
bench 3 w q v b space
print doc' | host bench TARNIX_NO_SERVER=1
ms='p50 [0-9.]+ ms p90 [0-9.]+ ms p99 [0-9.]+ ms max [0-9.]+ ms'
check "the bench reports the whole key, the key with the layout, and the window work" bash -c "
  grep -Eqx 'bench: 15 keys $ms' '$work/bench.out' && grep -Eqx 'bench key\+layout: $ms' '$work/bench.out' &&
  grep -Eqx 'bench window work: $ms' '$work/bench.out' &&
  grep -Eqx 'bench window work by key: w $ms \| q $ms \| v $ms \| b $ms \| space $ms' '$work/bench.out' &&
  grep -Eq '^bench phases: calls $ms \| edit sessions after the calls $ms \| layout $ms \| ' '$work/bench.out'"
check "and the panel reported its layout" bash -c "! grep -q '^bench phases: .*| layout p50 0.00 ms p90 0.00 ms p99 0.00 ms max 0.00 ms' '$work/bench.out'"
check "after the bench the document holds the last round" grep -qx 'doc: "你好" selection=2,2 composition=none' "$work/bench.out"

# ---- through the server, and on when it dies ----
wubi='doc
press w
press q
press v
press b
press space
print doc'
# With verbose timing on, every key's line names the engine that answered.
echo '{"verbosePerfLog":true}' > "$data/settings.json"
printf '%s\n%s\n' "$start" "$wubi" | host server
check "with the server the Wubi script types 你好" grep -qx 'doc: "你好" selection=2,2 composition=none' \
  "$work/server.out"
check "the server answered the keys" bash -c "grep -q '] started tarnix-server' '$log' &&
  ! grep -q -e 'server unreachable' -e 'server call failed' '$log'"
check "the keys were answered by the server" grep -q '] perf: key #[0-9]* taken [0-9.]* ms (server)' "$log"
# The server is killed between two keys of one code: no key is lost. The
# host goes on only once the server's process has ended.
printf '%s\n%s\n' "$start" "doc
press w
press q
echo -- kill
wait-exit $(win "$work/killed.pid")
press v
press b
print doc
press space
print doc" > "$work/kill.txt"
"$run" "$envrun" "${env_args[@]}" -- "$host" --dll "$(win "$dll")" "$(win "$work/kill.txt")" \
  > "$work/kill.out" 2> "$work/kill.err" &
hostpid=$!
wait_for grep -qs '^-- kill' "$work/kill.out"
# The server that answered w and q: the last one started (the one before, or
# one this run's activation started should that one have ended when idle).
spid=$(grep -o 'started tarnix-server (pid [0-9]*)' "$log" | tail -1 | grep -o '[0-9]*')
check "the server to kill is known: tip.log names its process" test -n "$spid"
"$run" "$envrun" "${env_args[@]}" -- "C:\\windows\\system32\\taskkill.exe" /F /PID "${spid:-0}" >/dev/null 2>&1
echo "${spid:-0}" > "$work/killed.pid"
wait "$hostpid"
check "the host went on once the killed server had ended" grep -qx "wait-exit: ${spid:-none} ended" "$work/kill.out"
check "after the server died the code typed on in-process" grep -qx 'doc: "wqvb" selection=4,4 composition=0,4 "wqvb"' \
  "$work/kill.out"
check "and Space still gives 你好" grep -qx 'doc: "你好" selection=2,2 composition=none' "$work/kill.out"
check "the failed call is logged" logged "] server call failed: "
check "the keys after it were answered in-process" grep -q '] perf: key #[0-9]* taken [0-9.]* ms (in-process)' "$log"
rm -f "$data/settings.json"

[ $failures -eq 0 ] || {
  for f in table-sync table-deferred refused focus switch pinyin panel click langbar bench server kill; do
    [ -f "$work/$f.out" ] && { echo "--- $f"; cat "$work/$f.out" "$work/$f.err"; }
  done
  echo "--- tip.log"; cat "$log"; echo "--- server.log"; cat "$server_log" 2>/dev/null
}
echo "$passes passed, $failures failed in $(($(date +%s) - started)) s"
[ $failures -eq 0 ]
