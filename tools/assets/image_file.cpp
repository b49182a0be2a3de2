/*
 * Encodes a Picture into an image file: a 12-byte header, then a BGRA palette for indexed formats,
 * then rows of stride bytes, and for RGB565A8 a separate alpha plane. One table of formats gives
 * the names used for parsing and listing and the bits per pixel used for strides. image_encode
 * checks size, stride and the premultiply option, premultiplies a copy of the pixels if asked,
 * writes the header, then either packs sub-byte values most significant bit first or writes
 * whole-byte pixels. Indexed values are chosen by nearest colour in the palette from
 * quantise_palette, and alpha-only values by scaling alpha.
 */
#include "image_file.h"

#include <algorithm>
#include <array>
#include <map>

namespace assets {

namespace {

// bits is the number of bits per pixel in a row; RGB565A8's 16 excludes its separate alpha plane.
struct FormatName {
    ColorFormat format;
    const char* name;
    unsigned bits;
};

// entry() falls back to index 9, the ARGB8888 row, and color_format_names lists formats in this
// order.
constexpr std::array<FormatName, 14> kFormats = {{
    {ColorFormat::I1, "I1", 1},
    {ColorFormat::I2, "I2", 2},
    {ColorFormat::I4, "I4", 4},
    {ColorFormat::I8, "I8", 8},
    {ColorFormat::A1, "A1", 1},
    {ColorFormat::A2, "A2", 2},
    {ColorFormat::A4, "A4", 4},
    {ColorFormat::A8, "A8", 8},
    {ColorFormat::RGB888, "RGB888", 24},
    {ColorFormat::ARGB8888, "ARGB8888", 32},
    {ColorFormat::XRGB8888, "XRGB8888", 32},
    {ColorFormat::RGB565, "RGB565", 16},
    {ColorFormat::ARGB8565, "ARGB8565", 24},
    {ColorFormat::RGB565A8, "RGB565A8", 16},
}};

// A format missing from the table gets the ARGB8888 row, 32 bits.
const FormatName& entry(ColorFormat format) {
    for(const FormatName& item : kFormats) {
        if(item.format == format) return item;
    }
    return kFormats[9];
}

// Treats every format whose value lies from I1 to I8 as indexed.
bool is_indexed(ColorFormat format) {
    return format >= ColorFormat::I1 && format <= ColorFormat::I8;
}

bool is_alpha_only(ColorFormat format) {
    return format >= ColorFormat::A1 && format <= ColorFormat::A8;
}

// Rounds to nearest: channel 255 at alpha 128 gives (32640 + 127) / 255 = 128.
uint8_t premultiply(uint8_t channel, uint8_t alpha) {
    return static_cast<uint8_t>((channel * alpha + 127) / 255);
}

// Keeps the top 5, 6 and 5 bits of red, green and blue: (255, 128, 0) gives 0xF800 | 0x400 =
// 0xFC00.
uint16_t rgb565(const Rgba& c) {
    return static_cast<uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3));
}

void put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Squared distance over all four channels; at most 4 * 255 * 255 = 260100.
uint32_t distance(const Rgba& a, const Rgba& b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b, da = a.a - b.a;
    return static_cast<uint32_t>(dr * dr + dg * dg + db * db + da * da);
}

uint8_t channel(const Rgba& c, int index) {
    switch(index) {
    case 0: return c.r;
    case 1: return c.g;
    case 2: return c.b;
    default: return c.a;
    }
}

// Packs RGBA into one 32-bit number so a colour can key the counts map.
uint32_t key(const Rgba& c) {
    return static_cast<uint32_t>(c.r) << 24 | c.g << 16 | c.b << 8 | c.a;
}

// A median-cut box: the distinct colours it holds with their pixel counts. measure sets widest to
// the channel with the largest spread and range to that spread, so a box of one colour gets range
// 0.
struct Box {
    std::vector<std::pair<Rgba, size_t>> colours; // colour and its pixel count
    int widest = 0;
    int range = 0;
    void measure() {
        range = -1;
        for(int ch = 0; ch < 4; ch++) {
            int lo = 255, hi = 0;
            for(const auto& [colour, count] : colours) {
                lo = std::min<int>(lo, channel(colour, ch));
                hi = std::max<int>(hi, channel(colour, ch));
            }
            if(hi - lo > range) {
                range = hi - lo;
                widest = ch;
            }
        }
    }
};

} // namespace

// Matching is exact and case-sensitive.
bool color_format_from_name(const std::string& name, ColorFormat* format) {
    for(const FormatName& item : kFormats) {
        if(name == item.name) {
            *format = item.format;
            return true;
        }
    }
    return false;
}

const char* color_format_name(ColorFormat format) {
    return entry(format).name;
}

std::string color_format_names() {
    std::string names;
    for(const FormatName& item : kFormats) names += std::string(names.empty() ? "" : ", ") + item.name;
    return names;
}

