#!/usr/bin/python3
"""Makes the device's "lumo" fonts from the X11 misc-fixed bitmap fonts that
Debian's xfonts-base installs (public domain):

  make_fonts.py baked NAME OUT.cpp    a compiled 1-bit font for the firmware
  make_fonts.py ttf NAME OUT.ttf      an outline font of the same pixels
  make_fonts.py card NAME OUT.font    the toolkit's binary font, written by
                                      lv_font_conv from that outline font
  make_fonts.py preview NAME OUT.png  every character, enlarged, to look at

The glyphs are taken from the first source font that has them, cut to their
ink and spaced proportionally (one free column after each; digits keep one
common width), so one artwork feeds every output.
Options: --pcf-dir DIR (default /usr/share/fonts/X11/misc), --lv-font-conv PATH."""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pcf_font import PcfFont  # noqa: E402

# The characters of every font: five character maps.
CMAPS = [
    list(range(0x20, 0x60)),
    list(range(0x61, 0x7F)),
    [0xA0, 0xA1, 0xA3, 0xA5, 0xA6, 0xA7, 0xA9, 0xAB, 0xAE, 0xB0, 0xB1, 0xB2, 0xB3, 0xB6, 0xB7, 0xB9, 0xBB, 0xBF,
     0xD7, 0xF7, 0x401],
    list(range(0x410, 0x450)),
    [0x451, 0x200A, 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2020, 0x2021, 0x2022, 0x2026,
     0x2039, 0x203A, 0x205F, 0x2070] + list(range(0x2074, 0x207A)) + list(range(0x2080, 0x208A)) +
    [0x20AC, 0x20BD, 0x2122] + list(range(0x2190, 0x219A)) +
    [0x2211, 0x2212, 0x221A, 0x221E, 0x2248, 0x2260, 0x2264, 0x2265, 0x25B6, 0x25C0, 0xFF0F],
]
CHARS = [c for cmap in CMAPS for c in cmap]

# name: source fonts in order of preference, line height, base line (pixels
# below the base line).
FONTS = {
    "lumo_regular_5": (["4x6", "5x7"], 9, 2),
    "lumo_regular_7": (["6x10", "5x8"], 11, 2),
    "lumo_regular_9": (["6x13", "7x13"], 13, 2),
    "lumo_bold_10": (["7x14B", "7x14"], 14, 2),
    "lumo_regular_14": (["10x20", "9x18"], 20, 4),
}


class Glyph:
    """A glyph cut to its ink: rows of 0/1 from the top, the box's offset
    from the pen (x) and from the base line to its bottom row (y)."""

    def __init__(self, rows, ofs_x, ofs_y, advance):
        self.rows, self.ofs_x, self.ofs_y, self.advance = rows, ofs_x, ofs_y, advance

    @property
    def width(self):
        return len(self.rows[0]) if self.rows else 0

    @property
    def height(self):
        return len(self.rows)


def ink(pcf_glyph):
    """(rows cut to the ink, ofs_y) or (None, 0) for an empty glyph."""
    rows = pcf_glyph.rows
    ys = [y for y, r in enumerate(rows) if any(r)]
    if not ys:
        return None, 0
    xs = [x for r in rows for x, b in enumerate(r) if b]
    cut = [r[min(xs):max(xs) + 1] for r in rows[ys[0]:ys[-1] + 1]]
    return cut, pcf_glyph.ascent - ys[-1] - 1


def triangle(height, right):
    half = height // 2
    rows = []
    for y in range(height):
        width = min(y, height - 1 - y) + 1
        row = [1] * width + [0] * (half + 1 - width)
        rows.append(row if right else row[::-1])
    return rows


def diagonal_arrow(size, corner):
    """An arrow pointing to a corner: "nw", "ne", "se" or "sw"."""
    rows = [[0] * size for _ in range(size)]
    head = (size + 1) // 2
    for i in range(size):
        rows[i][i] = 1
    for i in range(head):
        rows[0][i] = 1
        rows[i][0] = 1
    if corner in ("ne", "se"):
        rows = [r[::-1] for r in rows]
    if corner in ("se", "sw"):
        rows = rows[::-1]
    return rows


