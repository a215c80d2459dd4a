#!/usr/bin/env bash
# Cross-builds the program and every test that runs on Windows into
# build-windows/ (or $VARTEK_WINDOWS_BUILD_DIR) with MinGW-w64; a warning in
# the project's own sources fails the build, as on Linux. Needs
# `scripts/setup.sh --windows` first; scripts/test-windows.sh runs the tests
# under Wine.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VARTEK_WINDOWS_BUILD_DIR:-$here/build-windows}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DVARTEK_BUILD_BENCH=OFF -DVARTEK_BUILD_TOOLS=OFF -DVARTEK_WERROR=ON >/dev/null
cmake --build "$build" -j "${VARTEK_JOBS:-$(nproc)}"