unsigned color_format_bits(ColorFormat format) {
    return entry(format).bits;
}

bool color_format_has_alpha(ColorFormat format) {
    return is_indexed(format) || format == ColorFormat::ARGB8888 || format == ColorFormat::ARGB8565 ||
           format == ColorFormat::RGB565A8;
}

// Rounds a row's bits up to whole bytes: 10 pixels of I2 take (20 + 7) / 8 = 3 bytes.
uint32_t color_format_min_stride(ColorFormat format, uint32_t width) {
    return (width * color_format_bits(format) + 7) / 8;
}

// If the distinct colours fit in count, returns them in first-seen order. Otherwise it keeps
// splitting the box with the widest channel range at its pixel-weighted median along that channel,
// then gives each box's colour as the average of its colours weighted by pixel count. It may
// return fewer than count colours.
std::vector<Rgba> quantise_palette(const std::vector<Rgba>& pixels, size_t count) {
    std::map<uint32_t, size_t> counts;
    std::vector<Rgba> order; // first-seen order keeps small palettes stable
    for(const Rgba& pixel : pixels) {
        if(counts[key(pixel)]++ == 0) order.push_back(pixel);
    }
    // This early return also covers empty input, which yields an empty palette.
    if(order.size() <= count) return order;

    std::vector<Box> boxes(1);
    for(const Rgba& colour : order) boxes[0].colours.push_back({colour, counts[key(colour)]});
    boxes[0].measure();
    while(boxes.size() < count) {
        auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
            return a.range < b.range;
        });
        // Range 0 in the widest box means every box holds one colour, so no split is possible.
        if(widest->range <= 0) break;
        Box& box = *widest;
        const int ch = box.widest;
        std::sort(box.colours.begin(), box.colours.end(), [ch](const auto& a, const auto& b) {
            return channel(a.first, ch) < channel(b.first, ch);
        });
        // Split at the median pixel, keeping at least one colour on each side.
        size_t total = 0;
        for(const auto& item : box.colours) total += item.second;
        // Counts 5, 1, 1, 3 (total 10) reach half at the first colour, so split = 1. The loop
        // never passes the last colour, so both sides keep at least one colour.
        size_t seen = 0, split = 1;
        for(size_t i = 0; i + 1 < box.colours.size(); i++) {
            seen += box.colours[i].second;
            split = i + 1;
            if(seen * 2 >= total) break;
        }
        Box upper;
        upper.colours.assign(box.colours.begin() + static_cast<long>(split), box.colours.end());
        box.colours.resize(split);
        box.measure();
        upper.measure();
        boxes.push_back(std::move(upper));
    }
    std::vector<Rgba> palette;
    for(const Box& box : boxes) {
        // Each box holds at least one colour with a count of 1 or more, so total is never zero;
        // adding total / 2 rounds each average.
        uint64_t sum[4] = {}, total = 0;
        for(const auto& [colour, n] : box.colours) {
            for(int ch = 0; ch < 4; ch++) sum[ch] += uint64_t{channel(colour, ch)} * n;
            total += n;
        }
        palette.push_back({static_cast<uint8_t>((sum[0] + total / 2) / total),
                           static_cast<uint8_t>((sum[1] + total / 2) / total),
                           static_cast<uint8_t>((sum[2] + total / 2) / total),
                           static_cast<uint8_t>((sum[3] + total / 2) / total)});
    }
    return palette;
}

