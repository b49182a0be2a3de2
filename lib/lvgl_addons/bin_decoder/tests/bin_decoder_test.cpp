// The ".image" decoder inside the toolkit, over files on the desktop card
// made by the image converter's encoder; expected pixels come from the
// source pictures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "image_file.h"
#include "lvgl.h"
#include "lvgl_addons/fs/lv_storage_fs.h"
#include "lvgl_addons/images/builtin_images.h"
#include "png_io.h"
#include "storage_fixture.h"
#include "vora/core/record.h"

using namespace assets;
using storage_test::CardFolder;
using storage_test::run_with_storage;
using storage_test::write_host_file;

namespace {

// Text the toolkit logs while a test body runs, appended by capture_log. Cases clear it before
// each decode and search it for a substring.
std::string toolkit_log;

void capture_log(lv_log_level_t, const char* text) {
    toolkit_log += text;
}

// Runs body inside run_with_storage after lv_init, the storage file-system driver and the log hook
// have been set up. card is not used in this function; its files are written before the call.
void with_toolkit(CardFolder& card, const std::function<void()>& body) {
    (void)card;
    run_with_storage([&](Storage*) {
        lv_init();
        lv_storage_driver_init();
        lv_log_register_print_cb(capture_log);
        body();
    });
}

std::string bytes(const std::vector<uint8_t>& data) {
    return std::string(data.begin(), data.end());
}

// Pixels are pushed row by row with x varying fastest, so pixel (x, y) sits at index y * w + x.
Picture picture(uint32_t w, uint32_t h, const std::function<Rgba(uint32_t, uint32_t)>& colour) {
    Picture p;
    p.width = w;
    p.height = h;
    for(uint32_t y = 0; y < h; y++) {
        for(uint32_t x = 0; x < w; x++) p.pixels.push_back(colour(x, y));
    }
    return p;
}

// A picture that the format holds exactly.
Picture exact_picture(ColorFormat format) {
    // The branches rely on the order of ColorFormat: formats up to I8 are treated as indexed,
    // those up to A8 as alpha, and the rest as direct.
    const unsigned bits = color_format_bits(format);
    // A width of 13 leaves rows of 1, 2 and 4 bits ending inside a byte, so stride padding is
    // exercised.
    const uint32_t w = 13, h = 5;
    if(format <= ColorFormat::I8) {
        return picture(w, h, [bits](uint32_t x, uint32_t y) {
            // The index cycles through at most 1 << bits values, so the picture needs no more
            // colours than the palette holds: I1 at (1, 0) gives 5 % 2 = 1.
            const uint32_t i = (x * 5 + y * 3) % (1u << bits);
            return Rgba{(uint8_t)(i * 37), (uint8_t)(i * 91), (uint8_t)(i * 53), (uint8_t)(i % 3 ? 255 : i * 7)};
        });
    }
    if(format <= ColorFormat::A8) {
        const unsigned max = (1u << bits) - 1;
        return picture(w, h, [max](uint32_t x, uint32_t y) {
            // Alpha levels are multiples of 255 / max, which are the values widening produces: for
            // A2 they are 0, 85, 170 and 255.
            return Rgba{0, 0, 0, (uint8_t)(((x + 7 * y) % (max + 1)) * (255 / max))};
        });
    }
    return picture(w, h, [](uint32_t x, uint32_t y) {
        return Rgba{(uint8_t)(x * 19 + y), (uint8_t)(x * 7 + y * 101), (uint8_t)(x * 3 + y * 29), (uint8_t)(x * 40 + y)};
    });
}

// A copy of the decoded buffer's header fields and rows, kept after the decoder is closed.
struct Decoded {
    bool ok = false;
    lv_color_format_t cf = LV_COLOR_FORMAT_UNKNOWN;
    uint32_t w = 0, h = 0, stride = 0, flags = 0;
    std::string data;
};

Decoded decode(const void* src) {
    Decoded out;
    lv_image_decoder_dsc_t dsc = {};
    // Goes through the toolkit's list of decoders and its cache, not straight to the ".image"
    // decoder.
    if(lv_image_decoder_open(&dsc, src, nullptr) != LV_RESULT_OK) return out;
    out.ok = true;
    out.cf = (lv_color_format_t)dsc.decoded->header.cf;
    out.w = dsc.decoded->header.w;
    out.h = dsc.decoded->header.h;
    out.stride = dsc.decoded->header.stride;
    out.flags = dsc.decoded->header.flags;
    // Copied before close, since close can release the buffer. Only stride * h bytes are taken, so
    // an RGB565A8 alpha plane is left out.
    out.data.assign((const char*)dsc.decoded->data, dsc.decoded->header.stride * dsc.decoded->header.h);
    lv_image_decoder_close(&dsc);
    return out;
}

// The ARGB8888 pixels of a picture, as the decoder writes them.
std::string argb(const Picture& p) {
    std::string out;
    // Blue, green, red and alpha for each pixel, the byte order bin_decoder_indexed_to_argb
    // writes, with no row padding.
    for(const Rgba& c : p.pixels) out += {(char)c.b, (char)c.g, (char)c.r, (char)c.a};
    return out;
}

} // namespace

