#!/usr/bin/env python3
"""Seed corpus of the decompressing-reader fuzz target: the reference
heatshrink vectors and gzip's output for their originals, each led by the two
bytes that select the kind, the pieces and (heatshrink) the window and
lookahead."""
import os
import subprocess
import sys

testdata, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
os.makedirs(os.path.join(os.path.dirname(out), "corpus"), exist_ok=True)

def seed(name, kind, params, stream):
    for pieces in (0x20, 0xF6):
        with open(os.path.join(out, "%s.%02x" % (name, pieces)), "wb") as f:
            f.write(bytes([pieces | kind, params]) + stream[:2048])

for line in open(os.path.join(testdata, "MANIFEST.txt")):
    if line.startswith("#") or not line.strip():
        continue
    fields = line.rstrip("\n").split("\t")
    name, decodes_to, window, lookahead = fields[0], fields[3], fields[4], fields[5]
    path = os.path.join(testdata, name)
    if decodes_to == "-":
        if os.path.getsize(path) <= 100000:
            gz = subprocess.run(["gzip", "-n", "-c", path], check=True, stdout=subprocess.PIPE).stdout
            seed(name + ".gz", 1, 0, gz)
        continue
    stream = open(path, "rb").read()
    if name.endswith(".hsds"):
        stream = stream[7:]
    seed(name, 0, (int(window) - 4) | ((int(lookahead) - 3) << 4), stream)
