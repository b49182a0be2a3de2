/*
 * Runs each LVGL test body on the board fixture and gives it host-backed displays, pixel readers
 * and golden-image checks. run() initialises LVGL, sets its tick and delay hooks, registers a
 * stdio-backed file system driver under letter 'C', calls the body, then deinitialises LVGL, so
 * each test starts from a fresh LVGL state. make_display() gives each display a host byte vector
 * as its full frame in direct mode. The flush callback only records the flush. rgb_at, l8_at and
 * matches_golden read that vector directly after lv_refr_now. Setting LVGL_UPDATE_GOLDEN turns
 * matches_golden into a writer of the reference PNGs.
 */
#include "lv_test_support.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

#include "png/lv_snapshot_png.h"
#include "testing/board_fixture.h"
#include "vora/core/kernel.h"

namespace lvtest {
namespace {

// Static because LVGL keeps a pointer to the registered driver for as long as it is registered.
lv_fs_drv_t host_drv;

// Any mode other than plain read opens with "r+b", which fails and returns null when the file does
// not exist yet.
void* host_open(lv_fs_drv_t*, const char* path, lv_fs_mode_t mode) {
    return std::fopen(path, mode == LV_FS_MODE_RD ? "rb" : "r+b");
}
lv_fs_res_t host_close(lv_fs_drv_t*, void* f) {
    return std::fclose((FILE*)f) == 0 ? LV_FS_RES_OK : LV_FS_RES_HW_ERR;
}
// A short read at end of file is not an error: only the stream's error flag makes this fail, and
// *br reports the bytes actually read.
lv_fs_res_t host_read(lv_fs_drv_t*, void* f, void* buf, uint32_t btr, uint32_t* br) {
    *br = (uint32_t)std::fread(buf, 1, btr, (FILE*)f);
    return std::ferror((FILE*)f) ? LV_FS_RES_HW_ERR : LV_FS_RES_OK;
}
lv_fs_res_t host_seek(lv_fs_drv_t*, void* f, uint32_t pos, lv_fs_whence_t whence) {
    // Any whence other than SET or CUR is taken as END.
    int w = whence == LV_FS_SEEK_SET ? SEEK_SET : whence == LV_FS_SEEK_CUR ? SEEK_CUR : SEEK_END;
    return std::fseek((FILE*)f, (long)pos, w) == 0 ? LV_FS_RES_OK : LV_FS_RES_HW_ERR;
}
lv_fs_res_t host_tell(lv_fs_drv_t*, void* f, uint32_t* pos) {
    *pos = (uint32_t)std::ftell((FILE*)f);
    return LV_FS_RES_OK;
}

uint32_t tick() {
    return vora_get_tick();
}

// Direct mode renders straight into Display::buf, so nothing is copied here. The display object is
// recovered from user data set in make_display. flush_ready must be called, or LVGL keeps waiting
// for the flush to finish.
void flush_cb(lv_display_t* disp, const lv_area_t* area, uint8_t*) {
    Display* d = (Display*)lv_display_get_user_data(disp);
    d->flushes++;
    d->last_area = *area;
    lv_display_flush_ready(disp);
}

} // namespace

// body runs inside the board fixture between lv_init and lv_deinit, so every LVGL object, display
// and font must be created and deleted within it.
void run(const std::function<void()>& body) {
    auto result = host::testing::run_on_board([&] {
        lv_init();
        lv_tick_set_cb(tick);
        lv_delay_set_cb(vora_delay_ms);
        lv_fs_drv_init(&host_drv);
        host_drv.letter = 'C';
        // LVGL reads through a 512-byte cache per open file instead of calling host_read for every
        // small read.
        host_drv.cache_size = 512;
        host_drv.open_cb = host_open;
        host_drv.close_cb = host_close;
        host_drv.read_cb = host_read;
        host_drv.seek_cb = host_seek;
        host_drv.tell_cb = host_tell;
        lv_fs_drv_register(&host_drv);
        body();
        lv_deinit();
    });
    // The board console is attached so a crash or timeout inside body shows its log.
    EXPECT_EQ(result.reason, host::StopReason::Requested) << result.console;
}

std::unique_ptr<Display> make_display(int32_t w, int32_t h, lv_color_format_t cf) {
    auto d = std::make_unique<Display>();
    d->disp = lv_display_create(w, h);
    lv_display_set_color_format(d->disp, cf);
    uint32_t stride = lv_draw_buf_width_to_stride((uint32_t)w, cf);
    // The 0xA5 fill makes pixels that were never rendered stand out from black in a golden
    // comparison.
    d->buf.assign(stride * (uint32_t)h, 0xA5);
    lv_display_set_user_data(d->disp, d.get());
    lv_display_set_flush_cb(d->disp, flush_cb);
    // Direct mode with one buffer the size of the whole frame: LVGL draws each area at its screen
    // position in buf.
    lv_display_set_buffers(d->disp, d->buf.data(), nullptr, (uint32_t)d->buf.size(), LV_DISPLAY_RENDER_MODE_DIRECT);
    return d;
}

// Assumes three bytes per pixel and rows with no stride padding, stored blue, green, red. The
// bytes are reassembled as 0xRRGGBB.
uint32_t rgb_at(const Display& d, int32_t x, int32_t y) {
    int32_t w = lv_display_get_horizontal_resolution(d.disp);
    const uint8_t* p = &d.buf[(size_t)(y * w + x) * 3];
    return ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
}

// Assumes one byte per pixel with rows exactly one display width long.
uint8_t l8_at(const Display& d, int32_t x, int32_t y) {
    return d.buf[(size_t)(y * lv_display_get_horizontal_resolution(d.disp) + x)];
}

bool read_png(const std::string& path, int* w, int* h, int* channels, std::vector<uint8_t>* pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if(!png_image_begin_read_from_file(&image, path.c_str())) return false;
    bool grey = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Greyscale without alpha is read as one channel, anything with alpha as RGBA, and colour
    // without alpha as RGB. A grey-plus-alpha golden therefore comes back with 4 channels.
    image.format = grey && !alpha ? PNG_FORMAT_GRAY : alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    *channels = grey && !alpha ? 1 : alpha ? 4 : 3;
    // Row stride 0 asks libpng for tightly packed rows, matching this size.
    pixels->resize(PNG_IMAGE_SIZE(image));
    if(!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr)) return false;
    *w = (int)image.width;
    *h = (int)image.height;
    return true;
}

