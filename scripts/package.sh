#!/usr/bin/env bash
# Builds the two Debian packages into build-package/ (or $VARTEK_PACKAGE_DIR)
# with Debian's hardening flags, and prints their paths, one a line: vartekd
# (the program without a window and the service) first, then vartek (the
# window program). On a fresh Debian 12 run it as root: it installs the
# packages the build needs first.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh" --package >&2
build="${VARTEK_PACKAGE_DIR:-$here/build-package}"
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cppflags="$(dpkg-buildflags --get CPPFLAGS)"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DVARTEK_BUILD_TESTS=OFF -DVARTEK_BUILD_BENCH=OFF -DVARTEK_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/vartek_*.deb "$build"/vartekd_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/vartekd_*.deb
ls "$build"/vartek_*.deb
