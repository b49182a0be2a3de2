#!/usr/bin/env python3
"""Seed corpus of the image decoder's fuzz target: small images of every
colour format, as files (led by 0x00) and as descriptors (led by 0x01)."""
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
os.makedirs(os.path.join(os.path.dirname(out), "corpus"), exist_ok=True)
BITS = {7: 1, 8: 2, 9: 4, 10: 8, 11: 1, 12: 2, 13: 4, 14: 8, 15: 24, 16: 32, 17: 32, 18: 16, 19: 24, 20: 16}
for cf, bits in BITS.items():
    w, h = 5, 3
    stride = (w * bits + 7) // 8
    palette = (4 << bits) if cf <= 10 else 0
    body = palette + stride * h + ((stride // 2) * h if cf == 20 else 0)
    image = struct.pack("<BBHHHHH", 0x19, cf, 0, w, h, stride, 0) + bytes((i * 29) & 0xFF for i in range(body))
    for lead in (0, 1):
        with open(os.path.join(out, "cf%02d_%d" % (cf, lead)), "wb") as f:
            f.write(bytes([lead]) + image)
