#!/usr/bin/env bash
# Regenerates the toolkit's default font from Debian's fonts-dejavu-core.
set -euo pipefail
cd "$(dirname "$0")"
lv_font_conv --size 8 --bpp 1 --format lvgl --font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
  -r 0x20-0x7E --no-compress --no-kerning --lv-font-name lv_font_dejavu_sans_8 --lv-include lvgl.h \
  -o lv_font_dejavu_sans_8.c
