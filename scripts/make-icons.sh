#!/usr/bin/env bash
# The icon's pictures from its drawing, data/icons/torveld.svg (32 x 32
# pixels): each size a whole multiple, so every pixel stays square and sharp.
# Run after changing the drawing; the pictures are kept in the repository so
# that neither the build nor the package needs a rasterizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bootstrap.sh
torveld_install librsvg2-bin
for size in 64 128 192 256 512; do
  rsvg-convert -w "$size" -h "$size" data/icons/torveld.svg -o "data/icons/torveld-$size.png"
done
