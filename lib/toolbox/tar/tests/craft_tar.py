#!/usr/bin/env python3
"""Writes a tar archive entry by entry with Python's tarfile, names taken as
given (so absolute names, ".." and links can be made on purpose).

  craft_tar.py OUT FORMAT ENTRY...
  craft_tar.py OUT FORMAT --tree FOLDER [--exclude PART]
  FORMAT: ustar, gnu or pax
  ENTRY:  f:NAME:TEXT   a file holding TEXT
          z:NAME:SIZE   a file of SIZE bytes of a fixed pattern
          d:NAME        a folder
          l:NAME:TARGET a symbolic link
          c:NAME:TEXT   a contiguous file (type 7) holding TEXT
"""
import io
import sys
import tarfile

out, fmt = sys.argv[1], {"ustar": tarfile.USTAR_FORMAT, "gnu": tarfile.GNU_FORMAT,
                         "pax": tarfile.PAX_FORMAT}[sys.argv[2]]
with tarfile.open(out, "w", format=fmt) as tar:
    if sys.argv[3] == "--tree":
        exclude = sys.argv[5] if len(sys.argv) > 5 else None
        tar.add(sys.argv[4], filter=lambda i: None if exclude and exclude in i.name else i)
    for entry in sys.argv[3:] if sys.argv[3] != "--tree" else []:
        kind, rest = entry[0], entry[2:]
        info = tarfile.TarInfo()
        info.mtime = 1700000000
        if kind == "d":
            info.name, info.type, info.mode = rest, tarfile.DIRTYPE, 0o755
            tar.addfile(info)
        elif kind == "l":
            info.name, target = rest.split(":", 1)
            info.type, info.linkname = tarfile.SYMTYPE, target
            tar.addfile(info)
        else:
            info.name, value = rest.rsplit(":", 1)
            data = value.encode() if kind in "fc" else bytes((i * 7 + i // 251) & 0xFF for i in range(int(value)))
            info.size, info.mode = len(data), 0o644
            if kind == "c":
                info.type = tarfile.CONTTYPE
            tar.addfile(info, io.BytesIO(data))