// Validation failures set *error and return false before *file is touched; on success *file is
// replaced.
bool image_encode(const Picture& picture, const ImageOptions& options, std::vector<uint8_t>* file,
                  std::string* error) {
    const ColorFormat format = options.format;
    const uint32_t w = picture.width, h = picture.height;
    if(w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF) {
        *error = "the picture is " + std::to_string(w) + " x " + std::to_string(h) +
                 " pixels; an image holds 1 to 65535 in each direction";
        return false;
    }
    const uint32_t min_stride = color_format_min_stride(format, w);
    // A stride of 0 means the smallest stride that holds a row.
    const uint32_t stride = options.stride ? options.stride : min_stride;
    if(stride < min_stride || stride > 0xFFFF) {
        *error = "stride " + std::to_string(stride) + " does not fit a row of " + std::to_string(w) + " " +
                 color_format_name(format) + " pixels (at least " + std::to_string(min_stride) +
                 " bytes, at most 65535)";
        return false;
    }
    if(options.premultiplied && !color_format_has_alpha(format)) {
        *error = std::string("premultiplied colours need a format with colours and alpha, not ") +
                 color_format_name(format);
        return false;
    }
    // Works on a copy so premultiplying leaves the caller's picture unchanged.
    std::vector<Rgba> pixels = picture.pixels;
    if(options.premultiplied) {
        for(Rgba& p : pixels) p = {premultiply(p.r, p.a), premultiply(p.g, p.a), premultiply(p.b, p.a), p.a};
    }

    std::vector<uint8_t>& out = *file;
    // Byte 0 is the fixed value 0x19 and byte 1 the format; flags, width, height and stride follow
    // as little-endian 16-bit values at 2, 4, 6 and 8, and bytes 10 and 11 stay 0.
    out.assign(12, 0);
    out[0] = 0x19;
    out[1] = static_cast<uint8_t>(format);
    put16(out, 2, options.premultiplied ? kImageFlagPremultiplied : 0);
    put16(out, 4, w);
    put16(out, 6, h);
    put16(out, 8, stride);

    const unsigned bits = color_format_bits(format);
    if(is_indexed(format) || is_alpha_only(format)) {
        std::vector<Rgba> palette;
        const size_t entries = size_t{1} << bits;
        if(is_indexed(format)) {
            palette = quantise_palette(pixels, entries);
            // Pads the palette to the full 2^bits entries with transparent black, so its size
            // depends only on the format.
            palette.resize(entries, Rgba{0, 0, 0, 0});
            // Each palette entry is stored as blue, green, red, alpha.
            for(const Rgba& c : palette) out.insert(out.end(), {c.b, c.g, c.r, c.a});
        }
        const size_t rows_at = out.size();
        out.resize(rows_at + size_t{stride} * h, 0);
        // For alpha-only formats, alpha is scaled to 0..max with rounding: A4 has max 15, and
        // alpha 200 gives (3000 + 127) / 255 = 12.
        const unsigned max = (1u << bits) - 1;
        for(uint32_t y = 0; y < h; y++) {
            for(uint32_t x = 0; x < w; x++) {
                const Rgba& p = pixels[size_t{y} * w + x];
                unsigned value = 0;
                if(is_indexed(format)) {
                    uint32_t best = UINT32_MAX;
                    // Nearest entry by squared RGBA distance; among equal distances the first
                    // entry wins.
                    for(size_t i = 0; i < entries; i++) {
                        const uint32_t d = distance(p, palette[i]);
                        if(d < best) {
                            best = d;
                            value = static_cast<unsigned>(i);
                        }
                    }
                } else {
                    value = (p.a * max + 127) / 255;
                }
                const size_t bit = size_t{x} * bits;
                // Pixels are packed most significant bit first: with 2 bits, pixel 5 sits at bit
                // 10, so byte 1 with shift 8 - 2 - 2 = 4.
                const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
                out[rows_at + size_t{y} * stride + bit / 8] |= static_cast<uint8_t>(value << shift);
            }
        }
        return true;
    }

    const size_t rows_at = out.size();
    const size_t plane = size_t{stride} * h;
    // RGB565A8 adds an alpha plane after the colour plane, with stride / 2 bytes per row.
    out.resize(rows_at + plane + (format == ColorFormat::RGB565A8 ? size_t{stride / 2} * h : 0), 0);
    for(uint32_t y = 0; y < h; y++) {
        uint8_t* row = out.data() + rows_at + size_t{y} * stride;
        for(uint32_t x = 0; x < w; x++) {
            const Rgba& p = pixels[size_t{y} * w + x];
            switch(format) {
            case ColorFormat::RGB888:
                // Colour bytes are stored blue, green, red.
                row[x * 3] = p.b, row[x * 3 + 1] = p.g, row[x * 3 + 2] = p.r;
                break;
            case ColorFormat::ARGB8888:
            case ColorFormat::XRGB8888:
                row[x * 4] = p.b, row[x * 4 + 1] = p.g, row[x * 4 + 2] = p.r;
                // XRGB8888 always writes 0xFF in the fourth byte, whatever the pixel's alpha.
                row[x * 4 + 3] = format == ColorFormat::ARGB8888 ? p.a : 0xFF;
                break;
            case ColorFormat::RGB565:
            case ColorFormat::RGB565A8:
                // The 565 value is stored little-endian; for RGB565A8 the alpha goes into the
                // plane at column x.
                row[x * 2] = static_cast<uint8_t>(rgb565(p)), row[x * 2 + 1] = static_cast<uint8_t>(rgb565(p) >> 8);
                if(format == ColorFormat::RGB565A8) out[rows_at + plane + size_t{y} * (stride / 2) + x] = p.a;
                break;
            case ColorFormat::ARGB8565:
                // Two little-endian 565 bytes followed by the alpha byte.
                row[x * 3] = static_cast<uint8_t>(rgb565(p)), row[x * 3 + 1] = static_cast<uint8_t>(rgb565(p) >> 8);
                row[x * 3 + 2] = p.a;
                break;
            // Indexed and alpha-only formats never reach this switch, having returned above.
            default:
                break;
            }
        }
    }
    return true;
}

} // namespace assets
