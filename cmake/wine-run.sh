#!/usr/bin/env bash
# Runs one Windows executable under Wine in a prefix private to the build tree.
# The prefix is made once (wineboot) and a persistent wineserver is kept so that
# each test start costs a fraction of a second instead of a cold Wine start.
set -u
exe=$1; shift
build=${TARNIX_WINE_BUILD:-$(cd "$(dirname "$exe")" && while [ ! -f CMakeCache.txt ] && [ "$PWD" != / ]; do cd ..; done; pwd)}
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
export HOME=$build/winehome XDG_CONFIG_HOME=$build/winehome/.config XDG_DATA_HOME=$build/winehome/.local/share XDG_CACHE_HOME=$build/winehome/.cache
mkdir -p "$HOME"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.tarnix-ready" ]; then
    # Wine's servers outlive this call: they must not inherit the lock (fd 9).
    wineboot -i >/dev/null 2>&1 9>&-
    wineserver -w
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 9>&-
    touch "$WINEPREFIX/.tarnix-ready"
  fi
  # Keep the server alive between tests; a second call finds it running and
  # exits with 2. A server started here is booted here too: the services that
  # Wine starts with the first program would otherwise inherit that test's
  # output and ctest would wait on it until the timeout.
  if wineserver -p >/dev/null 2>&1 9>&-; then
    wine wineboot </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$build/.wine-lock"
exec wine "$exe" "$@"
