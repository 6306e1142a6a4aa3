#!/usr/bin/env bash
# The web road under Wine against the loopback service of fake_web.py:
#   the web client's own tests through WinHTTP (update_web_tests.exe),
#   then the engine server started outside the test profile (no TARNIX_DATA):
#   it writes update.json in the pretty layout and logs the latest version,
#   posts exactly one usage report for the day with the program's User-Agent
#   however many passes follow, records it in telemetry.json, and answers
#   TelemetryPreview through the pipe with the report the next send would make.
# usage: wine_web.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
root="$(cd "$(dirname "$0")/../.." && pwd)"
run=$root/cmake/wine-run.sh
source "$root/testing/wine_checks.sh"
envrun=$build/tools/envrun/envrun.exe
server=$build/server/tarnix-server-webtest.exe
pipe=$build/tools/kovra-pipe/kovra-pipe.exe
tests=$build/update/update_web_tests.exe
started=$(date +%s)

work=$(mktemp -d /tmp/tarnix-web-it.XXXXXX)
python3 "$root/update/tests/fake_web.py" --port-file "$work/port" --log "$work/requests.jsonl" &
web=$!
srv=
cleanup() {
  [ -n "$srv" ] && alive "$srv" && kill "$srv"
  kill "$web" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
check "the loopback service starts" wait_for test -s "$work/port"
base=http://127.0.0.1:$(cat "$work/port")
service() { python3 -c "import sys, urllib.request; sys.stdout.write(urllib.request.urlopen('$base$1').read().decode())"; }

check "the web client's tests pass through WinHTTP" \
  "$run" "$envrun" "TARNIX_TEST_WEB_BASE=$base" -- "$tests" --gtest_brief=1

service /_reset > /dev/null
: > "$work/requests.jsonl"
appdata=$work/appdata local=$work/local
mkdir -p "$appdata" "$local"
env_args=(-u TARNIX_DATA "TARNIX_TEST_WEB_BASE=$base" "APPDATA=$(win "$appdata")" "LOCALAPPDATA=$(win "$local")")
log=$local/Tarnix/server.log
data=$appdata/Tarnix
logged() { grep -q "$1" "$log" 2>/dev/null; }
"$run" "$envrun" "${env_args[@]}" -- "$server" &
srv=$!
check "the server serves outside the test profile" wait_for logged "] serving "
check "the update check logs the latest version" wait_for logged "] update: daily check → latest 0.9.0, newer$"
pretty_update_json() {
  python3 - "$data/update.json" <<'PY'
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
s = json.loads(text)
want = json.dumps(s, indent=2, ensure_ascii=False)
ok = text == want and list(s) == ["latest", "checkedAt"] and s["latest"]["version"] == "0.9.0" \
    and list(s["latest"]) == ["version", "build", "url", "sha256", "size", "notes"]
if not ok:
    print("  update.json:", text[:400])
sys.exit(0 if ok else 1)
PY
}
check "update.json is written in the pretty layout" pretty_update_json
check "the usage report is sent" wait_for logged "] telemetry: daily report sent (0 days, 0 crashes)"
# The test build's passes come every 2 s: after four more, still one report
# and one release check.
sleep 8
count() { python3 - "$work/requests.jsonl" "$1" <<'PY'
import json, sys
rs = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
print(sum(1 for r in rs if r["path"].startswith(sys.argv[2])))
PY
}
check "exactly one report POST for the day" equals "$(count /api/telemetry)" 1
check "exactly one release check" equals "$(count /latest.json)" 1
agents() { python3 -c "import json,sys; print(' '.join(sorted({json.loads(l)['ua'] for l in open(sys.argv[1])})))" "$work/requests.jsonl"; }
check "every request carries the program's User-Agent" equals "$(agents)" "Tarnix-Windows/0.3.20"
sent_report_ok() {
  python3 - "$work/requests.jsonl" "$data/telemetry.json" <<'PY'
import json, sys
post = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if '"/api/telemetry"' in l][0]
report = json.loads(post["body"])
state = json.load(open(sys.argv[2], encoding="utf-8"))
ok = post["content_type"] == "application/json" and report["install_id"] == state["install_id"] \
    and state["last_report_day"] == report["day"] and list(report) == sorted(report) \
    and report["app"] == {"build": "", "edition": "wubi", "platform": "windows", "version": "0.3.20"}
if not ok:
    print("  report:", post["body"][:300]); print("  state:", state)
sys.exit(0 if ok else 1)
PY
}
check "the report went out and telemetry.json records its day" sent_report_ok

echo '"TelemetryPreview"' | "$run" "$envrun" "${env_args[@]}" -- "$pipe" --wait "$hang_guard" > "$work/preview.out" 2> "$work/preview.err"
preview_ok() {
  python3 - "$work/preview.out" "$data/telemetry.json" <<'PY'
import json, sys
answer = json.loads(open(sys.argv[1], encoding="utf-8").readline())
text = answer["Text"]
report = json.loads(text)
state = json.load(open(sys.argv[2], encoding="utf-8"))
ok = text.startswith('{\n  "app": {') and report["install_id"] == state["install_id"] \
    and sorted(report) == ["app", "crashes", "day", "days", "device", "install_id", "quality", "settings"] \
    and len(report["settings"]) == 29
if not ok:
    print("  preview:", text[:300])
sys.exit(0 if ok else 1)
PY
}
check "TelemetryPreview answers the pretty report through the pipe" preview_ok

"$run" "$envrun" "${env_args[@]}" -- "$server" --quit
check "--quit ends the server" wait_for dead "$srv"
[ $failures -eq 0 ] || { echo "--- server.log"; cat "$log"; echo "--- requests"; cut -c1-200 "$work/requests.jsonl";
  echo "--- preview"; head -c 600 "$work/preview.out"; cat "$work/preview.err"; }
echo "$passes passed, $failures failed in $(($(date +%s) - started)) s"
[ $failures -eq 0 ]
