#!/usr/bin/env python3
"""Seed corpus of the USB PD message fuzz target: a Source_Capabilities
message with fixed and PPS supplies, and the control messages the sink
meets."""
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
os.makedirs(os.path.join(os.path.dirname(out), "corpus"), exist_ok=True)

def header(kind, objects, msg_id=0):
    # power role source, data role DFP, revision 3.0
    return struct.pack("<H", kind | (1 << 5) | (2 << 6) | (1 << 8) | (msg_id << 9) | (objects << 12))

fixed_5v = (100 << 10) | 300
fixed_9v = (180 << 10) | 300
pps = (3 << 30) | (110 << 17) | (33 << 8) | 60
seeds = {
    "source_caps": header(1, 3) + struct.pack("<III", fixed_5v, fixed_9v, pps),
    "accept": header(3, 0, 1),
    "ps_rdy": header(6, 0, 2),
    "good_crc": header(1, 0),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