// Each format is encoded from a picture it holds exactly, written to the card as its name plus
// ".image", then opened through the toolkit.
TEST(BinDecoder, EveryColourFormatDecodesToTheSourcePixels) {
    const ColorFormat formats[] = {ColorFormat::I1, ColorFormat::I2, ColorFormat::I4, ColorFormat::I8,
                                   ColorFormat::A1, ColorFormat::A2, ColorFormat::A4, ColorFormat::A8,
                                   ColorFormat::RGB888, ColorFormat::ARGB8888, ColorFormat::XRGB8888,
                                   ColorFormat::RGB565, ColorFormat::ARGB8565, ColorFormat::RGB565A8};
    CardFolder card;
    std::vector<std::vector<uint8_t>> files;
    for(ColorFormat format : formats) {
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(image_encode(exact_picture(format), {format, 0, false}, &file, &error)) << error;
        write_host_file(card.ext() / (std::string(color_format_name(format)) + ".image"), bytes(file));
        files.push_back(file);
    }
    with_toolkit(card, [&] {
        for(size_t i = 0; i < std::size(formats); i++) {
            const ColorFormat format = formats[i];
            const std::string what = color_format_name(format);
            const Picture source = exact_picture(format);
            const Decoded d = decode(("/ext/" + what + ".image").c_str());
            ASSERT_TRUE(d.ok) << what;
            EXPECT_EQ(d.w, 13u) << what;
            EXPECT_EQ(d.h, 5u) << what;
            // bin_decoder_parse_header sets this flag on every header read from a file.
            EXPECT_TRUE(d.flags & LV_IMAGE_FLAGS_MODIFIABLE) << what;
            if(format <= ColorFormat::I8) {
                EXPECT_EQ(d.cf, LV_COLOR_FORMAT_ARGB8888) << what;
                EXPECT_EQ(d.data, argb(source)) << what;
            } else if(format <= ColorFormat::A8) {
                EXPECT_EQ(d.cf, LV_COLOR_FORMAT_A8) << what;
                // The stride is bytes 8 and 9 of the file header, little-endian. The A8 output
                // stride is that times 8 / bits, so 2 bytes of A1 give 16.
                const uint32_t stride = files[i][8] | files[i][9] << 8;
                EXPECT_EQ(d.stride, stride * 8 / color_format_bits(format)) << what;
                for(uint32_t y = 0; y < 5; y++) {
                    // Only the 13 real pixels of each row are compared; values widened from row
                    // padding are left out.
                    for(uint32_t x = 0; x < 13; x++) {
                        EXPECT_EQ((uint8_t)d.data[y * d.stride + x], source.at(x, y).a) << what << " " << x << "," << y;
                    }
                }
            } else {
                EXPECT_EQ(d.cf, (lv_color_format_t)format) << what;
                // Direct formats are handed out as stored, so their rows match the file from byte
                // 12, just after the header.
                const std::string body = bytes(files[i]).substr(12, d.data.size());
                EXPECT_EQ(d.data, body) << what;
            }
        }
    });
}

