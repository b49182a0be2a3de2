#!/usr/bin/env python3
"""Seed corpus of the image fuzz target: a small image of every colour format
(header, two placement bytes, then the data)."""
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
os.makedirs(os.path.join(os.path.dirname(out), "corpus"), exist_ok=True)
bpp = {6: 8, 7: 1, 8: 2, 9: 4, 10: 8, 11: 1, 12: 2, 13: 4, 14: 8, 15: 24, 16: 32, 17: 32, 18: 16, 19: 24, 20: 16}
for cf, bits in bpp.items():
    w, h = 5, 4
    stride = (w * bits + 7) // 8
    palette = {7: 2, 8: 4, 9: 16, 10: 256}.get(cf, 0)
    size = palette * 4 + stride * h + (stride // 2 * h if cf == 20 else 0)
    header = struct.pack("<BBHHHHH", 0x19, cf, 0, w, h, stride, 0)
    body = bytes((i * 37 + cf) & 0xFF for i in range(size))
    with open(os.path.join(out, "cf_%02d" % cf), "wb") as f:
        f.write(header + bytes([200, 3]) + body)
