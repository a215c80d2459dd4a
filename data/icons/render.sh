#!/usr/bin/env bash
# Renders the PNG sizes of the program icon from vartek.svg (needs rsvg-convert,
# Debian package librsvg2-bin). Run after editing the SVG; commit the PNGs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
for s in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$s" -h "$s" vartek.svg -o "vartek-$s.png"
done
