#!/usr/bin/env bash
# Configures and builds the program, the tests and the benchmarks into build/;
# a warning in the project's own sources fails the build.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VARTEK_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARTEK_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
