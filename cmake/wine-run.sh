#!/usr/bin/env bash
# Runs one Windows executable under Wine in a prefix private to the build tree.
# A persistent wineserver is kept so that each test start costs a fraction of a
# second instead of a cold Wine start.
# Booting a prefix (wineboot) costs about as much CPU as a whole test suite, and
# the tests that need a display or a session of their own each want their own
# prefix: so one template prefix is booted per build tree and every prefix is a
# copy of it. TARNIX_WINE_BUILD names the folder of the prefix (default: the
# build tree of the executable); TARNIX_WINE_TEMPLATE the folder of the template
# (default: wine-template/ in the build tree that holds TARNIX_WINE_BUILD).
set -u
exe=$1; shift
build_of() {  # the nearest folder at or above $1 holding CMakeCache.txt, or nothing
  (cd "$1" 2>/dev/null && while [ ! -f CMakeCache.txt ] && [ "$PWD" != / ]; do cd ..; done
   [ -f CMakeCache.txt ] && pwd)
}
build=${TARNIX_WINE_BUILD:-$(build_of "$(dirname "$exe")")}
build=${build:-$PWD}
mkdir -p "$build"
template=${TARNIX_WINE_TEMPLATE:-}
if [ -z "$template" ]; then
  template=$(build_of "$build")
  template=${template:-$build}/wine-template
fi
mkdir -p "$template"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
export HOME=$build/winehome XDG_CONFIG_HOME=$build/winehome/.config XDG_DATA_HOME=$build/winehome/.local/share XDG_CACHE_HOME=$build/winehome/.cache
mkdir -p "$HOME"
if [ ! -f "$build/wineprefix/.tarnix-ready" ]; then
  (
    flock 9
    if [ ! -f "$template/wineprefix/.tarnix-ready" ]; then
      export WINEPREFIX=$template/wineprefix HOME=$template/winehome
      export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
      rm -rf "$WINEPREFIX"
      mkdir -p "$HOME"
      # Wine's servers outlive this call: they must not inherit the lock (fd 9).
      wineboot -i >/dev/null 2>&1 9>&-
      wineserver -w
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 9>&-
      # Nothing runs in the template once it is ready: it is copied whole.
      wineserver -w
      touch "$WINEPREFIX/.tarnix-ready"
    fi
  ) 9>"$template/.lock"
fi
export WINEPREFIX=$build/wineprefix
(
  flock 9
  if [ ! -f "$WINEPREFIX/.tarnix-ready" ]; then
    rm -rf "$WINEPREFIX" "$WINEPREFIX.tmp"
    cp -a "$template/wineprefix" "$WINEPREFIX.tmp" && mv "$WINEPREFIX.tmp" "$WINEPREFIX"
  fi
  # Keep the server alive between tests; a second call finds it running and
  # exits with 2. A server started here is booted here too: the services that
  # Wine starts with the first program would otherwise inherit that test's
  # output and ctest would wait on it until the timeout.
  if wineserver -p >/dev/null 2>&1 9>&-; then
    wine wineboot </dev/null >/dev/null 2>&1 9>&-
    # So is the desktop process, which the first program with a window would
    # start, handing it its output: ctest would wait for that test until the
    # whole prefix ends.
    wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$build/.wine-lock"
exec wine "$exe" "$@"
