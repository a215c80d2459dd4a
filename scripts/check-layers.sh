#!/usr/bin/env bash
# Fails when a source includes a layer above its own. The layers, lowest
# first: platform (no Qt), logic (core, device, checks, gpu, journal, stats;
# Qt Core and Network), rig (rig; Qt Core and Network), window (desktop,
# app). The build already keeps a
# lower layer from the higher ones' Qt modules and symbols; this catches what
# would still compile: a header-only piece of a higher layer, or a Qt header
# reached by its module path (<QtWidgets/QWidget>). Tests in tests/<folder>
# keep their folder's layer, though any of them may use Qt Core for its
# fixtures. Run by the build and by scripts/test.sh.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

layer_of() {
  case "$1" in
    platform) echo 0 ;;
    core | device | checks | gpu | journal | stats) echo 1 ;;
    rig) echo 2 ;;
    desktop | app) echo 3 ;;
    *) echo "" ;;
  esac
}
names=(platform logic rig window)

status=0
for root in src tests; do
  for dir in "$root"/*/; do
    folder="$(basename "$dir")"
    own="$(layer_of "$folder")"
    [ -n "$own" ] || continue
    # file:line:included name, for every #include "x/..." or <Q...>.
    while IFS=: read -r file line name; do
      case "$name" in
        Q* | Qt*)
          [ "$root" = src ] || continue
          module="${name%%/*}"
          if [ "$own" -eq 0 ]; then
            why="Qt in the platform layer"
          elif [ "$own" -le 2 ] && [[ "$module" =~ ^Qt(Gui|Widgets|DBus)$ ]]; then
            why="$module in the ${names[$own]} layer"
          else
            continue
          fi
          ;;
        */*)
          to="$(layer_of "${name%%/*}")"
          [ -n "$to" ] && [ "$to" -gt "$own" ] || continue
          why="the ${names[$own]} layer includes the ${names[$to]} layer"
          ;;
        *) continue ;;
      esac
      echo "$file:$line: $why: $name" >&2
      status=1
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$dir" \
               --include='*.h' --include='*.cpp' |
             sed -E 's/^([^:]*):([0-9]+):[^"<]*["<]([^">]*)[">].*/\1:\2:\3/')
  done
done
exit "$status"
