#!/usr/bin/env python3
"""Seed corpus of the resource manifest fuzz target: a clean manifest, one
with blanks, Windows line ends and skipped lines, and one whose size field
ends the reading."""
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
os.makedirs(os.path.join(os.path.dirname(out), "corpus"), exist_ok=True)

h = "00112233445566778899aabbccddeeff"
seeds = {
    "clean": "V:1\nT:1700000000\nD:a\nD:a/b\nF:%s:12:a/b/c.txt\n" % h,
    "messy": "  D:a \r\n\r\n\tF:%s:5:x y.txt\r\nX:skip\nF:%s:1:short\nD:b" % (h, h[1:]),
    "stops": "D:a\nF:%s::f.txt\nD:b\n" % h,
}
for name, text in seeds.items():
    with open(os.path.join(out, name), "w") as f:
        f.write(text)
