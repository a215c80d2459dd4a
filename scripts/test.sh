#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test, checks the
# Debian package, then runs each fuzz target for FUZZ_SECONDS (default 60)
# seconds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VARTEK_BUILD_DIR:-$here/build}"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j 2)

# The Debian package: built, checked, installed, run and removed again.
bash "$here/scripts/package-check.sh"

# The same suite again with AddressSanitizer and UndefinedBehaviorSanitizer.
bash "$here/scripts/sanitize.sh"

if [ -f "$here/fuzz/CMakeLists.txt" ]; then
  fuzzbuild="$build-fuzz"
  CC=clang CXX=clang++ cmake -S "$here" -B "$fuzzbuild" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARTEK_BUILD_TESTS=OFF -DVARTEK_BUILD_BENCH=OFF -DVARTEK_BUILD_FUZZ=ON >/dev/null
  cmake --build "$fuzzbuild" -j "$(nproc)" --target fuzz_all
  for target in "$fuzzbuild"/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    corpus="$(mktemp -d)"
    echo "fuzzing $(basename "$target") for ${FUZZ_SECONDS:-60} s"
    "$target" -max_total_time="${FUZZ_SECONDS:-60}" -rss_limit_mb=2048 -print_final_stats=1 "$corpus" 2>&1 | tail -n 5
    rm -rf "$corpus"
  done
fi
