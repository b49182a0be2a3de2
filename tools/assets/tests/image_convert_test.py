#!/usr/bin/python3
"""image_convert against an independent reader: PIL makes the source PNGs,
this file decodes the ".image" files it writes (header, palette, bit-packed
rows, RGB565, separate alpha plane) and compares every pixel with the source.
Usage: image_convert_test.py IMAGE_CONVERT WORK_DIR"""
import os
import struct
import subprocess
import sys
import unittest

from PIL import Image

TOOL, WORK = sys.argv[1], sys.argv[2]
CODES = {"I1": 7, "I2": 8, "I4": 9, "I8": 10, "A1": 11, "A2": 12, "A4": 13, "A8": 14,
         "RGB888": 15, "ARGB8888": 16, "XRGB8888": 17, "RGB565": 18, "ARGB8565": 19, "RGB565A8": 20}
BITS = {7: 1, 8: 2, 9: 4, 10: 8, 11: 1, 12: 2, 13: 4, 14: 8, 15: 24, 16: 32, 17: 32, 18: 16, 19: 24, 20: 16}


def decode(path):
    """Returns (header dict, list of RGBA tuples in raster order)."""
    with open(path, "rb") as f:
        data = f.read()
    magic, cf, flags, w, h, stride, _ = struct.unpack_from("<BBHHHHH", data, 0)
    assert magic == 0x19, magic
    head = dict(cf=cf, flags=flags, w=w, h=h, stride=stride)
    body = data[12:]
    bits = BITS[cf]
    pixels = []
    if 7 <= cf <= 14:
        palette = []
        if cf <= 10:
            for i in range(1 << bits):
                b, g, r, a = body[4 * i:4 * i + 4]
                palette.append((r, g, b, a))
            body = body[4 << bits:]
        assert len(body) == stride * h, (len(body), stride, h)
        for y in range(h):
            row = body[y * stride:(y + 1) * stride]
            for x in range(w):
                bit = x * bits
                value = (row[bit // 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1)
                if cf <= 10:
                    pixels.append(palette[value])
                else:
                    pixels.append((0, 0, 0, value * 255 // ((1 << bits) - 1)))
        return head, pixels
    plane = stride * h
    expected = plane + (stride // 2) * h if cf == 20 else plane
    assert len(body) == expected, (len(body), expected)
    for y in range(h):
        row = body[y * stride:(y + 1) * stride]
        for x in range(w):
            if cf == 15:
                b, g, r = row[3 * x:3 * x + 3]
                pixels.append((r, g, b, 255))
            elif cf in (16, 17):
                b, g, r, a = row[4 * x:4 * x + 4]
                pixels.append((r, g, b, a if cf == 16 else 255))
            else:
                size = 3 if cf == 19 else 2
                v = row[size * x] | row[size * x + 1] << 8
                r, g, b = (v >> 11) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3
                a = 255
                if cf == 19:
                    a = row[size * x + 2]
                if cf == 20:
                    a = body[plane + y * (stride // 2) + x]
                pixels.append((r, g, b, a))
    return head, pixels


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True)


def picture(name, w, h, colour):
    """A PNG whose pixel (x, y) is colour(x, y)."""
    img = Image.new("RGBA", (w, h))
    img.putdata([colour(x, y) for y in range(h) for x in range(w)])
    path = os.path.join(WORK, name + ".png")
    img.save(path)
    return path, list(img.getdata())


class RoundTrip(unittest.TestCase):
    def convert(self, source, fmt, *extra):
        out = os.path.join(WORK, "%s_%s%s.image" % (os.path.basename(source), fmt, "".join(extra)))
        result = run("--format", fmt, *extra, source, out)
        self.assertEqual(result.returncode, 0, result.stderr)
        return decode(out)

    def test_every_format_gives_back_the_source(self):
        # Each source holds only what its format can hold exactly.
        levels = {1: [0, 255], 2: [0, 85, 170, 255], 4: [i * 17 for i in range(16)], 8: list(range(256))}
        for fmt, code in CODES.items():
            bits = BITS[code]
            w, h = 13, 5  # rows that end inside a byte for the packed formats
            if code <= 10:
                colours = [((i * 37) % 256, (i * 91) % 256, (i * 53) % 256, 255 if i % 3 else (i * 7) % 256)
                           for i in range(1 << bits)]
                colour = lambda x, y, c=colours: c[(x * 5 + y * 3) % len(c)]
            elif code <= 14:
                lv = levels[bits]
                colour = lambda x, y, lv=lv: (0, 0, 0, lv[(x + 7 * y) % len(lv)])
            elif code in (18, 19, 20):
                colour = lambda x, y, c=code: (((x * 19 + y) % 32) << 3, ((x * 7 + y * 11) % 64) << 2,
                                               ((x + y * 29) % 32) << 3, 255 if c == 18 else (x * 40 + y) % 256)
            else:
                colour = lambda x, y, c=code: ((x * 19 + y) % 256, (x * 7 + y * 101) % 256, (x * 3 + y * 29) % 256,
                                               (x * 40 + y) % 256 if c == 16 else 255)
            source, pixels = picture("src_" + fmt, w, h, colour)
            head, decoded = self.convert(source, fmt)
            self.assertEqual((head["cf"], head["w"], head["h"], head["flags"]), (code, w, h, 0), fmt)
            self.assertEqual(head["stride"], (w * bits + 7) // 8, fmt)
            if 11 <= code <= 14:
                decoded = [(0, 0, 0, p[3]) for p in decoded]
            self.assertEqual(decoded, pixels, fmt)

    def test_a_wider_stride_pads_every_row(self):
        source, pixels = picture("stride", 5, 4, lambda x, y: (x * 50, y * 60, 7, 255 - x))
        for fmt, stride in (("ARGB8888", 24), ("I1", 3), ("RGB565A8", 12), ("A4", 4)):
            head, decoded = self.convert(source, fmt, "--stride", str(stride))
            self.assertEqual(head["stride"], stride, fmt)
            if fmt == "ARGB8888":
                self.assertEqual(decoded, pixels)

    def test_premultiplied_colours_and_flag(self):
        source, pixels = picture("premul", 4, 4, lambda x, y: (200, 100, 50, x * 85))
        for fmt in ("ARGB8888", "I2"):
            head, decoded = self.convert(source, fmt, "--premultiplied")
            self.assertEqual(head["flags"], 1, fmt)
            expected = [tuple((c * p[3] + 127) // 255 for c in p[:3]) + (p[3],) for p in pixels]
            self.assertEqual(decoded, expected, fmt)

    def test_more_colours_than_the_palette_holds_are_reduced(self):
        # Four clusters of nearby shades: the palette finds the four clusters.
        centres = [(10, 10, 10), (250, 20, 20), (20, 240, 20), (30, 30, 230)]
        source, pixels = picture("many", 16, 16, lambda x, y: tuple(
            min(255, c + (x % 4) * 3) for c in centres[(x // 4 + y // 8) % 4]) + (255,))
        head, decoded = self.convert(source, "I2")
        self.assertEqual(len(set(decoded)), 4)
        for got, want in zip(decoded, pixels):
            self.assertLessEqual(max(abs(a - b) for a, b in zip(got, want)), 9)


class Refusals(unittest.TestCase):
    def test_help(self):
        result = run("--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn("usage: image_convert", result.stdout)
        self.assertIn("ARGB8565 is drawn by this device's toolkit but not by LVGL 9.5", result.stdout)

    def test_bad_input_is_refused_with_a_message(self):
        good, _ = picture("good", 4, 4, lambda x, y: (1, 2, 3, 255))
        text = os.path.join(WORK, "text.png")
        with open(text, "w") as f:
            f.write("not a picture")
        out = os.path.join(WORK, "out.image")
        cases = [
            (("--format", "L8", good, out), "unknown colour format"),
            (("--stride", "3", good, out), "stride 3 does not fit"),
            (("--stride", "x", good, out), "is not a number"),
            (("--premultiplied", "--format", "RGB565", good, out), "premultiplied colours need"),
            ((os.path.join(WORK, "missing.png"), out), "not a readable PNG"),
            ((text, out), "not a readable PNG"),
            ((good,), "needs an input PNG and an output file"),
            (("--bogus", good, out), "unknown option"),
            (("--cpp", "9lives", good, out), "is not a C++ name"),
            ((good, os.path.join(WORK, "no", "dir", "out.image")), "cannot write"),
        ]
        for args, message in cases:
            if os.path.exists(out):
                os.remove(out)
            result = run(*args)
            self.assertNotEqual(result.returncode, 0, args)
            self.assertIn(message, result.stderr, args)
            self.assertFalse(os.path.exists(out), args)


if __name__ == "__main__":
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=[sys.argv[0]])