def build(name, pcf_dir):
    sources, line_height, base_line = FONTS[name]
    fonts = [PcfFont(os.path.join(pcf_dir, s + ".pcf.gz")) for s in sources]
    main = fonts[0]
    cell = main.glyphs[ord("M")].width
    x_height = ink(main.glyphs[ord("x")])[0]
    cap = ink(main.glyphs[ord("H")])[0]
    glyphs = {}

    def pick(code):
        for font in fonts:
            if code in font.glyphs:
                return font.glyphs[code]
        return None

    space = cell - 1
    for code in CHARS:
        if code in (0x20, 0xA0):
            glyphs[code] = Glyph([], 0, 0, space)
            continue
        if code == 0x200A:  # hair space
            glyphs[code] = Glyph([], 0, 0, 1)
            continue
        if code == 0x205F:  # medium mathematical space
            glyphs[code] = Glyph([], 0, 0, max(2, space // 2))
            continue
        source = pick(code)
        if code == 0xFF0F and source is None:  # fullwidth solidus: the solidus
            source = pick(0x2F)
        if source is not None:
            rows, ofs_y = ink(source)
            glyphs[code] = Glyph(rows or [], 0, ofs_y, (len(rows[0]) if rows else 0) + 1)
            continue
        if code == 0x20BD:  # rouble sign: P with a bar across the stem
            p = ink(pick(ord("P")))[0]
            rows = [[0] + r for r in p]
            bar = len(rows) - 2
            for x in range(0, min(4, len(rows[0]))):
                rows[bar][x] = 1
            glyphs[code] = Glyph(rows, 0, 0, len(rows[0]) + 1)
            continue
        if code in (0x25B6, 0x25C0):
            rows = triangle(len(cap) if len(cap) % 2 else len(cap) - 1, code == 0x25B6)
            glyphs[code] = Glyph(rows, 0, 0, len(rows[0]) + 1)
            continue
        if 0x2196 <= code <= 0x2199:
            size = len(x_height) if len(x_height) >= 4 else len(x_height) + 1
            rows = diagonal_arrow(size, ["nw", "ne", "se", "sw"][code - 0x2196])
            glyphs[code] = Glyph(rows, 0, 0, size + 1)
            continue
        raise SystemExit("%s: no glyph for U+%04X in %s" % (name, code, ", ".join(sources)))

    # Digits share one width, each centred in it.
    digits = [glyphs[c] for c in range(0x30, 0x3A)]
    width = max(g.width for g in digits)
    for g in digits:
        g.ofs_x = (width - g.width + 1) // 2
        g.advance = width + 1
    ascent = line_height - base_line
    for code, g in glyphs.items():
        if g.rows and (g.ofs_y < -base_line or g.ofs_y + g.height > ascent):
            raise SystemExit("%s: U+%04X does not fit the line" % (name, code))
    return glyphs, line_height, base_line


def pack_bits(rows):
    """The rows' pixels one after another, 1 bit each, the first pixel in the
    top bit of the first byte."""
    bits = [b for r in rows for b in r]
    out = []
    for i in range(0, len(bits), 8):
        chunk = bits[i:i + 8] + [0] * (8 - len(bits[i:i + 8]))
        out.append(sum(b << (7 - k) for k, b in enumerate(chunk)))
    return out


def write_baked(name, glyphs, line_height, base_line, out):
    ident = "lv_font_" + name
    bitmap, dscs = [], []
    for code in CHARS:
        g = glyphs[code]
        dscs.append((len(bitmap), g.advance * 16, g.width, g.height, g.ofs_x, g.ofs_y, code))
        bitmap += pack_bits(g.rows)
    lines = [
        "// Generated by tools/fonts/make_fonts.py from the X11 misc-fixed fonts",
        "// (xfonts-base, public domain). Do not edit.",
        '#include "lvgl_addons/fonts/lumo_fonts.h"',
        "",
        "namespace {",
        "",
        "const uint8_t glyph_bitmap[] = {",
    ]
    for i in range(0, len(bitmap), 16):
        lines.append("    " + ", ".join("0x%02X" % b for b in bitmap[i:i + 16]) + ",")
    if not bitmap:
        lines.append("    0,")
    lines += ["};", "", "const lv_font_fmt_txt_glyph_dsc_t glyph_dsc[] = {",
              "    {.bitmap_index = 0, .adv_w = 0, .box_w = 0, .box_h = 0, .ofs_x = 0, .ofs_y = 0},"]
    for index, adv, w, h, ox, oy, code in dscs:
        lines.append("    {.bitmap_index = %d, .adv_w = %d, .box_w = %d, .box_h = %d, .ofs_x = %d, .ofs_y = %d}, // U+%04X"
                     % (index, adv, w, h, ox, oy, code))
    lines += ["};", ""]
    cmap_lines = []
    glyph_id = 1
    for n, cmap in enumerate(CMAPS):
        contiguous = cmap == list(range(cmap[0], cmap[-1] + 1))
        if contiguous:
            cmap_lines.append(
                "    {.range_start = 0x%04X, .range_length = %d, .glyph_id_start = %d, .unicode_list = nullptr,"
                " .glyph_id_ofs_list = nullptr, .list_length = 0, .type = LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY},"
                % (cmap[0], len(cmap), glyph_id))
        else:
            lines.append("const uint16_t unicode_list_%d[] = {" % n)
            offsets = [c - cmap[0] for c in cmap]
            for i in range(0, len(offsets), 12):
                lines.append("    " + ", ".join("0x%04X" % o for o in offsets[i:i + 12]) + ",")
            lines += ["};", ""]
            cmap_lines.append(
                "    {.range_start = 0x%04X, .range_length = %d, .glyph_id_start = %d, .unicode_list = unicode_list_%d,"
                " .glyph_id_ofs_list = nullptr, .list_length = %d, .type = LV_FONT_FMT_TXT_CMAP_SPARSE_TINY},"
                % (cmap[0], cmap[-1] - cmap[0] + 1, glyph_id, n, len(cmap)))
        glyph_id += len(cmap)
    lines += ["const lv_font_fmt_txt_cmap_t cmaps[] = {"] + cmap_lines + ["};", ""]
    lines += [
        "const lv_font_fmt_txt_dsc_t font_dsc = {",
        "    .glyph_bitmap = glyph_bitmap,",
        "    .glyph_dsc = glyph_dsc,",
        "    .cmaps = cmaps,",
        "    .kern_dsc = nullptr,",
        "    .kern_scale = 0,",
        "    .cmap_num = %d," % len(CMAPS),
        "    .bpp = 1,",
        "    .kern_classes = 0,",
        "    .bitmap_format = LV_FONT_FMT_TXT_PLAIN,",
        "};",
        "",
        "} // namespace",
        "",
        "extern \"C\" const lv_font_t %s = {" % ident,
        "    .get_glyph_dsc = lv_font_get_glyph_dsc_fmt_txt,",
        "    .get_glyph_bitmap = lv_font_get_bitmap_fmt_txt,",
        "    .release_glyph = nullptr,",
        "    .line_height = %d," % line_height,
        "    .base_line = %d," % base_line,
        "    .subpx = LV_FONT_SUBPX_NONE,",
        "    .kerning = LV_FONT_KERNING_NONE,",
        "    .static_bitmap = 1,",
        "    .underline_position = 0,",
        "    .underline_thickness = 0,",
        "    .dsc = &font_dsc,",
        "    .fallback = nullptr,",
        "    .user_data = nullptr,",
        "};",
    ]
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_ttf(name, glyphs, line_height, base_line, out):
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen

    unit = 64
    order = [".notdef"] + ["u%04X" % c for c in CHARS]
    fb = FontBuilder(line_height * unit, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({c: "u%04X" % c for c in CHARS})
    outlines, metrics = {}, {}
    for gname, g in [(".notdef", Glyph([], 0, 0, 1))] + [("u%04X" % c, glyphs[c]) for c in CHARS]:
        pen = TTGlyphPen(None)
        top = g.ofs_y + g.height  # pixels above the base line
        for y, row in enumerate(g.rows):
            x = 0
            while x < len(row):
                if not row[x]:
                    x += 1
                    continue
                end = x
                while end < len(row) and row[end]:
                    end += 1
                x0, x1 = (g.ofs_x + x) * unit, (g.ofs_x + end) * unit
                y1 = (top - y) * unit
                y0 = y1 - unit
                pen.moveTo((x0, y0))
                pen.lineTo((x0, y1))
                pen.lineTo((x1, y1))
                pen.lineTo((x1, y0))
                pen.closePath()
                x = end
        outlines[gname] = pen.glyph()
        metrics[gname] = (g.advance * unit, g.ofs_x * unit if g.rows else 0)
    fb.setupGlyf(outlines)
    fb.setupHorizontalMetrics(metrics)
    ascent, descent = (line_height - base_line) * unit, -base_line * unit
    fb.setupHorizontalHeader(ascent=ascent, descent=descent)
    family = " ".join(w.capitalize() for w in name.split("_"))
    fb.setupNameTable({"familyName": family, "styleName": "Regular",
                       "copyright": "From the X11 misc-fixed fonts, public domain"})
    fb.setupOS2(sTypoAscender=ascent, sTypoDescender=descent, sTypoLineGap=0,
                usWinAscent=ascent, usWinDescent=-descent)
    fb.setupPost()
    fb.save(out)


def write_card(name, glyphs, line_height, base_line, out, lv_font_conv):
    with tempfile.TemporaryDirectory() as tmp:
        ttf = os.path.join(tmp, name + ".ttf")
        write_ttf(name, glyphs, line_height, base_line, ttf)
        ranges = ",".join("0x%X" % c for c in CHARS)
        subprocess.run([lv_font_conv, "--size", str(line_height), "--bpp", "1", "--format", "bin", "--no-kerning",
                        "--font", ttf, "--autohint-off", "-r", ranges, "-o", out], check=True, stdout=subprocess.DEVNULL)


def write_preview(name, glyphs, line_height, base_line, out):
    from PIL import Image

    per_row = 32
    rows = [CHARS[i:i + per_row] for i in range(0, len(CHARS), per_row)]
    sample = "Update completed. Обновление завершено! 100% ₽€ → ↗ ▶"
    lines = [[ord(c) for c in sample]] + rows
    width = max(sum(glyphs[c].advance for c in line) for line in lines) + 4
    img = Image.new("L", (width, line_height * len(lines) + 4), 0)
    for n, line in enumerate(lines):
        pen = 2
        base = 2 + line_height * (n + 1) - base_line
        for c in line:
            g = glyphs[c]
            for y, r in enumerate(g.rows):
                for x, b in enumerate(r):
                    if b:
                        img.putpixel((pen + g.ofs_x + x, base - (g.ofs_y + g.height) + y), 255)
            pen += g.advance
    img.resize((img.width * 4, img.height * 4), Image.NEAREST).save(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", choices=["baked", "ttf", "card", "preview"])
    parser.add_argument("name", choices=sorted(FONTS))
    parser.add_argument("out")
    parser.add_argument("--pcf-dir", default="/usr/share/fonts/X11/misc")
    parser.add_argument("--lv-font-conv", default="lv_font_conv")
    args = parser.parse_args()
    try:
        glyphs, line_height, base_line = build(args.name, args.pcf_dir)
    except (OSError, ValueError) as error:
        raise SystemExit("make_fonts: %s (is xfonts-base installed?)" % error)
    if args.what == "baked":
        write_baked(args.name, glyphs, line_height, base_line, args.out)
    elif args.what == "ttf":
        write_ttf(args.name, glyphs, line_height, base_line, args.out)
    elif args.what == "card":
        write_card(args.name, glyphs, line_height, base_line, args.out, args.lv_font_conv)
    else:
        write_preview(args.name, glyphs, line_height, base_line, args.out)


if __name__ == "__main__":
    main()
