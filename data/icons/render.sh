#!/usr/bin/env bash
# Renders the PNG pictures from their drawings and the Windows icon from them
# (needs rsvg-convert and icotool, Debian packages librsvg2-bin and
# icoutils). Run after editing a drawing; commit the PNGs and vartek.ico.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
for s in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$s" -h "$s" vartek.svg -o "vartek-$s.png"
done
# The executable's icon; the largest size kept as PNG, as Windows reads it.
icotool -c -o vartek.ico vartek-16.png vartek-24.png vartek-32.png vartek-48.png vartek-64.png \
  --raw=vartek-256.png
# Spin-box arrows, light for use and grey when disabled, at 1x and 2x.
arrow() { # name points colour
  local svg
  svg="<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8' viewBox='0 0 8 8'>"
  svg+="<polygon points='$2' fill='$3'/></svg>"
  echo "$svg" | rsvg-convert -w 8 -h 8 -o "$1.png"
  echo "$svg" | rsvg-convert -w 16 -h 16 -o "$1@2x.png"
}
arrow arrow-up "1,6 4,2 7,6" "#e6e6e6"
arrow arrow-down "1,2 4,6 7,2" "#e6e6e6"
arrow arrow-up-disabled "1,6 4,2 7,6" "#6d737b"
arrow arrow-down-disabled "1,2 4,6 7,2" "#6d737b"
