#!/usr/bin/env python3
"""Seed volumes for the filesystem fuzz target: small FAT12, FAT16 and exFAT
images made by mkfs.fat and mkfs.exfat, with folders, long names and files
put there by mtools."""
import os
import subprocess
import sys
import tempfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
os.makedirs(os.path.join(os.path.dirname(out), "corpus"), exist_ok=True)
env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")


def run(*args):
    subprocess.run(args, check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, "file with a long name.txt")
    with open(src, "wb") as f:
        f.write(bytes(range(256)) * 12)
    for name, args, kib in (("fat12", ["-F", "12"], 200), ("fat16", ["-F", "16", "-s", "1"], 2200)):
        image = os.path.join(out, name + ".img")
        if os.path.exists(image):
            os.remove(image)
        run("mkfs.fat", *args, "-C", image, str(kib))
        run("mmd", "-i", image, "::/Folder", "::/Folder/Sub")
        run("mcopy", "-i", image, src, "::/Folder/Sub/")
        run("mcopy", "-i", image, src, "::/SHORT.TXT")
    image = os.path.join(out, "exfat.img")
    with open(image, "wb") as f:
        f.truncate(1 << 20)
    run("mkfs.exfat", "-b", "4096", "-c", "4K", "-L", "seed", image)
