#!/usr/bin/env bash
# Builds the Windows program and its tests (build-windows/), makes and checks
# the portable zip, then runs every Windows test under Wine through ctest:
# each test program under Wine's loader, offscreen, in the private Wine
# prefix build-windows/wine-prefix (made on first use) with one wineserver
# for the whole run. Ends with ctest's summary. Called by scripts/test.sh;
# expects `scripts/setup.sh --windows` to have run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VARTEK_WINDOWS_BUILD_DIR:-$here/build-windows}"
bash "$here/scripts/build-windows.sh"
bash "$here/scripts/package-windows.sh"
echo "Windows tests under Wine"
cd "$build"
VARTEK_WINEPREFIX="$build/wine-prefix" \
  bash "$here/scripts/wine.sh" ctest --output-on-failure -j "${VARTEK_WINE_JOBS:-4}"
