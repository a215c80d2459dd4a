#!/usr/bin/env bash
# Fails when a C or C++ file of the project differs from what clang-format
# (the repository's .clang-format) makes of it, and names the file and line.
# Fix with: clang-format -i <file>. Run early by scripts/test.sh.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
command -v clang-format >/dev/null || {
  echo "check-format.sh: clang-format is missing (scripts/setup.sh installs it)" >&2
  exit 1
}
find src tests bench fuzz tools -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 |
  sort -z | xargs -0 clang-format --dry-run --Werror
