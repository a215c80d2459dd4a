#!/usr/bin/env bash
# Runs a command with Wine set up for programs of the Windows build:
#   scripts/wine.sh ctest --test-dir build-windows -j 2
#   scripts/wine.sh wine64 build-windows/src/app/vartek.exe --version
# ("wine64" as the first word means Wine's loader, /usr/lib/wine/wine64.)
#
# - A private Wine prefix, made on first use: $VARTEK_WINEPREFIX, by default
#   wine-prefix/ in the current folder. Nothing touches ~/.wine.
# - One wineserver for the whole command (wineserver -p). Without it every
#   program started through Wine brings up and tears down a server and the
#   prefix's services of its own, some four seconds each: ctest over Wine runs
#   many times slower. It is stopped when the command ends; commands on one
#   prefix take turns.
# - Windows finds Qt's DLLs (from the cache of `scripts/setup.sh --windows`)
#   and MinGW's runtime DLLs through WINEPATH. VARTEK_WINE_BARE=1 gives no
#   DLL path and no font folder: a program that runs then brings its own.
# - Wine hands Windows programs none of the host's QT_* variables; it passes
#   WINEQT_X as QT_X. Each QT_* variable set here is passed on that way, and
#   Qt runs offscreen and logs to standard error unless told otherwise. A test
#   that sets a QT_* variable of its own under ctest sets WINEQT_* as well.
# - A display: Wine makes top-level windows (the hidden one through which
#   taskkill and the end of a session reach a windowed program) only when the
#   prefix's desktop had one from the server's start. Without DISPLAY the
#   command runs beside an X server of its own (xvfb-run); Qt still runs
#   offscreen, and nothing is shown.
set -euo pipefail
[ "$#" -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-nolisten tcp" bash "${BASH_SOURCE[0]}" "$@"
fi

loader=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64
[ -x "$loader" ] || { echo "wine.sh: $loader is missing: run scripts/setup.sh --windows" >&2; exit 1; }
[ -x "$server" ] || server=/usr/lib/wine/wineserver
cache="${VARTEK_WIN64_CACHE:-/opt/vartek-win64}"

prefix="${VARTEK_WINEPREFIX:-$PWD/wine-prefix}"
mkdir -p "$(dirname "$prefix")"
prefix="$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")"
export WINEPREFIX="$prefix"
# Quiet, but a DLL that cannot be found or loaded is still named.
export WINEDEBUG="${WINEDEBUG:--all,err+module}"
# No Mono or Gecko: nothing here needs them, and Wine would ask for them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# Z: is the host's root in every Wine prefix.
windows_path() { local p="${1//\//\\}"; printf 'Z:%s' "$p"; }
dll_dirs=()
for d in "$cache"/qt-6*/bin \
  "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name 2>/dev/null || echo /nonexistent)")" \
  /usr/x86_64-w64-mingw32/lib; do
  [ -d "$d" ] && dll_dirs+=("$(windows_path "$d")")
done
winepath="$(IFS=';'; echo "${dll_dirs[*]}")"
bare="${VARTEK_WINE_BARE:-0}"
if [ "$bare" = 1 ]; then
  unset WINEPATH
else
  export WINEPATH="${WINEPATH:+$WINEPATH;}$winepath"
fi

export WINEQT_QPA_PLATFORM="${WINEQT_QPA_PLATFORM:-${QT_QPA_PLATFORM:-offscreen}}"
export WINEQT_FORCE_STDERR_LOGGING="${WINEQT_FORCE_STDERR_LOGGING:-1}"
# Offscreen Qt on Windows reads fonts from one folder (<Qt>/lib/fonts unless
# told): the host's DejaVu, as fontconfig gives the Linux build's tests.
fonts=/usr/share/fonts/truetype/dejavu
if [ "$bare" != 1 ] && [ -z "${QT_QPA_FONTDIR:-}" ] && [ -z "${WINEQT_QPA_FONTDIR:-}" ] &&
  [ -d "$fonts" ]; then
  WINEQT_QPA_FONTDIR="$(windows_path "$fonts")"
  export WINEQT_QPA_FONTDIR
fi
while IFS='=' read -r name _; do
  case "$name" in
    QT_*) [ -n "${!name+x}" ] && [ -z "$(printenv "WINE$name" || true)" ] && export "WINE$name=${!name}" ;;
  esac
done < <(env)

# Commands on one prefix take turns: each stops the server when it ends.
exec 8>"$prefix.lock"
if ! flock -n 8; then
  echo "wine.sh: another command runs on $prefix; waiting for it" >&2
  flock 8
fi

if [ ! -f "$prefix/system.reg" ]; then
  echo "wine.sh: making the Wine prefix $prefix" >&2
  "$loader" wineboot --init >/dev/null 2>&1 || true
  "$server" -w
  [ -f "$prefix/system.reg" ] || { echo "wine.sh: Wine could not make $prefix" >&2; exit 1; }
fi

"$server" -p
stop_server() { "$server" -k 2>/dev/null || true; "$server" -w 2>/dev/null || true; }
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# The first program of a server's life starts the prefix's services, which
# keep its standard output open: under ctest that test would never end. So
# they start here, with output of their own.
"$loader" wineboot </dev/null >/dev/null 2>&1 || true

[ "$1" = wine64 ] && set -- "$loader" "${@:2}"
status=0
"$@" || status=$?
exit "$status"
