#!/usr/bin/env python3
"""Seed corpus of the battery calibration fuzz target: small files of a few
points and curves, one padded."""
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
os.makedirs(os.path.join(os.path.dirname(out), "corpus"), exist_ok=True)

def curve(start, steps):
    # points 0 and 1 as mV, differences in between, the last two as mV
    volts = [start + 60 * i for i in range(len(steps) + 4)]
    return struct.pack("<HH", volts[0], volts[1]) + bytes(s & 0xFF for s in steps) + struct.pack("<HH", volts[-2], volts[-1])

def calibration(points, curves, current_range=2000, tolerance=5):
    body = b"".join(curve(3000 + 100 * c, [60] * (points - 4)) for c in range(curves))
    return b"zelbcal\x00" + struct.pack("<HHHH", tolerance, current_range, points, curves) + body

seeds = {
    "small": calibration(7, 3),
    "one_curve": calibration(4, 1),
    "padded": calibration(21, 5) + b"\xff" * 32,
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
