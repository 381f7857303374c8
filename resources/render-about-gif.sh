#!/usr/bin/env bash
# Renders the About box's picture (icons/about.svg) into the committed icons/about.gif,
# at twice the box's 90 x 99 size so it stays sharp on high-DPI screens.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
rsvg-convert -w 180 -h 198 "$here/icons/about.svg" -o "$tmp/about.png"
convert "$tmp/about.png" -background '#13254a' -alpha remove -dither FloydSteinberg \
    -colors 256 "$here/icons/about.gif"
