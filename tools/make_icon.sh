#!/bin/sh
# Draws the program icon, a converging-diverging nozzle with the flow's
# sonic line at its throat, and writes packaging/windows/norvi.ico (16 to
# 256 pixels) and the web page's icons web/page/norvi-icon-192.png and
# norvi-icon-512.png. Needs ImageMagick; the icons are kept in the tree, so
# this runs only when the drawing changes.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 256x256 xc:none \
  -fill '#1f4e79' -draw 'roundrectangle 8,8 248,248 40,40' \
  -fill '#e8f1fa' -draw 'polygon 28,52 100,112 156,112 228,36 228,220 156,144 100,144 28,204' \
  -stroke '#d9822b' -strokewidth 10 -draw 'line 128,108 128,148' \
  -stroke '#1f4e79' -strokewidth 8 -fill none -draw 'line 48,128 208,128' \
  "$work/norvi-256.png"
for size in 16 24 32 48 64 128; do
  convert "$work/norvi-256.png" -resize ${size}x${size} "$work/norvi-$size.png"
done
convert "$work/norvi-16.png" "$work/norvi-24.png" "$work/norvi-32.png" "$work/norvi-48.png" \
  "$work/norvi-64.png" "$work/norvi-128.png" "$work/norvi-256.png" -depth 8 "$here/packaging/windows/norvi.ico"
convert "$work/norvi-256.png" -resize 192x192 -strip "$here/web/page/norvi-icon-192.png"
convert "$work/norvi-256.png" -filter Lanczos -resize 512x512 -strip "$here/web/page/norvi-icon-512.png"
echo "wrote $here/packaging/windows/norvi.ico and the page's icons in $here/web/page"
