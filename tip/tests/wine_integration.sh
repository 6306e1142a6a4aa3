#!/usr/bin/env bash
# tarnix.dll under Wine, played by tools/tsfhost:
#   the five exports; DllGetClassObject and the class factory's answers;
#   DllCanUnloadNow while factories, locks and text services live;
#   DllRegisterServer's registry values and its honest answer, and
#   DllUnregisterServer twice; the version block and the icon group;
#   activation and deactivation with every sink; with no server running the
#   DLL starts tarnix-server.exe from its own folder and its key test is
#   answered by that server; a second process finds the server;
#   with TARNIX_NO_SERVER=1 the key test is answered in-process.
# usage: wine_integration.sh BUILD_DIR [MODELS_DIR] [ARTIFACTS_DIR]
set -u
build=$(cd "$1" && pwd)
models=${2:-}
artifacts=${3:-}
source "$(dirname "$0")/../../testing/wine_checks.sh"
source "$(dirname "$0")/tsf_wine.sh"
tsf_work it
trap 'rm -rf "$work"' EXIT
clsid='{9EF8B7BD-A73D-4112-8BBC-4537FDD226D4}'
same_lines() {  # file, wanted text
  diff <(cat "$1") <(printf '%s\n' "$2") >/dev/null || { diff <(cat "$1") <(printf '%s\n' "$2") | sed 's/^/  /'; return 1; }
}
logged() { grep -q -- "$1" "$log" 2>/dev/null; }
count_logged() { grep -c -- "$1" "$log" 2>/dev/null; }
# The value of the first line starting with PREFIX in a host's output.
field() { grep -m1 "^$2" "$work/$1.out" | sed "s/^$2//"; }

if [ -n "$models" ] && [ -d "$models" ]; then tsf_models; fi

# ---- the host's own script errors ----
# A command the table lacks, and one short of its arguments, end the run
# with code 2 and the line, the command and its usage on stderr.
host unknown <<'SCRIPT'
echo before
no-such-command
echo after
SCRIPT
check "an unknown command ends the host with code 2" test $? -eq 2
check "an unknown command is named, after the lines before it ran" \
  bash -c 'grep -q "line 2: unknown command no-such-command" "$1" && [ "$(cat "$2")" = "$(printf "before\nend")" ]' _ \
  "$work/unknown.err" "$work/unknown.out"
host short <<'SCRIPT'
key down
SCRIPT
check "a command short of its arguments ends the host with code 2" test $? -eq 2
check "a command short of its arguments shows its usage" \
  grep -q "line 1: key: missing argument (usage: key down|up VK" "$work/short.err"

# ---- what COM sees ----
host com <<'SCRIPT'
load
can-unload
echo -- another class
class-object {00000000-0000-0000-0000-000000000001} IClassFactory
echo -- our class, an interface the factory lacks
class-object tarnix ITfThreadMgr
can-unload
echo -- a factory lives
class-object tarnix IClassFactory
can-unload
echo -- the text service refuses an interface and aggregation
create ITfThreadMgr
create-aggregated
echo -- a lock outlives the factory
lock-server 1
release factory
can-unload
class-object tarnix IClassFactory
lock-server 0
release factory
can-unload
echo -- a text service lives
class-object tarnix IClassFactory
create ITfTextInputProcessorEx
release factory
can-unload
release service
can-unload
SCRIPT
check "the host runs the COM script" test $? -eq 0
check "DllGetClassObject, the factory and DllCanUnloadNow answer as they should" same_lines "$work/com.out" \
"load: ok exports DllGetClassObject DllCanUnloadNow DllMain DllRegisterServer DllUnregisterServer
can-unload: S_OK
-- another class
class-object: CLASS_E_CLASSNOTAVAILABLE null
-- our class, an interface the factory lacks
class-object: E_NOINTERFACE null
can-unload: S_OK
-- a factory lives
class-object: S_OK object
can-unload: S_FALSE
-- the text service refuses an interface and aggregation
create: E_NOINTERFACE null
create-aggregated: CLASS_E_NOAGGREGATION null
-- a lock outlives the factory
lock-server: S_OK
release: factory
can-unload: S_FALSE
class-object: S_OK object
lock-server: S_OK
release: factory
can-unload: S_OK
-- a text service lives
class-object: S_OK object
create: S_OK object
release: factory
can-unload: S_FALSE
release: service
can-unload: S_OK
end"

# ---- registration ----
regkey="HKLM\\Software\\Classes\\CLSID\\$clsid"
registry() {  # the exported key as UTF-8 text
  rm -f "$work/reg.reg"
  WINEPREFIX=$build/wineprefix WINEDEBUG=-all HOME=$build/winehome wine reg export "$regkey" "$(win "$work/reg.reg")" /y \
    > /dev/null 2>&1 || return 1
  iconv -f UTF-16 -t UTF-8 "$work/reg.reg" | tr -d '\r'
}
printf 'load\nregister\n' | host register
register_hr=$(field register "register: ")
registry > "$work/reg.txt"
check "DllRegisterServer writes the class name" grep -qx '@="Tarnix输入法"' "$work/reg.txt"
dll_text=$(win "$dll" | sed 's/\\/\\\\/g')
check "InprocServer32 names the library as loaded" grep -qxF "@=\"$dll_text\"" "$work/reg.txt"
check "the threading model is Apartment" grep -qx '"ThreadingModel"="Apartment"' "$work/reg.txt"
if [ "$register_hr" = S_OK ]; then
  check "a successful registration is logged" logged "] registered $(win "$dll")"
