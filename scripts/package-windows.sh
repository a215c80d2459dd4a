#!/usr/bin/env bash
# Builds the portable Windows folder and zips it:
# build-windows/vartek-<version>-win64.zip, whose folder vartek/ holds
# vartek.exe, the Qt and MinGW runtime DLLs, the plugins (platforms, TLS,
# style) and the icon. Then checks it: every DLL any file of it imports is in
# the folder or one of Windows' own, and the folder unpacked alone starts
# under Wine with no DLL path (scripts/wine.sh with VARTEK_WINE_BARE=1),
# writes config.ini beside itself and ends by taskkill. Prints the zip's path
# last. Needs `scripts/setup.sh --windows` first.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VARTEK_WINDOWS_BUILD_DIR:-$here/build-windows}"
bash "$here/scripts/build-windows.sh" >&2
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
zip="$build/vartek-$version-win64.zip"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/stage/vartek"
cmake --install "$build" --prefix "$stage" >/dev/null
# Debug information stays in the build folder.
find "$stage" -iname '*.exe' -o -iname '*.dll' | while read -r pe; do
  x86_64-w64-mingw32-strip --strip-unneeded "$pe"
done
rm -f "$zip"
(cd "$work/stage" && cmake -E tar cf "$zip" --format=zip vartek)

echo "== $zip" >&2
(cd "$work/stage" && find vartek -type f | sort | while read -r f; do
  printf '%10s  %s\n' "$(stat -c %s "$f")" "$f"
done) >&2

# Windows' own DLLs are the ones Wine carries as its system, and the API
# sets (api-ms-win-*), which Windows resolves itself; anything else an
# import names must be in the folder.
system_dlls="$(ls /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ | tr 'A-Z' 'a-z')"
packaged="$(cd "$stage" && find . -iname '*.dll' -printf '%f\n' | tr 'A-Z' 'a-z')"
missing=""
while read -r pe; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$pe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    grep -qx "$dll" <<<"$packaged" && continue
    grep -qx "$dll" <<<"$system_dlls" && continue
    [[ "$dll" == api-ms-win-* ]] && continue
    missing+="${pe#"$stage"/} needs $dll"$'\n'
  done
done < <(find "$stage" -iname '*.exe' -o -iname '*.dll')
if [ -n "$missing" ]; then
  printf 'package-windows: not in the folder:\n%s' "$missing" >&2
  exit 1
fi
echo "package-windows: every import is in the folder or a Windows system DLL" >&2

# The zip alone, unpacked into an empty folder.
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
VARTEK_WINE_BARE=1 VARTEK_WINEPREFIX="$build/wine-prefix-package" \
  bash "$here/scripts/wine.sh" bash "$here/tests/app/windows_first_start.sh" \
  /usr/lib/wine/wine64 "$work/unpacked/vartek/vartek.exe" --in-place >&2
echo "$zip"
