"""Reader of X11 PCF bitmap fonts (optionally gzip-compressed): the font's
ascent and descent and, per code point, the glyph's metrics and pixels."""
import gzip
import struct

PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8
PCF_COMPRESSED_METRICS = 0x100
PCF_BYTE_MASK = 1 << 2
PCF_BIT_MASK = 1 << 3


class Glyph:
    """Pixels of a glyph: rows from the top (ascent above the base line),
    each a list of 0/1 for columns left_bearing .. right_bearing - 1."""

    def __init__(self, left, right, width, ascent, descent, rows):
        self.left, self.right, self.width = left, right, width
        self.ascent, self.descent = ascent, descent
        self.rows = rows


class PcfFont:
    def __init__(self, path):
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as f:
            data = f.read()
        if data[:4] != b"\x01fcp":
            raise ValueError("%s: not a PCF font" % path)
        count, = struct.unpack_from("<i", data, 4)
        self.tables = {}
        for i in range(count):
            kind, fmt, size, offset = struct.unpack_from("<iiii", data, 8 + 16 * i)
            self.tables[kind] = (fmt, offset)
        self.data = data
        metrics = self._metrics()
        bitmaps = self._bitmaps(len(metrics))
        self.ascent, self.descent = self._accelerators()
        self.glyphs = {}
        for code, index in self._encodings().items():
            left, right, width, ascent, descent = metrics[index]
            self.glyphs[code] = Glyph(left, right, width, ascent, descent,
                                      self._rows(bitmaps, index, right - left, ascent + descent))

    def _table(self, kind):
        fmt, offset = self.tables[kind]
        fmt2, = struct.unpack_from("<i", self.data, offset)
        endian = ">" if fmt2 & PCF_BYTE_MASK else "<"
        return fmt2, offset + 4, endian

    def _metrics(self):
        fmt, at, e = self._table(PCF_METRICS)
        out = []
        if fmt & PCF_COMPRESSED_METRICS:
            n, = struct.unpack_from(e + "h", self.data, at)
            at += 2
            for i in range(n):
                v = [b - 0x80 for b in self.data[at + 5 * i:at + 5 * i + 5]]
                out.append(tuple(v))
        else:
            n, = struct.unpack_from(e + "i", self.data, at)
            at += 4
            for i in range(n):
                out.append(struct.unpack_from(e + "hhhhh", self.data, at + 12 * i))
        return out

    def _bitmaps(self, glyph_count):
        fmt, at, e = self._table(PCF_BITMAPS)
        n, = struct.unpack_from(e + "i", self.data, at)
        offsets = struct.unpack_from(e + "%di" % n, self.data, at + 4)
        sizes = struct.unpack_from(e + "4i", self.data, at + 4 + 4 * n)
        start = at + 4 + 4 * n + 16
        self.pad = 1 << (fmt & 3)
        self.msb_bit = bool(fmt & PCF_BIT_MASK)
        return start, offsets

    def _rows(self, bitmaps, index, width, height):
        start, offsets = bitmaps
        at = start + offsets[index]
        row_bytes = ((width + 7) // 8 + self.pad - 1) // self.pad * self.pad
        rows = []
        for y in range(height):
            row = self.data[at + y * row_bytes:at + (y + 1) * row_bytes]
            bits = []
            for x in range(width):
                byte = row[x // 8]
                bit = (byte >> (7 - x % 8)) & 1 if self.msb_bit else (byte >> (x % 8)) & 1
                bits.append(bit)
            rows.append(bits)
        return rows

    def _encodings(self):
        fmt, at, e = self._table(PCF_BDF_ENCODINGS)
        min2, max2, min1, max1, default = struct.unpack_from(e + "hhhhh", self.data, at)
        per_row = max2 - min2 + 1
        count = per_row * (max1 - min1 + 1)
        indices = struct.unpack_from(e + "%dH" % count, self.data, at + 10)
        out = {}
        for i, index in enumerate(indices):
            if index != 0xFFFF:
                out[((min1 + i // per_row) << 8) | (min2 + i % per_row)] = index
        return out

    def _accelerators(self):
        kind = PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in self.tables else PCF_ACCELERATORS
        fmt, at, e = self._table(kind)
        return struct.unpack_from(e + "ii", self.data, at + 8)
