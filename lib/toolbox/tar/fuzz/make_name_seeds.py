#!/usr/bin/env python3
"""Seed corpus of the tar name fuzz target: small archives (Python's tarfile,
ustar, gnu and pax) whose names are absolute, climb out with "..", use "\\",
"." and empty components, are long, or name v7 folders; each led by the
byte that switches the filter."""
import io
import os
import sys
import tarfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
os.makedirs(os.path.join(os.path.dirname(out), "corpus"), exist_ok=True)

def archive(fmt, names):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=fmt) as tar:
        for name in names:
            info = tarfile.TarInfo(name)
            info.mtime = 1700000000
            if name.endswith("/"):
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                info.size = 3
                tar.addfile(info, io.BytesIO(b"abc"))
    return buffer.getvalue()

names = ["dir/", "dir/a.txt", "/abs.txt", "//deep/x", "../up.txt", "a/../../b", "..\\\\c", "./d/./e", "f//g"]
seeds = {
    "ustar": archive(tarfile.USTAR_FORMAT, names),
    "gnu_long": archive(tarfile.GNU_FORMAT, ["x" * 120 + "/y.txt", "/" + "z" * 110]),
    "pax_long": archive(tarfile.PAX_FORMAT, ["p" * 130 + "/../q.txt", "r/" * 60 + "s"]),
}
for name, data in seeds.items():
    for flags in (0, 1):
        with open(os.path.join(out, "%s.%d" % (name, flags)), "wb") as f:
            f.write(bytes([flags]) + data)