// Each case damages a good I1 file and expects both the header query and the open to fail, with
// the given log text where there is one.
TEST(BinDecoder, UnusableFilesAreRefusedBeforeTheyAreRead) {
    std::vector<uint8_t> good;
    std::string error;
    ASSERT_TRUE(image_encode(exact_picture(ColorFormat::I1), {ColorFormat::I1, 0, false}, &good, &error));
    const struct {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* log;
    } cases[] = {
        {"plain.bin", nullptr, nullptr},
        {"compressed.image",
         [](std::string& f) {
             // Byte 2 is the low byte of the flags and 0x08 is the compressed flag. The low nibble
             // of the inserted 12-byte header's first byte, here 1, is the method log_compression
             // reports.
             f[2] |= 0x08;
             f.insert(12, std::string("\x01\0\0\0\x1A\0\0\0\x1A\0\0\0", 12));
         },
         "RLE decompress is not enabled"},
        {"lz4.image",
         [](std::string& f) {
             f[2] |= 0x08;
             // Same as the case above, with method 2 in the compression header.
             f.insert(12, std::string("\x02\0\0\0\x1A\0\0\0\x1A\0\0\0", 12));
         },
         "LZ4 decompress is not enabled"},
        {"l8.image", [](std::string& f) { f[1] = 6; }, nullptr},
        {"format21.image", [](std::string& f) { f[1] = 21; }, nullptr},
        {"unknown.image", [](std::string& f) { f[1] = 0; }, "Image color format is unknown"},
        {"stride.image", [](std::string& f) { f[8] = 1; }, nullptr},
        {"short.image", [](std::string& f) { f.pop_back(); }, nullptr},
        {"header.image", [](std::string& f) { f.resize(11); }, "Read file header failed"},
        // 65535 x 65535 ARGB8888 needs 16 GiB: refused without allocating.
        {"huge.image",
         [](std::string& f) {
             f[1] = 16;
             // Bytes 4 to 7 hold width and height and bytes 8 and 9 the stride, each
             // little-endian.
             f[4] = f[5] = f[6] = f[7] = (char)0xFF;
             f[8] = (char)0xFC;
             f[9] = (char)0xFF;
         },
         nullptr},
        // A sound 1200 x 1200 I1 file of 180 KB whose ARGB8888 form (5.8 MB)
        // is more than the heap holds: refused with the reason, since an
        // allocation that does not fit would stop the device.
        {"large.image",
         [](std::string& f) {
             // 1200 in two little-endian bytes for width and height. A stride of 150 holds 1200
             // one-bit pixels.
             f[4] = (char)(1200 & 0xFF);
             f[5] = (char)(1200 >> 8);
             f[6] = (char)(1200 & 0xFF);
             f[7] = (char)(1200 >> 8);
             f[8] = (char)150;
             f[9] = 0;
             // Header, two 4-byte palette entries and 150 * 1200 row bytes make the file complete,
             // so it passes the header checks. Its logged need is 1200 * 1200 * 4 + 180,008 =
             // 5,940,008.
             f.resize(12 + 8 + 150 * 1200, '\x55');
         },
         "Image too large to decode: /ext/large.image needs 5940008 bytes"},
    };
    CardFolder card;
    for(const auto& c : cases) {
        std::string file = bytes(good);
        if(c.damage) c.damage(file);
        write_host_file(card.ext() / c.name, file);
    }
    with_toolkit(card, [&] {
        for(const auto& c : cases) {
            toolkit_log.clear();
            const std::string path = std::string("/ext/") + c.name;
            lv_image_header_t header = {};
            EXPECT_EQ(lv_image_decoder_get_info(path.c_str(), &header), LV_RESULT_INVALID) << c.name;
            EXPECT_FALSE(decode(path.c_str()).ok) << c.name;
            if(c.log) {
                EXPECT_NE(toolkit_log.find(c.log), std::string::npos) << c.name << "\n" << toolkit_log;
            }
        }
    });
}

