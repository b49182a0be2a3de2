#!/usr/bin/env python3
"""Seed corpus of the ustar fuzz target: small archives in the ustar, gnu and
pax formats written by Python's tarfile and GNU tar, each led by the byte that
selects the source and read pieces."""
import io
import os
import subprocess
import sys
import tarfile
import tempfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
os.makedirs(os.path.join(os.path.dirname(out), "corpus"), exist_ok=True)

def archive(fmt, long_names):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=fmt) as tar:
        def add(name, data=None, kind=tarfile.REGTYPE):
            info = tarfile.TarInfo(name)
            info.type = kind
            info.mtime = 1700000000
            if data is not None:
                info.size = len(data)
            tar.addfile(info, io.BytesIO(data) if data is not None else None)
        add("dir/", kind=tarfile.DIRTYPE)
        add("dir/a.txt", b"hello\n")
        add("dir/empty", b"")
        add("dir/block.bin", bytes(range(256)) * 2)
        add("p" * 60 + "/" + "q" * 60 + "/r.txt", b"split by the prefix\n")
        add("n" * 100, b"no terminator")
        if long_names:
            add("l" * 180, b"long")
    return buffer.getvalue()

def gnu_archive(fmt):
    with tempfile.TemporaryDirectory() as folder:
        os.makedirs(os.path.join(folder, "dir", "empty"))
        open(os.path.join(folder, "dir", "a.txt"), "w").write("hello\n")
        open(os.path.join(folder, "dir", "z"), "w").close()
        open(os.path.join(folder, "dir", "l" * 120), "wb").write(bytes(range(256)) * 3)
        names = ["dir"] if fmt != "ustar" else ["dir/a.txt", "dir/z", "dir/empty"]
        return subprocess.run(["tar", "--format=" + fmt, "--sort=name", "-cf", "-", "-C", folder] + names,
                              check=True, stdout=subprocess.PIPE).stdout

for fmt in ("ustar", "gnu", "pax"):
    with open(os.path.join(out, "gnutar-%s.tar" % fmt), "wb") as seed:
        seed.write(bytes([0x35]) + gnu_archive(fmt))

formats = [("ustar", tarfile.USTAR_FORMAT, False), ("gnu", tarfile.GNU_FORMAT, True),
           ("pax", tarfile.PAX_FORMAT, True)]
for name, fmt, long_names in formats:
    data = archive(fmt, long_names)
    for flags in (0x00, 0x0B, 0x35, 0xF7):
        with open(os.path.join(out, "%s.%02x.tar" % (name, flags)), "wb") as seed:
            seed.write(bytes([flags]) + data)
