#!/usr/bin/env python3
"""Seed corpus of the font fuzz target: small fonts lv_font_conv writes at
every bit depth and compression."""
import os
import subprocess
import sys

conv, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
os.makedirs(os.path.join(os.path.dirname(out), "corpus"), exist_ok=True)
font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
variants = [(1, []), (2, []), (3, []), (4, []), (4, ["--no-compress"]), (4, ["--no-prefilter"]), (8, [])]
for bpp, extra in variants:
    if True:
        name = "font_%d%s.bin" % (bpp, "".join(e.replace("-", "_") for e in extra))
        subprocess.run([conv, "--size", "9", "--bpp", str(bpp), "--format", "bin", "--font", font,
                        "-r", "0x41-0x5A", "--symbols", "AVTo", "-o", os.path.join(out, name)] + extra,
                       check=True, stdout=subprocess.DEVNULL)