// One I1 picture is written at a nested path and again with a legacy header; an ARGB8888 picture
// is written with the premultiplied option.
TEST(BinDecoder, LegacyHeadersPremultipliedFlagAndTheCache) {
    CardFolder card;
    std::vector<uint8_t> file;
    std::string error;
    const Picture two = picture(11, 11, [](uint32_t x, uint32_t y) {
        return (x + y) % 3 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 0};
    });
    ASSERT_TRUE(image_encode(two, {ColorFormat::I1, 0, false}, &file, &error));
    write_host_file(card.ext() / "apps_assets/shared/images/checkmark_back_11x11.image", bytes(file));
    std::string legacy = bytes(file);
    legacy[0] = 7; // the colour format where the magic byte should be
    write_host_file(card.ext() / "legacy.image", legacy);
    const Picture half = picture(2, 2, [](uint32_t x, uint32_t) { return Rgba{200, 100, 50, (uint8_t)(x ? 255 : 128)}; });
    ASSERT_TRUE(image_encode(half, {ColorFormat::ARGB8888, 0, true}, &file, &error));
    write_host_file(card.ext() / "premultiplied.image", bytes(file));
    with_toolkit(card, [&] {
        const char* path = "/ext/apps_assets/shared/images/checkmark_back_11x11.image";
        Decoded d = decode(path);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.cf, LV_COLOR_FORMAT_ARGB8888);
        EXPECT_EQ(d.data, argb(two));

        toolkit_log.clear();
        d = decode("/ext/legacy.image");
        ASSERT_TRUE(d.ok);
        // The legacy file decodes to the same pixels as the regular one and logs a warning that
        // names its path.
        EXPECT_EQ(d.data, argb(two));
        EXPECT_NE(toolkit_log.find("Legacy bin image detected: /ext/legacy.image"), std::string::npos) << toolkit_log;

        d = decode("/ext/premultiplied.image");
        ASSERT_TRUE(d.ok);
        // finish_open copies this flag from the file header onto the decoded buffer.
        EXPECT_TRUE(d.flags & LV_IMAGE_FLAGS_PREMULTIPLIED);

        // Later uses of the same path come from the cache, not the file.
        Storage* storage = static_cast<Storage*>(vora_record_open(RECORD_STORAGE));
        // The removal must succeed, so that the decode below can only be served from the toolkit's
        // image cache.
        ASSERT_EQ(storage_common_remove(storage, path), FSE_OK);
        vora_record_close(RECORD_STORAGE);
        d = decode(path);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.data, argb(two));
    });
}

// Each built-in descriptor is opened with no_cache set and compared with the picture it was drawn
// from.
TEST(BinDecoder, BuiltInImagesAreShownAsDrawn) {
    CardFolder card;
    with_toolkit(card, [&] {
        const struct {
            const lv_image_dsc_t* image;
            const char* art;
        } cases[] = {
            {&I_error_front_8x8, "I_error_front_8x8"},
            {&I_error_back_11x11, "I_error_back_11x11"},
            {&I_install_back_12x12, "I_install_back_12x12"},
        };
        for(const auto& c : cases) {
            Picture art;
            std::string error;
            ASSERT_TRUE(png_read(std::string(ART_DIR) + "/" + c.art + ".png", &art, &error)) << error;
            // Through the decoder's own entry points: the toolkit draws
            // descriptors in place, palette and all.
            lv_image_decoder_dsc_t dsc = {};
            dsc.src = c.image;
            dsc.src_type = LV_IMAGE_SRC_VARIABLE;
            dsc.args.no_cache = true;
            // info fills dsc.header, whose flags finish_open reads, so it has to run before open.
            ASSERT_EQ(lv_bin_decoder_info(nullptr, &dsc, &dsc.header), LV_RESULT_OK) << c.art;
            ASSERT_EQ(lv_bin_decoder_open(nullptr, &dsc), LV_RESULT_OK) << c.art;
            EXPECT_EQ(dsc.decoded->header.cf, LV_COLOR_FORMAT_ARGB8888) << c.art;
            EXPECT_EQ(std::string((const char*)dsc.decoded->data, dsc.decoded->header.stride * dsc.decoded->header.h),
                      argb(art))
                << c.art;
            // With no_cache set there is no cache entry, so close destroys a converted buffer or
            // frees the wrapper record of an image shown in place.
            lv_bin_decoder_close(nullptr, &dsc);
        }
    });
}
