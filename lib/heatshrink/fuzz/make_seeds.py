#!/usr/bin/env python3
"""Seed corpus of the heatshrink fuzz target: the reference vectors, each led
by the two bytes that select its window, lookahead and piece sizes."""
import os
import sys

testdata, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
os.makedirs(os.path.join(os.path.dirname(out), "corpus"), exist_ok=True)
for line in open(os.path.join(testdata, "MANIFEST.txt")):
    if line.startswith("#") or not line.strip():
        continue
    fields = line.rstrip("\n").split("\t")
    name, decodes_to, window, lookahead = fields[0], fields[3], fields[4], fields[5]
    if decodes_to == "-":
        continue
    stream = open(os.path.join(testdata, name), "rb").read()
    if name.endswith(".hsds"):
        stream = stream[7:]
    params = (int(window) - 4) | ((int(lookahead) - 3) << 4)
    for pieces in (0x00, 0xFF):
        with open(os.path.join(out, "%s.%02x" % (name, pieces)), "wb") as seed:
            seed.write(bytes([params, pieces]) + stream[:8192])
