#!/usr/bin/env bash
# Installs what is needed (the Windows toolchain too), checks the formatting
# and the layers' includes, builds everything (warnings fail it) and runs
# every test, checks the Debian packages (never touching a vartek or vartekd
# installed on this machine), runs the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs each fuzz target for FUZZ_SECONDS (default
# 60) seconds, then builds the Windows program, checks its zip and runs its
# tests under Wine.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VARTEK_BUILD_DIR:-$here/build}"
bash "$here/scripts/setup.sh" --windows
# Formatting and the layers' includes first: they take seconds.
bash "$here/scripts/check-format.sh"
bash "$here/scripts/check-layers.sh"
bash "$here/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j 2)

# The Debian packages: built, checked, installed, run, removed, purged and
# upgraded from the single package of before; on a rig where vartek or
# vartekd is installed, checked unpacked instead, leaving the installed one
# and its service alone.
bash "$here/scripts/package-check.sh"
# Such rigs played in a mount namespace of their own, with a stand-in package
# installed and its service running: both must come out untouched.
bash "$here/tools/package-check-on-a-rig.sh"

# The same suite again with AddressSanitizer and UndefinedBehaviorSanitizer.
bash "$here/scripts/sanitize.sh"

# Every parser of outside input under libFuzzer, with its figures.
bash "$here/scripts/fuzz.sh"

# The Windows build: the program, its zip and its tests under Wine.
bash "$here/scripts/test-windows.sh"
