// The image decoder chain, the image cache and the header cache, with a test
// decoder for files whose extension is "tst".
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "lv_test_support.h"

namespace {

// Counters for the test decoder's callbacks; freed counts the buffers tst_close destroyed because
// no cache entry had taken them.
struct Counts {
    int info;
    int open;
    int close;
    int freed;
};
// Global because the decoder callbacks receive no user data; each test resets it to {} before
// adding its decoder.
Counts counts;

// Accepts only file sources with the extension tst, whose 4-byte header is the width and then the
// height, each little-endian: bytes 03 00 02 00 give 3 x 2.
lv_result_t tst_info(lv_image_decoder_t*, lv_image_decoder_dsc_t* dsc, lv_image_header_t* header) {
    if(dsc->src_type != LV_IMAGE_SRC_FILE) return LV_RESULT_INVALID;
    if(std::strcmp(lv_fs_get_ext((const char*)dsc->src), "tst") != 0) return LV_RESULT_INVALID;
    // Counted only once the source is recognised, so sources this decoder refuses leave info
    // unchanged.
    counts.info++;
    uint8_t raw[4];
    uint32_t br = 0;
    // A file shorter than 4 bytes is refused.
    if(lv_fs_read(&dsc->file, raw, 4, &br) != LV_FS_RES_OK || br != 4) return LV_RESULT_INVALID;
    lv_memzero(header, sizeof(*header));
    header->magic = LV_IMAGE_HEADER_MAGIC;
    header->cf = LV_COLOR_FORMAT_ARGB8888;
    header->w = (uint32_t)(raw[0] | (raw[1] << 8));
    header->h = (uint32_t)(raw[2] | (raw[3] << 8));
    // 4 bytes per ARGB8888 pixel with no row padding, e.g. width 300 gives a stride of 1200.
    header->stride = header->w * 4;
    return LV_RESULT_OK;
}

// Every pixel gets the same bytes, in the blue, green, red, alpha memory order of ARGB8888, so it
// is drawn as colour 0xF02010 fully opaque.
lv_result_t tst_open(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc) {
    counts.open++;
    lv_draw_buf_t* buf = lv_draw_buf_create(dsc->header.w, dsc->header.h, LV_COLOR_FORMAT_ARGB8888, 0);
    for(uint32_t i = 0; i < buf->data_size; i += 4) {
        buf->data[i] = 0x10;
        buf->data[i + 1] = 0x20;
        buf->data[i + 2] = 0xF0;
        buf->data[i + 3] = 0xFF;
    }
    dsc->decoded = buf;
    // Unless the caller asked for no caching, the buffer is handed to the image cache keyed by
    // source and source type; from then on the cache entry owns it.
    if(!dsc->args.no_cache) {
        lv_image_cache_data_t key{};
        key.src = dsc->src;
        key.src_type = dsc->src_type;
        dsc->cache_entry = lv_image_decoder_add_to_cache(decoder, &key, buf, nullptr);
    }
    return LV_RESULT_OK;
}

void tst_close(lv_image_decoder_t*, lv_image_decoder_dsc_t* dsc) {
    counts.close++;
    // Frees the buffer only when no cache entry holds it; a cached buffer is left for the cache to
    // release.
    if(!dsc->cache_entry) {
        counts.freed++;
        lv_draw_buf_destroy((lv_draw_buf_t*)dsc->decoded);
    }
}

// Writes only the 4-byte header, because tst_open makes up the pixels.
std::string write_tst(const std::string& name, uint16_t w, uint16_t h) {
    std::string path = "/tmp/lvgl_image_test_" + name + ".tst";
    std::ofstream out(path, std::ios::binary);
    uint8_t raw[4] = {(uint8_t)w, (uint8_t)(w >> 8), (uint8_t)h, (uint8_t)(h >> 8)};
    out.write((const char*)raw, 4);
    return path;
}

void add_tst_decoder() {
    lv_image_decoder_t* dec = lv_image_decoder_create();
    dec->name = "TST";
    lv_image_decoder_set_info_cb(dec, tst_info);
    lv_image_decoder_set_open_cb(dec, tst_open);
    lv_image_decoder_set_close_cb(dec, tst_close);
    // A new decoder heads the list, so it is asked before the decoders already there.
    EXPECT_EQ(lv_image_decoder_get_next(nullptr), dec); // newest first
}

TEST(LvImage, FileImagesAreDecodedOnceAndServedFromTheCaches) {
    lvtest::run([] {
        counts = {};
        add_tst_decoder();
        auto d = lvtest::make_display(72, 16, LV_COLOR_FORMAT_RGB888);
        std::string path = write_tst("small", 3, 2);
        lv_obj_t* img = lv_image_create(lv_screen_active());
        lv_image_set_src(img, path.c_str());
        ASSERT_NE(lv_image_get_src(img), nullptr);
        // A path source is stored as the image's own copy, so the caller's string need not outlive
        // the call.
        EXPECT_NE(lv_image_get_src(img), (const void*)path.c_str()); // its own copy
        lv_obj_t* img2 = lv_image_create(lv_screen_active());
        lv_obj_set_x(img2, 10);
        lv_image_set_src(img2, path.c_str());
        // The second image with the same path gets its header from the header cache, so tst_info
        // ran only once.
        EXPECT_EQ(counts.info, 1); // the header cache answered the second time
        lv_refr_now(d->disp);
        // Both images are drawn: the first draw decodes, the second is served from the image
        // cache; each draw closes its descriptor, so close runs twice and the cached buffer is not
        // freed.
        EXPECT_EQ(counts.open, 1); // the image cache answered the second draw
        EXPECT_EQ(counts.close, 2);
        EXPECT_EQ(counts.freed, 0);
        lv_obj_update_layout(img);
        // With content size the object takes the decoded header's 3 x 2.
        EXPECT_EQ(lv_obj_get_width(img), 3);
        EXPECT_EQ(lv_obj_get_height(img), 2);
        // img is at x 0 and img2 at x 10, so both sample points fall inside a drawn image; x 3 is
        // just past img's 3 pixel width.
        EXPECT_EQ(lvtest::rgb_at(*d, 0, 0), 0xF02010u);
        EXPECT_EQ(lvtest::rgb_at(*d, 12, 1), 0xF02010u);
        EXPECT_EQ(lvtest::rgb_at(*d, 3, 0), 0u);
        // Dropping every entry (nullptr) makes the next draw open the file again.
        lv_image_cache_drop(nullptr);
        lv_obj_invalidate(img);
        lv_refr_now(d->disp);
        EXPECT_EQ(counts.open, 2);
    });
}

TEST(LvImage, TheCacheKeepsAtMostOneMebibyteAndEvictsTheLeastRecentlyUsed) {
    lvtest::run([] {
        counts = {};
        add_tst_decoder();
        // 300 x 300 ARGB8888 = 360000 bytes: two fit, a third evicts the oldest.
        std::string a = write_tst("a", 300, 300);
        std::string b = write_tst("b", 300, 300);
        std::string c = write_tst("c", 300, 300);
        // Opens and closes through the decoder chain with default arguments, so each use either
        // hits the cache or decodes and inserts.
        auto use = [](const std::string& p) {
            lv_image_decoder_dsc_t dsc;
            ASSERT_EQ(lv_image_decoder_open(&dsc, p.c_str(), nullptr), LV_RESULT_OK);
            lv_image_decoder_close(&dsc);
        };
        use(a);
        use(b);
        // a is still cached, so this use only marks it as recently used.
        use(a);
        EXPECT_EQ(counts.open, 2);
        use(c); // 3 x 360000 > 1 MiB: b, the least recently used, goes
        // a was used after b, so it stayed; open remains 3.
        use(a);
        EXPECT_EQ(counts.open, 3);
        // b was the one evicted, so it is decoded again.
        use(b);
        EXPECT_EQ(counts.open, 4);
        // Larger than the whole cache: decoded at every use and freed by the
        // decoder (the board's heap holds it only with the cache emptied).
        lv_image_cache_drop(nullptr);
        // 520 x 520 x 4 = 1081600 bytes, more than the 1048576 of a mebibyte.
        std::string big = write_tst("big", 520, 520);
        use(big);
        use(big);
        EXPECT_EQ(counts.open, 6);
        // Neither decode of the large image was cached, so tst_close freed both buffers.
        EXPECT_EQ(counts.freed, 2);
        // An image in use is not evicted.
        lv_image_decoder_dsc_t held;
        // Holding a open keeps its cache entry in use while b and c are loaded.
        ASSERT_EQ(lv_image_decoder_open(&held, a.c_str(), nullptr), LV_RESULT_OK);
        use(b);
        use(c);
        // The held buffer still holds the bytes tst_open wrote, so it was not released while in
        // use.
        uint32_t first = held.decoded->data[0];
        EXPECT_EQ(first, 0x10u);
        lv_image_decoder_close(&held);
    });
}

TEST(LvImage, SourcesThatNoDecoderTakesAreRefused) {
    lvtest::run([] {
        counts = {};
        add_tst_decoder();
        auto d = lvtest::make_display(72, 16, LV_COLOR_FORMAT_RGB888);
        lv_obj_t* img = lv_image_create(lv_screen_active());
        // The file does not exist, so no decoder reads a header and the source is refused.
        lv_image_set_src(img, "/tmp/lvgl_image_test_missing.tst");
        EXPECT_EQ(lv_image_get_src(img), nullptr);
        std::string other = "/tmp/lvgl_image_test_x.bin";
        std::ofstream(other) << "xxxx";
        // The extension is not tst, so the test decoder refuses it, and the result shows no other
        // decoder accepts the file either.
        lv_image_set_src(img, other.c_str());
        EXPECT_EQ(lv_image_get_src(img), nullptr);
        // A descriptor whose data is shorter than its header says.
        static const uint8_t px[4] = {1, 2, 3, 4};
        lv_image_dsc_t bad{};
        bad.header.magic = LV_IMAGE_HEADER_MAGIC;
        bad.header.cf = LV_COLOR_FORMAT_RGB888;
        bad.header.w = 2;
        bad.header.h = 2;
        bad.data = px;
        // 2 x 2 RGB888 needs 12 bytes, but only 4 are given.
        bad.data_size = sizeof(px);
        lv_image_set_src(img, &bad);
        EXPECT_EQ(lv_image_get_src(img), nullptr);
        // 1 x 1 RGB888 needs 3 bytes, which fit in the 4 given, so only the flag decides the next
        // two cases.
        bad.header.w = 1;
        bad.header.h = 1;
        // Compressed data would be drawn as if it were pixels.
        bad.header.flags = LV_IMAGE_FLAGS_COMPRESSED;
        lv_image_set_src(img, &bad);
        EXPECT_EQ(lv_image_get_src(img), nullptr);
        bad.header.flags = 0;
        lv_image_set_src(img, &bad);
        // An accepted descriptor is kept as the very pointer passed in, not as a copy, so it must
        // outlive the image.
        EXPECT_EQ(lv_image_get_src(img), &bad);
        lv_image_set_src(img, nullptr);
        EXPECT_EQ(lv_image_get_src(img), nullptr);
    });
}

TEST(LvImage, CanvasShowsItsBufferAndQrCodeEncodes) {
    lvtest::run([] {
        auto d = lvtest::make_display(72, 16, LV_COLOR_FORMAT_RGB888);
        // 4 x 2 pixels of 3 bytes each: 24 bytes at the natural stride of 12, matching what
        // lv_canvas_set_buffer expects.
        static uint8_t buf[4 * 2 * 3];
        lv_obj_t* canvas = lv_canvas_create(lv_screen_active());
        lv_canvas_set_buffer(canvas, buf, 4, 2, LV_COLOR_FORMAT_RGB888);
        // The whole buffer is filled first, and then one pixel is overwritten.
        lv_canvas_fill_bg(canvas, lv_color_hex(0x0000FF), LV_OPA_COVER);
        lv_canvas_set_px(canvas, 1, 1, lv_color_hex(0xFF0000), LV_OPA_COVER);
        lv_refr_now(d->disp);
        EXPECT_EQ(lvtest::rgb_at(*d, 0, 0), 0x0000FFu);
        EXPECT_EQ(lvtest::rgb_at(*d, 1, 1), 0xFF0000u);
        // x 4 is just past the 4 pixel wide canvas.
        EXPECT_EQ(lvtest::rgb_at(*d, 4, 0), 0u);
        lv_obj_t* qr = lv_qrcode_create(lv_screen_active());
        lv_qrcode_set_size(qr, 42);
        lv_obj_set_x(qr, 20);
        // Encodes 21 bytes of data at 42 x 42 pixels.
        EXPECT_EQ(lv_qrcode_update(qr, "https://example.org/u", 21), LV_RESULT_OK);
        lv_qrcode_set_size(qr, 10);
        EXPECT_EQ(lv_qrcode_update(qr, "https://example.org/u", 21), LV_RESULT_INVALID); // 21 modules do not fit
        // The QR code is built on the canvas class.
        EXPECT_TRUE(lv_obj_has_class(qr, &lv_canvas_class));
    });
}

} // namespace
