#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it.
# config.ini and the day journals are kept beside the executable (build/src/app/).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
exec "${VARTEK_BUILD_DIR:-$here/build}/src/app/vartek" "$@"
