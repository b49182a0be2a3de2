#!/usr/bin/env python3
"""Turns the executor's pictures into built-in image descriptors.

Each PNG goes through the image converter (the same tool that makes the
card's .image files) and the result becomes a constant descriptor in
builtin_images.cpp:

    make_builtin_images.py IMAGE_CONVERT OUT.cpp
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# name, picture, colour format
IMAGES = [
    ("I_error_front_8x8", "error_front_8x8.png", "I4"),
    ("I_error_back_11x11", "error_back_11x11.png", "I1"),
    ("I_install_back_12x12", "install_back_12x12.png", "I1"),
]


def descriptor(name, blob):
    if len(blob) < 12:
        sys.exit(f"{name}: converter output too short")
    magic, cf = blob[0], blob[1]
    flags = int.from_bytes(blob[2:4], "little")
    w = int.from_bytes(blob[4:6], "little")
    h = int.from_bytes(blob[6:8], "little")
    stride = int.from_bytes(blob[8:10], "little")
    data = blob[12:]
    rows = []
    for i in range(0, len(data), 16):
        rows.append("    " + " ".join(f"0x{b:02X}," for b in data[i:i + 16]))
    return (f"const uint8_t {name}_data[] = {{\n" + "\n".join(rows) + "\n};\n"
            f"}} // namespace\n\n"
            f"const lv_image_dsc_t {name} = {{\n"
            f"    {{0x{magic:02X}, 0x{cf:02X}, 0x{flags:04X}, {w}, {h}, {stride}, 0}},\n"
            f"    sizeof({name}_data),\n"
            f"    {name}_data,\n"
            f"    nullptr,\n"
            f"    nullptr,\n"
            f"}};\n")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    converter, out = sys.argv[1], sys.argv[2]
    parts = ["// Made by make_builtin_images.py from the PNG pictures beside it; do not edit.\n"
             '#include "../update_executor_i.h"\n']
    with tempfile.TemporaryDirectory() as tmp:
        for name, png, fmt in IMAGES:
            target = os.path.join(tmp, name + ".image")
            subprocess.run([converter, "--format", fmt, os.path.join(HERE, png), target], check=True)
            with open(target, "rb") as f:
                parts.append("\nnamespace {\n" + descriptor(name, f.read()))
    text = "".join(parts)
    if out == "-":
        sys.stdout.write(text)
    else:
        with open(out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
