#!/usr/bin/env bash
# Draws the launcher's four icons (256 x 256, 8-bit RGBA, not interlaced):
#   window-icon.png  the launcher itself (a grid of four app tiles)
#   document.png     the document app (a page with lines of text)
#   pdf.png          the PDF app (a page with a "PDF" band)
#   other.png        the mail app, and any other app (an envelope)
# The PNGs are committed and embedded at build time, so building the launcher
# does not need this script or ImageMagick. To redraw them on Debian:
#   apt-get install imagemagick fonts-dejavu-core && launcher/assets/make-icons.sh
set -euo pipefail
cd "$(dirname "$0")"

accent='rgb(79,70,229)'      # the launcher's accent colour
blue='rgb(37,99,235)'
red='rgb(220,38,38)'
teal='rgb(13,148,136)'
white='rgb(255,255,255)'
bold_font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

# A flat rounded square filling the canvas with a small transparent margin.
tile() {  # <colour>
  tile_args=(-fill "$1" -draw "roundrectangle 8,8 247,247 48,48")
}

# 8-bit RGBA whatever the content, no interlacing, and no time stamps, so that
# a redraw gives the same bytes.
write_png() {  # <file> <convert arguments...>
  local file=$1; shift
  convert -size 256x256 xc:none "$@" \
    -strip -interlace none -define png:exclude-chunks=date,time \
    -define png:bit-depth=8 -define png:color-type=6 "PNG32:$file"
}

# The launcher: four white app tiles, the last one half see-through.
tile "$accent"
write_png window-icon.png "${tile_args[@]}" \
  -fill "$white" \
  -draw "roundrectangle 60,60 122,122 14,14" \
  -draw "roundrectangle 134,60 196,122 14,14" \
  -draw "roundrectangle 60,134 122,196 14,14" \
  -fill "rgba(255,255,255,0.55)" \
  -draw "roundrectangle 134,134 196,196 14,14"

# A white page with a folded corner, the fold a shade darker.
page_args=(
  -fill "$white" -draw "path 'M 74,44 L 154,44 L 190,80 L 190,204 Q 190,212 182,212 L 74,212 Q 66,212 66,204 L 66,52 Q 66,44 74,44 Z'"
  -fill "rgba(0,0,0,0.18)" -draw "path 'M 154,44 L 154,72 Q 154,80 162,80 L 190,80 Z'"
)

# The document app: lines of text on the page.
tile "$blue"
write_png document.png "${tile_args[@]}" "${page_args[@]}" \
  -fill "$blue" \
  -draw "roundrectangle 86,100 170,110 5,5" \
  -draw "roundrectangle 86,124 170,134 5,5" \
  -draw "roundrectangle 86,148 170,158 5,5" \
  -draw "roundrectangle 86,172 142,182 5,5"

# The PDF app: a red band with the letters across the page.
tile "$red"
write_png pdf.png "${tile_args[@]}" "${page_args[@]}" \
  -fill "$red" -draw "roundrectangle 52,124 160,176 8,8" \
  -fill "$white" -font "$bold_font" -pointsize 34 \
  -draw "text 63,163 'PDF'" \
  -fill "$red" -draw "roundrectangle 86,92 170,102 5,5" \
  -draw "roundrectangle 86,190 150,198 4,4"

# The mail app: a white envelope with its flap.
tile "$teal"
write_png other.png "${tile_args[@]}" \
  -fill "$white" -draw "roundrectangle 50,76 206,180 12,12" \
  -fill none -stroke "$teal" -strokewidth 10 -draw "stroke-linecap round stroke-linejoin round polyline 64,92 128,140 192,92" \
  -stroke none

echo "make-icons: wrote window-icon.png document.png pdf.png other.png"
