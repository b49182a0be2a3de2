#!/usr/bin/env python3
"""Seed corpus of the animation reader's fuzz target: small valid files of
both colour formats with raw and RLE frames and a few sections, each led by
the two control bytes."""
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
os.makedirs(os.path.join(os.path.dirname(out), "corpus"), exist_ok=True)


def rle(packed, block):
    data = b""
    for i in range(0, len(packed), block):
        data += b"\x81" + packed[i:i + block]
    return data


def anim(w, h, gray, frames, sections):
    size = (w * h + 1) // 2 if gray else w * h * 3
    chunk_frames, offsets, max_enc = b"", [], 0
    for encoding, duration, seed in frames:
        packed = bytes((seed * 37 + i) & 0xFF for i in range(size))
        body = rle(packed, 1 if gray else 3) if encoding else packed
        if encoding:
            max_enc = max(max_enc, len(body))
        offsets.append(len(chunk_frames))
        chunk_frames += struct.pack("<BBH", encoding, duration, len(body)) + body
    total = sum(d for _, d, _ in frames)
    records = [("default", 0, total - 1, 0, 0)] + sections
    s = sum(14 + len(r[0]) for r in records)
    chunk = b""
    for name, start, end, frame, override in records:
        chunk += struct.pack("<IIIB", start, end, 36 + s + offsets[frame], override) + name.encode() + b"\0"
    head = b"bicycle0" + struct.pack("<BBBBBHBIIIII", 0, w, h, 1 if gray else 0, 10, max_enc, 0, len(chunk),
                                     len(chunk_frames), len(records), len(frames), total)
    return head + chunk + chunk_frames


seeds = {
    "rgb_raw": anim(3, 2, False, [(0, 1, 1), (0, 2, 2), (0, 1, 3)], [("a", 1, 2, 1, 0)]),
    "rgb_rle": anim(4, 4, False, [(1, 1, 1), (1, 3, 2)], [("a", 2, 3, 1, 2)]),
    "gray_odd": anim(3, 3, True, [(0, 1, 1), (1, 2, 2), (0, 1, 4)], [("a", 3, 3, 2, 0), ("a", 0, 1, 0, 0)]),
}
for name, body in seeds.items():
    for control in (b"\x10\x00", b"\x40\x05"):
        with open(os.path.join(out, "%s_%02x" % (name, control[1])), "wb") as f:
            f.write(control + body)
