#!/usr/bin/env python3
"""Seed corpus of the Kermit sender fuzz target: the ACKs a receiver sends for
a small file, whole and with a NAK and a damaged ACK among them."""
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
os.makedirs(os.path.join(os.path.dirname(out), "corpus"), exist_ok=True)

def packet(kind, seq, data=b""):
    body = bytes([len(data) + 3 + 32, seq + 32]) + kind + data
    s = sum(body)
    return b"\x01" + body + bytes([((s + ((s >> 6) & 3)) & 63) + 32]) + b"\r"

init = b"~* @-#N1 \" ~~"  # the receiver's parameters: long packets of 9024 bytes
acks = [packet(b"Y", 0, init)] + [packet(b"Y", n) for n in range(1, 6)]
seeds = {
    "clean": acks,
    "nak": acks[:2] + [packet(b"N", 2)] + acks[2:],
    "damaged": acks[:2] + [packet(b"Y", 2)[:-2] + b"!\r"] + acks[2:],
}
for name, replies in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([20, 9]) + b"".join(replies))
