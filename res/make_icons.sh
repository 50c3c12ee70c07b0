#!/bin/sh
# Regenerates the application icon images from tarkel_demo.svg:
#   icons/tarkel_demo_{16,24,32,48,256}.png  (32-bit with alpha)
#   tarkel_demo.ico  thirteen images: 48, 32, 24 and 16 pixels in 16 colours,
#                    in 256 colours and in 32-bit colour, and 256 in 32-bit.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert (imagemagick).
# The generated files are committed; run this only after editing the SVG.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
svg="$here/tarkel_demo.svg"
out="$here/icons"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$out"

for size in 16 24 32 48 256; do
    rsvg-convert -w "$size" -h "$size" "$svg" -o "$tmp/$size.png"
    # Plain 8-bit RGBA, no time stamps, so regenerating gives the same bytes.
    convert "$tmp/$size.png" -depth 8 -define png:color-type=6 -strip "$out/tarkel_demo_$size.png"
done

# The icon file: per size the 16-colour and 256-colour palette images and the
# 32-bit one, then 256 x 256 stored as PNG (make_ico.py writes the palettes).
specs=""
for size in 48 32 24 16; do
    specs="$specs 4:$out/tarkel_demo_$size.png 8:$out/tarkel_demo_$size.png 32:$out/tarkel_demo_$size.png"
done
# shellcheck disable=SC2086  # the list is split on purpose
python3 "$here/make_ico.py" "$here/tarkel_demo.ico" $specs "png:$out/tarkel_demo_256.png"
echo "icons written to $out and $here/tarkel_demo.ico"
