#!/usr/bin/env python3
"""Seed corpus of the DfuSe fuzz target: images of one and two targets with
elements inside flash, outside it and empty, laid out as ST's tools write
them (written here, small)."""
import os
import struct
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
os.makedirs(os.path.join(os.path.dirname(out), "corpus"), exist_ok=True)

def image(targets):
    body = b""
    for elements in targets:
        data = b"".join(struct.pack("<II", address, len(payload)) + payload for address, payload in elements)
        body += b"Target" + bytes([0, 1]) + bytes(3) + b"fw".ljust(255, b"\0") + struct.pack("<II", len(data), len(elements)) + data
    prefix = b"DfuSe\x01" + struct.pack("<I", 11 + len(body) + 16) + bytes([len(targets)])
    suffix = struct.pack("<HHHH", 0xFFFF, 0xDF11, 0x0483, 0x011A) + b"UFD" + bytes([16])
    whole = prefix + body + suffix
    return whole + struct.pack("<I", zlib.crc32(whole) ^ 0xFFFFFFFF)

seeds = {
    "one_element": image([[(0x08000000, bytes(range(256)) * 4)]]),
    "two_elements": image([[(0x08002000, b"\x11" * 300), (0x10000000, b"\x22" * 40)]]),
    "two_targets": image([[(0x08004000, b"\x33" * 100)], [(0x08006000, b"")]]),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