else
  # Wine has no profile registration: the failure is told, not hidden.
  check "the framework's refusal is returned and logged ($register_hr)" \
    logged "] register failed: RegisterProfile: "
fi
printf 'load\nunregister\nunregister\n' | host unregister
check "DllUnregisterServer is S_OK twice" same_lines "$work/unregister.out" \
"load: ok exports DllGetClassObject DllCanUnloadNow DllMain DllRegisterServer DllUnregisterServer
unregister: S_OK
unregister: S_OK
end"
check "the class key is gone" bash -c "! WINEPREFIX=$build/wineprefix WINEDEBUG=-all HOME=$build/winehome wine reg query '$regkey' > /dev/null 2>&1"

# ---- the library file ----
{
  echo resources
  if [ -n "$artifacts" ]; then
    mkdir -p "$artifacts"
    for s in 16 32 256; do echo "icon $s $(win "$artifacts/icon-$s.png")"; done
  fi
} | host resources
check "the version block carries the project's version and names" same_lines <(head -8 "$work/resources.out") \
"version: file 0.3.20.0 product 0.3.20.0
version CompanyName: Tarnix输入法
version FileDescription: Tarnix输入法 输入法 (TSF)
version FileVersion: 0.3.20
version OriginalFilename: tarnix.dll
version ProductName: Tarnix输入法
version ProductVersion: 0.3.20
icons: 16x32 20x32 24x32 32x32 40x32 48x32 64x32 256x32"
[ -n "$artifacts" ] && check "the icons load from the library" test "$(grep -c '^icon: ' "$work/resources.out")" -eq 3

# ---- activation, and the server started by the DLL ----
activation='load
class-object tarnix IClassFactory
create ITfTextInputProcessorEx
release factory
print sinks
activate
key down a
key up a
print sinks
deactivate
print sinks
release service
can-unload'
echo "$activation" | host first
check "activation succeeds" equals "$(field first 'activate: ' | cut -d' ' -f1)" S_OK
check "activation advises the key, thread-manager and text-edit sinks, adds the language-bar button and opens the keyboard" \
  equals "$(grep '^sinks: ' "$work/first.out" | sed -n 2p)" "sinks: key=1 thread=1 thread-focus=1 text-edit=1 langbar=1 open-close=1"
check "deactivation takes every sink back" \
  equals "$(grep '^sinks: ' "$work/first.out" | sed -n 3p)" "sinks: key=0 thread=0 thread-focus=0 text-edit=0 langbar=0 open-close=1"
check "the library may unload after the last release" equals "$(field first 'can-unload: ')" S_OK
check "a letter is eaten" equals "$(field first 'key down 0x41: ' | cut -d' ' -f1)" test=eaten
check "the DLL starts tarnix-server.exe" logged "] started tarnix-server (pid [0-9]*)"
pid=$(grep -m1 -o 'started tarnix-server (pid [0-9]*)' "$log" | grep -o '[0-9]*')
check "the started server is the one beside the DLL and serves" \
  wait_for grep -q "^[0-9.]* \[${pid:-none} tarnix-server.exe\] serving " "$server_log"
# Every answer from elsewhere is logged (unreachable, failed call, asked for).
check "the server answered the key test: nothing was answered in-process" \
  bash -c "! grep -q -e 'server unreachable' -e 'server call failed' -e 'TARNIX_NO_SERVER' '$log'"
check "activation and deactivation are logged" bash -c "grep -q '\] activated$' '$log' && grep -q '\] deactivated$' '$log'"

echo "$activation" | host second
check "a second process finds the running server and starts none" equals "$(count_logged 'started tarnix-server')" 1
check "its key test is answered by the server too" \
  bash -c "! grep -q -e 'server unreachable' -e 'server call failed' '$log'"
check "a letter is eaten again" equals "$(field second 'key down 0x41: ' | cut -d' ' -f1)" test=eaten

echo "$activation" | host alone TARNIX_NO_SERVER=1
check "with TARNIX_NO_SERVER=1 the key test is answered in-process" logged "] TARNIX_NO_SERVER: in-process processor"
check "with TARNIX_NO_SERVER=1 no server is started" equals "$(count_logged 'started tarnix-server')" 1
check "a letter is eaten in-process" equals "$(field alone 'key down 0x41: ' | cut -d' ' -f1)" test=eaten

"$run" "$envrun" "${env_args[@]}" -- "$server" --quit > /dev/null 2>&1
check "the started server ends on --quit" wait_for grep -q "quit (asked by pid" "$server_log"

[ $failures -eq 0 ] || {
  for f in com register unregister resources first second alone; do
    [ -f "$work/$f.out" ] && { echo "--- $f"; cat "$work/$f.out" "$work/$f.err"; }
  done
  echo "--- tip.log"; cat "$log"; echo "--- server.log"; cat "$server_log"
}
echo "the started server: $(grep -m1 '] serving ' "$server_log" | sed 's/.*· processor/processor/')"
echo "$passes passed, $failures failed in $(($(date +%s) - started)) s"
[ $failures -eq 0 ]
