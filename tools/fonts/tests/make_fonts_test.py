#!/usr/bin/python3
"""The fonts' artwork against lv_font_conv: the outline font that make_fonts.py
writes, rendered by lv_font_conv (FreeType) at the font's size, gives back
every glyph pixel for pixel with its advance and its height over the base
line, so the compiled fonts and the card's ".font" files show the same
letters. Also: the card files exist for every font, and bad requests fail.
Usage: make_fonts_test.py WORK_DIR"""
import json
import os
import subprocess
import sys
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import make_fonts  # noqa: E402

WORK = sys.argv[1]
SCRIPT = os.path.join(os.path.dirname(HERE), "make_fonts.py")


def ink_box(image):
    """(rows of 0/1 cut to the ink, index of the bottom ink row) of a dump
    picture, where ink is black."""
    w, h = image.size
    px = [[1 if image.getpixel((x, y))[0] < 128 else 0 for x in range(w)] for y in range(h)]
    ys = [y for y in range(h) if any(px[y])]
    if not ys:
        return [], None
    xs = [x for y in ys for x in range(w) if px[y][x]]
    return [row[min(xs):max(xs) + 1] for row in px[ys[0]:ys[-1] + 1]], ys[-1]


class Artwork(unittest.TestCase):
    def test_lv_font_conv_renders_every_glyph_as_drawn(self):
        for name in sorted(make_fonts.FONTS):
            glyphs, line_height, base_line = make_fonts.build(name, "/usr/share/fonts/X11/misc")
            self.assertEqual(sorted(glyphs), sorted(make_fonts.CHARS))
            ttf = os.path.join(WORK, name + ".ttf")
            make_fonts.write_ttf(name, glyphs, line_height, base_line, ttf)
            dump = os.path.join(WORK, name + "_dump")
            subprocess.run(["lv_font_conv", "--size", str(line_height), "--bpp", "1", "--format", "dump",
                            "--font", ttf, "--autohint-off", "-r", ",".join("0x%X" % c for c in make_fonts.CHARS), "-o", dump],
                           check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(dump, "font_info.json")) as f:
                info = {g["code"]: g for g in json.load(f)["glyphs"]}
            self.assertEqual(sorted(info), sorted(make_fonts.CHARS), name)
            # Heights are compared with that of the full stop.
            _, dot_bottom = ink_box(Image.open(os.path.join(dump, "2e.png")).convert("RGB"))
            for code, glyph in glyphs.items():
                what = "%s U+%04X" % (name, code)
                self.assertEqual(info[code]["advanceWidth"], glyph.advance, what)
                rows, bottom = ink_box(Image.open(os.path.join(dump, "%x.png" % code)).convert("RGB"))
                self.assertEqual(rows, glyph.rows, what)
                if rows:
                    self.assertEqual(dot_bottom - bottom, glyph.ofs_y - glyphs[0x2E].ofs_y, what)

    def test_compiled_fonts_have_the_five_character_maps_and_line_metrics(self):
        out = os.path.join(WORK, "r7.cpp")
        subprocess.run([sys.executable, SCRIPT, "baked", "lumo_regular_7", out], check=True)
        with open(out) as f:
            text = f.read()
        self.assertEqual(text.count("// U+"), 237)
        self.assertEqual(text.count("LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY}"), 3)
        self.assertEqual(text.count("LV_FONT_FMT_TXT_CMAP_SPARSE_TINY}"), 2)
        self.assertIn(".line_height = 11,", text)
        self.assertIn(".base_line = 2,", text)

    def test_card_fonts_are_binary_fonts(self):
        for name in ("lumo_bold_10", "lumo_regular_14"):
            out = os.path.join(WORK, name + ".font")
            subprocess.run([sys.executable, SCRIPT, "card", name, out], check=True)
            with open(out, "rb") as f:
                head = f.read(8)
            # The first table of a binary font is "head".
            self.assertEqual(head[4:8], b"head", name)

    def test_bad_requests_fail(self):
        cases = [
            (["baked", "lumo_regular_6", os.path.join(WORK, "x.cpp")], "invalid choice"),
            (["baked", "lumo_regular_5", os.path.join(WORK, "x.cpp"), "--pcf-dir", WORK], "is xfonts-base installed"),
        ]
        for args, message in cases:
            result = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)
            self.assertNotEqual(result.returncode, 0, args)
            self.assertIn(message, result.stderr, args)


if __name__ == "__main__":
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=[sys.argv[0]])
