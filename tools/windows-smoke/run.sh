#!/usr/bin/env bash
# Builds the toolchain check with the MinGW toolchain and runs it under Wine
# through ctest. Needs `scripts/setup.sh --windows` first.
#   bash tools/windows-smoke/run.sh [BUILD_DIR]   (default build-windows-smoke/)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build-windows-smoke}"
cmake -S "$here/tools/windows-smoke" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build"
cd "$build"
VARTEK_WINEPREFIX="$build/wine-prefix" bash "$here/scripts/wine.sh" ctest --output-on-failure