::testing::AssertionResult matches_golden(const Display& d, const std::string& name) {
    std::string path = std::string(LVGL_GOLDEN_DIR) + "/" + name + ".png";
    int32_t w = lv_display_get_horizontal_resolution(d.disp);
    int32_t h = lv_display_get_vertical_resolution(d.disp);
    lv_color_format_t cf = lv_display_get_color_format(d.disp);
    // In update mode the frame is written as the new golden and the check always passes.
    if(std::getenv("LVGL_UPDATE_GOLDEN")) {
        lv_snapshot_png_write(d.disp, path.c_str());
        return ::testing::AssertionSuccess() << "written " << path;
    }
    int gw;
    int gh;
    int ch;
    std::vector<uint8_t> golden;
    if(!read_png(path, &gw, &gh, &ch, &golden)) return ::testing::AssertionFailure() << "cannot read " << path;
    // Any display format other than L8 is compared as three RGB channels, so an RGBA golden fails
    // the format check.
    int want_ch = cf == LV_COLOR_FORMAT_L8 ? 1 : 3;
    if(gw != w || gh != h || ch != want_ch) return ::testing::AssertionFailure() << "golden size or format differs";
    // The frame's RGB888 bytes are blue, green, red.
    std::string failed = "/tmp/" + name + ".actual.png";
    for(int32_t y = 0; y < h; y++) {
        for(int32_t x = 0; x < w; x++) {
            for(int c = 0; c < want_ch; c++) {
                // Golden channel c is red, green, blue, so RGB888 frame byte 2 − c is taken. For
                // example, frame bytes (0x10, 0x20, 0x30) give red 0x30 for channel 0.
                uint8_t frame = want_ch == 1 ? d.buf[(size_t)(y * w + x)] : d.buf[(size_t)(y * w + x) * 3 + (2 - c)];
                uint8_t gold = golden[(size_t)(y * w + x) * want_ch + c];
                if(frame != gold) {
                    // Only the first differing byte is reported. The whole actual frame is saved
                    // so it can be compared with the golden by eye.
                    lv_snapshot_png_write(d.disp, failed.c_str());
                    return ::testing::AssertionFailure()
                           << name << ": pixel (" << x << ", " << y << ") channel " << c << " is " << (int)frame
                           << ", golden " << (int)gold << "; frame written to " << failed;
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

std::string font_dir() {
    return LVGL_TEST_FONT_DIR;
}

::testing::AssertionResult has_box(const lv_obj_t* obj, const Box& box) {
    // lv_obj_get_x/y are relative to the parent and reflect the last layout pass, so the layout
    // must be updated before this check.
    int32_t x = lv_obj_get_x(obj);
    int32_t y = lv_obj_get_y(obj);
    int32_t w = lv_obj_get_width(obj);
    int32_t h = lv_obj_get_height(obj);
    if(x == box.x && y == box.y && w == box.w && h == box.h) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << box.what << ": (" << x << ", " << y << ") " << w << "x" << h
                                         << ", expected (" << box.x << ", " << box.y << ") " << box.w << "x"
                                         << box.h;
}

} // namespace lvtest
