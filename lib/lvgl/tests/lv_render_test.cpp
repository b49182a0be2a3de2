// Golden pictures: each scene rendered on the 72 x 16 RGB888 and the 160 x 80
// L8 display and compared with the committed PNG pixel for pixel.
#include <memory>
#include <string>
#include <vector>

#include "lv_test_support.h"

namespace {

// Four loaded binary fonts, named by bits per pixel: 1, 2, 4 and 8. Each is owned by the caller
// until free_fonts.
struct Fonts {
    lv_font_t* f1;
    lv_font_t* f2;
    lv_font_t* f4;
    lv_font_t* f8;
};

// A font that fails to load comes back null. render only asserts on f8, and a label given a null
// font is not checked here.
Fonts load_fonts() {
    std::string dir = lvtest::font_dir();
    return {lv_binfont_create((dir + "/dejavu_8_1bpp.font").c_str()),
            lv_binfont_create((dir + "/dejavu_10_2bpp.font").c_str()),
            lv_binfont_create((dir + "/dejavu_12_4bpp.font").c_str()),
            lv_binfont_create((dir + "/dejavu_14_8bpp.font").c_str())};
}

// Must run only after every label using these fonts has been deleted, which render does by
// deleting the displays first.
void free_fonts(const Fonts& f) {
    lv_binfont_destroy(f.f1);
    lv_binfont_destroy(f.f2);
    lv_binfont_destroy(f.f4);
    lv_binfont_destroy(f.f8);
}

// Scrolling is turned off so the children below can overflow without scrollbars appearing in the
// pictures.
lv_obj_t* plain(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h) {
    lv_obj_t* o = lv_obj_create(parent);
    lv_obj_set_pos(o, x, y);
    lv_obj_set_size(o, w, h);
    lv_obj_remove_flag(o, LV_OBJ_FLAG_SCROLLABLE);
    return o;
}

// Background opacity must be set to cover explicitly, or the colour would not be drawn.
lv_obj_t* filled(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color) {
    lv_obj_t* o = plain(parent, x, y, w, h);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(o, lv_color_hex(color), 0);
    return o;
}

lv_obj_t* text(lv_obj_t* parent, const lv_font_t* font, const char* s, uint32_t color) {
    lv_obj_t* l = lv_label_create(parent);
    lv_label_set_text(l, s);
    lv_obj_set_style_text_font(l, font, 0);
    lv_obj_set_style_text_color(l, lv_color_hex(color), 0);
    return l;
}

// Children's own positions are ignored once the flow is set, because the flex layout places them.
lv_obj_t* flex(lv_obj_t* parent, lv_flex_flow_t flow, int32_t w, int32_t h) {
    lv_obj_t* o = plain(parent, 0, 0, w, h);
    lv_obj_set_flex_flow(o, flow);
    return o;
}

// One image of each colour format, size × size, made from a colour ramp
// with a diagonal alpha ramp; palettes and alpha planes included.
struct TestImages {
    // One byte vector per format, in kFormats order. Each descriptor's data points into these heap
    // buffers, so they must outlive any image widget using them.
    std::vector<std::vector<uint8_t>> data;
    std::vector<lv_image_dsc_t> dscs;
};

// The order matters: scene_images selects RGB888 by its index, 12.
const lv_color_format_t kFormats[] = {
    LV_COLOR_FORMAT_I1,     LV_COLOR_FORMAT_I2,       LV_COLOR_FORMAT_I4,       LV_COLOR_FORMAT_I8,
    LV_COLOR_FORMAT_A1,     LV_COLOR_FORMAT_A2,       LV_COLOR_FORMAT_A4,       LV_COLOR_FORMAT_A8,
    LV_COLOR_FORMAT_L8,     LV_COLOR_FORMAT_RGB565,   LV_COLOR_FORMAT_ARGB8565, LV_COLOR_FORMAT_RGB565A8,
    LV_COLOR_FORMAT_RGB888, LV_COLOR_FORMAT_ARGB8888, LV_COLOR_FORMAT_XRGB8888,
};

TestImages make_images(int32_t size) {
    TestImages t;
    for(lv_color_format_t cf : kFormats) {
        // The stride comes from LVGL so rows match what the renderer expects, including any
        // alignment padding.
        uint32_t stride = lv_draw_buf_width_to_stride((uint32_t)size, cf);
        uint32_t n_pal = LV_COLOR_INDEXED_PALETTE_SIZE(cf);
        // Indexed formats prepend 4 bytes per palette entry. RGB565A8 appends an 8-bit alpha plane
        // whose rows are half the 2-byte-per-pixel stride. Non-indexed formats have a palette size
        // of 0.
        size_t bytes = n_pal * 4 + stride * (size_t)size + (cf == LV_COLOR_FORMAT_RGB565A8 ? stride / 2 * size : 0);
        std::vector<uint8_t> d(bytes, 0);
        for(uint32_t i = 0; i < n_pal; i++) { // a warm-to-cold palette, index 0 transparent
            // Runs only for indexed formats, so n_pal − 1 is at least 1 and never zero. For I1,
            // entry 0 is (0, 128, 255, 0) and entry 1 is (255, 255, 0, 255); byte 3 is alpha.
            d[i * 4 + 0] = (uint8_t)(255 * i / (n_pal - 1));
            d[i * 4 + 1] = (uint8_t)(128 + 127 * (i & 1));
            d[i * 4 + 2] = (uint8_t)(255 - 255 * i / (n_pal - 1));
            d[i * 4 + 3] = i == 0 ? 0 : 255;
        }
        uint8_t* rows = d.data() + n_pal * 4;
        uint32_t bpp = lv_color_format_get_bpp(cf);
        for(int32_t y = 0; y < size; y++) {
            for(int32_t x = 0; x < size; x++) {
                uint8_t r = (uint8_t)(255 * x / (size - 1));
                uint8_t g = (uint8_t)(255 * y / (size - 1));
                uint8_t b = (uint8_t)(255 - r);
                // Alpha falls from 255 at the top-left to 55 at the bottom-right. For size 4,
                // pixel (3,3) gives 255 − 200·6/6 = 55.
                uint8_t a = (uint8_t)(255 - 200 * (x + y) / (2 * size - 2));
                uint8_t* p = rows + y * stride;
                // Scales x + y onto the largest value the format's bit depth can hold, capped at 8
                // bits. For size 4 and 2 bpp: (3,3) gives 6·3/6 = 3, and (1,0) gives 3/6 = 0.
                uint32_t level = (uint32_t)(x + y) * ((1U << (bpp < 8 ? bpp : 8)) - 1) / (uint32_t)(2 * size - 2);
                switch(cf) {
                    case LV_COLOR_FORMAT_I1:
                    case LV_COLOR_FORMAT_I2:
                    case LV_COLOR_FORMAT_I4:
                    case LV_COLOR_FORMAT_A1:
                    case LV_COLOR_FORMAT_A2:
                    case LV_COLOR_FORMAT_A4: {
                        // The 1-bit formats get a checkerboard instead, since a ramp of two levels
                        // would be mostly one value.
                        uint32_t v = cf == LV_COLOR_FORMAT_I1 || cf == LV_COLOR_FORMAT_A1 ? (uint32_t)((x + y) & 1) : level;
                        uint32_t bit = (uint32_t)x * bpp;
                        // Pixels are packed most significant bits first. For bpp 2 and x = 1, bit
                        // is 2, so the value goes into byte 0 shifted left by 4. OR-ing works only
                        // because the buffer starts zeroed.
                        p[bit / 8] |= (uint8_t)(v << (8 - bpp - bit % 8));
                        break;
                    }
                    // Index by column-major position. For size 8 the indices stay within 0..63.
                    case LV_COLOR_FORMAT_I8: p[x] = (uint8_t)((x * size + y) & 0xFF); break;
                    case LV_COLOR_FORMAT_A8: p[x] = a; break;
                    case LV_COLOR_FORMAT_L8: p[x] = r; break;
                    case LV_COLOR_FORMAT_RGB565:
                    case LV_COLOR_FORMAT_ARGB8565:
                    case LV_COLOR_FORMAT_RGB565A8: {
                        // Standard 5-6-5 packing of the 8-bit channels, stored low byte first.
                        uint16_t v = (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
                        uint32_t px = cf == LV_COLOR_FORMAT_ARGB8565 ? 3 : 2;
                        p[x * px] = (uint8_t)v;
                        p[x * px + 1] = (uint8_t)(v >> 8);
                        if(cf == LV_COLOR_FORMAT_ARGB8565) p[x * 3 + 2] = a;
                        // Alpha goes to the plane after the size × stride colour rows, one byte
                        // per pixel per row of stride/2.
                        if(cf == LV_COLOR_FORMAT_RGB565A8) rows[stride * size + y * (stride / 2) + x] = a;
                        break;
                    }
                    case LV_COLOR_FORMAT_RGB888:
                        p[x * 3] = b;
                        p[x * 3 + 1] = g;
                        p[x * 3 + 2] = r;
                        break;
                    default: // ARGB8888, XRGB8888 (its alpha byte is ignored)
                        p[x * 4] = b;
                        p[x * 4 + 1] = g;
                        p[x * 4 + 2] = r;
                        p[x * 4 + 3] = a;
                        break;
                }
            }
        }
        t.data.push_back(std::move(d));
    }
    // Descriptors are built only after all buffers have been pushed. Each carries the same stride
    // used for filling, so LVGL reads the rows the loop wrote.
    for(size_t i = 0; i < t.data.size(); i++) {
        lv_image_dsc_t dsc{};
        dsc.header.magic = LV_IMAGE_HEADER_MAGIC;
        dsc.header.cf = kFormats[i];
        dsc.header.w = (uint32_t)size;
        dsc.header.h = (uint32_t)size;
        dsc.header.stride = lv_draw_buf_width_to_stride((uint32_t)size, kFormats[i]);
        dsc.data = t.data[i].data();
        dsc.data_size = (uint32_t)t.data[i].size();
        t.dscs.push_back(dsc);
    }
    return t;
}

using SceneFn = void (*)(lv_obj_t* scr, bool front, const Fonts& f, TestImages& img);

void scene_text(lv_obj_t* scr, bool front, const Fonts& f, TestImages&) {
    if(front) {
        lv_obj_t* row = flex(scr, LV_FLEX_FLOW_ROW, 72, 16);
        // Cross-axis END aligns the labels' bottoms, so fonts of different heights share a
        // baseline row in the 16-pixel strip.
        lv_obj_set_flex_align(row, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_START);
        lv_obj_set_style_pad_column(row, 2, 0);
        text(row, f.f1, "1b", 0xFFFFFF);
        text(row, f.f2, "2b", 0xFFFF00);
        text(row, f.f4, "4b", 0x00FFFF);
        text(row, f.f8, "8g", 0xFF00FF);
        text(row, LV_FONT_DEFAULT, "d", 0xFF8000);
        return;
    }
    // The back display has room for whole sentences, one font per line, with a 2-pixel inset.
    lv_obj_t* col = flex(scr, LV_FLEX_FLOW_COLUMN, 160, 80);
    lv_obj_set_style_pad_all(col, 2, 0);
    text(col, f.f1, "1 bpp DejaVu 8: Quick brown fox", 0xFFFFFF);
    text(col, f.f2, "2 bpp 10 px: jumps over", 0xC0C0C0);
    text(col, f.f4, "4 bpp 12 px: the lazy dog", 0xFFFFFF);
    text(col, f.f8, "8 bpp 14: 25\xC2\xB0 caf\xC3\xA9", 0xFFFFFF);
    text(col, LV_FONT_DEFAULT, "built-in 1 bpp 8 px font", 0x808080);
}

void scene_images(lv_obj_t* scr, bool front, const Fonts&, TestImages& img) {
    // Wrapping lets the fifteen images flow onto further rows when one row is too narrow. The
    // front gets 4-pixel images and the back 8-pixel ones, from render.
    lv_obj_t* wrap = flex(scr, LV_FLEX_FLOW_ROW_WRAP, front ? 72 : 160, front ? 16 : 80);
    lv_obj_set_style_pad_gap(wrap, 1, 0);
    lv_obj_set_style_pad_all(wrap, front ? 0 : 2, 0);
    for(size_t i = 0; i < img.dscs.size(); i++) {
        lv_obj_t* im = lv_image_create(wrap);
        lv_image_set_src(im, &img.dscs[i]);
        // Alpha-only formats take the recolour as their colour.
        lv_obj_set_style_image_recolor(im, lv_color_hex(0x40C0FF), 0);
        // Index 12 is RGB888 in kFormats. Recolour at 50 % plus image opacity tests both blends
        // together.
        if(i == 12) { // RGB888 recoloured half-way to red, at 60 % opacity
            lv_obj_set_style_image_recolor(im, lv_color_hex(0xFF0000), 0);
            lv_obj_set_style_image_recolor_opa(im, LV_OPA_50, 0);
            lv_obj_set_style_image_opa(im, LV_OPA_60, 0);
        }
    }
}

void scene_flex(lv_obj_t* scr, bool front, const Fonts&, TestImages&) {
    int32_t w = front ? 72 : 160;
    int32_t h = front ? 16 : 80;
    // The front stacks a row above a second strip, each 72 × 8. The back puts them side by side,
    // each 80 × 80.
    lv_obj_t* row = flex(scr, LV_FLEX_FLOW_ROW, front ? w : w / 2, front ? h / 2 : h);
    lv_obj_set_flex_align(row, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    lv_obj_set_style_pad_column(row, 1, 0);
    filled(row, 0, 0, 6, 4, 0xFF0000);
    lv_obj_t* grow = filled(row, 0, 0, 4, front ? 6 : 20, 0x00FF00);
    // The green box takes all the row width left after the other two boxes and the 1-pixel gaps,
    // so its width of 4 is only a starting size.
    lv_obj_set_flex_grow(grow, 1);
    filled(row, 0, 0, 5, front ? 2 : 10, 0x0000FF);
    lv_obj_t* col = flex(scr, LV_FLEX_FLOW_COLUMN, front ? w : w / 2, front ? h / 2 : h);
    lv_obj_set_pos(col, front ? 0 : w / 2, front ? h / 2 : 0);
    // The front is only 8 pixels tall, so its "column" is laid out as a row there; the back keeps
    // the column flow.
    lv_obj_set_flex_flow(col, front ? LV_FLEX_FLOW_ROW : LV_FLEX_FLOW_COLUMN);
    // Space-evenly on the main axis spreads the three boxes with equal gaps. Cross-axis END pins
    // them to the bottom, or to the right in a column.
    lv_obj_set_flex_align(col, LV_FLEX_ALIGN_SPACE_EVENLY, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_CENTER);
    filled(col, 0, 0, 8, 3, 0xFFFF00);
    filled(col, 0, 0, 20, 5, 0xFF00FF);
    filled(col, 0, 0, 12, 4, 0x00FFFF);
}

void scene_gradients(lv_obj_t* scr, bool front, const Fonts&, TestImages&) {
    int32_t w = front ? 72 : 160;
    int32_t h = front ? 16 : 80;
    // Left half: a horizontal two-colour ramp inset by 1 pixel, with rounded corners.
    lv_obj_t* hor = filled(scr, 1, 1, w / 2 - 2, h - 2, 0x104224);
    lv_obj_set_style_bg_grad_color(hor, lv_color_hex(0x16A34A), 0);
    lv_obj_set_style_bg_grad_dir(hor, LV_GRAD_DIR_HOR, 0);
    lv_obj_set_style_radius(hor, 3, 0);
    lv_obj_t* ver = filled(scr, w / 2 + 1, 1, w / 2 - 2, h - 2, 0xFFFFFF);
    lv_obj_set_style_bg_grad_color(ver, lv_color_hex(0x000080), 0);
    lv_obj_set_style_bg_grad_dir(ver, LV_GRAD_DIR_VER, 0);
    lv_obj_set_style_border_width(ver, 1, 0);
    lv_obj_set_style_border_color(ver, lv_color_hex(0xFF8000), 0);
    lv_obj_set_style_radius(ver, front ? 4 : 12, 0);
    // A fader: black, opaque at the left edge, transparent at the right.
    static lv_grad_dsc_t fade;
    // The style keeps a pointer to this descriptor rather than a copy, so it must be static to
    // outlive the object. Stops at 0 and 255 span the full width.
    fade.dir = LV_GRAD_DIR_HOR;
    fade.stops_count = 2;
    fade.stops[0] = {lv_color_black(), LV_OPA_COVER, 0};
    fade.stops[1] = {lv_color_black(), LV_OPA_TRANSP, 255};
    // Sits over the left 10 pixels of the vertical gradient, so its fade is blended onto that
    // gradient and its border.
    lv_obj_t* fader = plain(scr, w / 2 + 1, 1, 10, h - 2);
    lv_obj_set_style_bg_opa(fader, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_grad(fader, &fade, 0);
}

void scene_opacity(lv_obj_t* scr, bool front, const Fonts& f, TestImages&) {
    int32_t s = front ? 10 : 30;
    filled(scr, 2, 2, s, s, 0xFF0000);
    // Shifted by half a square so its 50 % green covers part of the red. On the front, red spans x
    // 2..11 and green starts at 7.
    lv_obj_t* half = filled(scr, 2 + s / 2, front ? 4 : 12, s, s, 0x00FF00);
    lv_obj_set_style_bg_opa(half, LV_OPA_50, 0);
    // The object opacity scales its children too.
    lv_obj_t* group = filled(scr, 4 + 2 * s, 2, s + 4, s, 0x0000FF);
    lv_obj_set_style_opa(group, LV_OPA_50, 0);
    filled(group, 2, 2, s / 2, s / 2, 0xFFFFFF);
    // The grey square is the backdrop that the additive square overlaps by half its width, where
    // the two greys are added.
    lv_obj_t* add = filled(scr, 8 + 3 * s, 2, s, s, 0x808080);
    lv_obj_t* over = filled(scr, 8 + 3 * s + s / 2, 4, s, s, 0x606060);
    lv_obj_set_style_blend_mode(over, LV_BLEND_MODE_ADDITIVE, 0);
    LV_UNUSED(add);
    lv_obj_t* label = text(scr, front ? f.f1 : f.f4, "opa", 0xFFFFFF);
    lv_obj_set_pos(label, front ? 50 : 2, front ? 4 : 50);
    // 0x88 is 136 of 255, a little over half opacity.
    lv_obj_set_style_text_opa(label, 0x88, 0);
}

void scene_clipping(lv_obj_t* scr, bool front, const Fonts& f, TestImages&) {
    int32_t w = front ? 72 : 160;
    lv_obj_t* box = filled(scr, 2, 2, front ? 20 : 50, front ? 10 : 30, 0x303030);
    // Starts 4 pixels left of its parent and is wider than it, so its visible part depends on the
    // parent clipping its children.
    lv_obj_t* inner = filled(box, -4, 3, front ? 30 : 70, 4, 0xFF0000); // wider than its parent
    LV_UNUSED(inner);
    // On the front it starts at x 67 and is 12 wide, so it extends 7 pixels past the 72-pixel
    // edge.
    filled(scr, w - 5, front ? 8 : 60, 12, 12, 0x00FF00); // half off the screen
    lv_obj_t* clip = text(scr, front ? f.f1 : f.f4, "clipped long text", 0xFFFFFF);
    // A fixed size is needed for the long modes to take effect: otherwise the label grows to fit
    // its text.
    lv_obj_set_size(clip, front ? 24 : 60, front ? 8 : 14);
    lv_obj_set_pos(clip, front ? 26 : 56, front ? 0 : 2);
    lv_label_set_long_mode(clip, LV_LABEL_LONG_CLIP);
    lv_obj_t* dots = text(scr, front ? f.f1 : f.f4, "dotted long text", 0xFFFF00);
    lv_obj_set_size(dots, front ? 30 : 60, front ? 8 : 14);
    lv_obj_set_pos(dots, front ? 26 : 56, front ? 8 : 30);
    lv_label_set_long_mode(dots, LV_LABEL_LONG_DOT);
}

void scene_scroll(lv_obj_t* scr, bool front, const Fonts& f, TestImages&) {
    lv_obj_t* list = flex(scr, LV_FLEX_FLOW_COLUMN, front ? 40 : 80, front ? 16 : 40);
    // flex() turned scrolling off, so it is turned back on for this list.
    lv_obj_add_flag(list, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_style_pad_row(list, 1, 0);
    lv_obj_set_style_bg_opa(list, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(list, lv_color_hex(0x202020), 0);
    lv_obj_set_style_bg_opa(list, LV_OPA_COVER, LV_PART_SCROLLBAR);
    lv_obj_set_style_width(list, 2, LV_PART_SCROLLBAR);
    lv_obj_set_scrollbar_mode(list, LV_SCROLLBAR_MODE_AUTO);
    const char* names[] = {"one", "two", "three", "four", "five", "six"};
    for(const char* n : names) text(list, front ? f.f1 : f.f4, n, 0xFFFFFF);
    // The layout must be computed first. Otherwise the list has no content height and the bounded
    // scroll would clamp to zero.
    lv_obj_update_layout(list);
    // A negative dy moves the content up, hiding the first items. The bounded variant stops at the
    // end of the content.
    lv_obj_scroll_by_bounded(list, 0, front ? -12 : -20, LV_ANIM_OFF);
    // Translation moves an object without moving its neighbours.
    lv_obj_t* a = filled(scr, front ? 46 : 100, 2, 6, 6, 0xFF0000);
    lv_obj_t* b = filled(scr, front ? 54 : 110, 2, 6, 6, 0xFF0000);
    // Only b is drawn lower. a stays where it is, because translation does not change the layout
    // position.
    lv_obj_set_style_translate_y(b, front ? 6 : 20, 0);
    LV_UNUSED(a);
}

// Builds the scene on both displays, checks each against its golden picture, then redraws the
// front to check it is deterministic.
void render(const char* name, SceneFn scene) {
    lvtest::run([&] {
        Fonts fonts = load_fonts();
        ASSERT_NE(fonts.f8, nullptr);
        // Front images are 4 × 4 and back ones 8 × 8, to suit the displays' sizes.
        TestImages front_images = make_images(4);
        TestImages back_images = make_images(8);
        auto front = lvtest::make_display(72, 16, LV_COLOR_FORMAT_RGB888);
        auto back = lvtest::make_display(160, 80, LV_COLOR_FORMAT_L8);
        // The front is built and refreshed first, then the back. Each scene function is called
        // once per display with the matching flag.
        for(auto* d : {front.get(), back.get()}) {
            // Objects created without an explicit display go to the default one, so it must be
            // switched before building each scene.
            lv_display_set_default(d->disp);
            lv_obj_t* bottom = lv_display_get_layer_bottom(d->disp);
            lv_obj_set_style_bg_opa(bottom, LV_OPA_COVER, 0);
            lv_obj_set_style_bg_color(bottom, lv_color_black(), 0);
            bool is_front = d == front.get();
            lv_obj_t* scr = lv_display_get_screen_active(d->disp);
            lv_obj_remove_flag(scr, LV_OBJ_FLAG_SCROLLABLE);
            scene(scr, is_front, fonts, is_front ? front_images : back_images);
            lv_refr_now(d->disp);
        }
        EXPECT_TRUE(lvtest::matches_golden(*front, std::string(name) + "_front"));
        EXPECT_TRUE(lvtest::matches_golden(*back, std::string(name) + "_back"));
        // The same scene renders the same bytes again.
        std::vector<uint8_t> first = front->buf;
        // Invalidating the whole screen forces a full redraw into the same buffer, not just the
        // areas that changed.
        lv_obj_invalidate(lv_display_get_screen_active(front->disp));
        lv_refr_now(front->disp);
        EXPECT_EQ(first, front->buf);
        // The displays are deleted before the fonts, because their labels still refer to the
        // fonts.
        lv_display_delete(front->disp);
        lv_display_delete(back->disp);
        free_fonts(fonts);
    });
}

TEST(LvRender, Text) {
    render("text", scene_text);
}
TEST(LvRender, ImagesOfEveryColourFormat) {
    render("images", scene_images);
}
TEST(LvRender, FlexRowsAndColumns) {
    render("flex", scene_flex);
}
TEST(LvRender, Gradients) {
    render("gradients", scene_gradients);
}
TEST(LvRender, Opacity) {
    render("opacity", scene_opacity);
}
TEST(LvRender, Clipping) {
    render("clipping", scene_clipping);
}
TEST(LvRender, ScrolledContent) {
    render("scroll", scene_scroll);
}

// A white shape on black on the L8 display: each pixel's level is the share
// of the pixel the shape covers.
struct L8Scene {
    // Owns the display and frame. scr is the active screen of that display and is valid until the
    // display is deleted.
    std::unique_ptr<lvtest::Display> d;
    lv_obj_t* scr;
};
// The black bottom layer makes uncovered pixels read 0, so a white shape's level equals its
// coverage.
L8Scene l8_scene() {
    L8Scene s{lvtest::make_display(160, 80, LV_COLOR_FORMAT_L8), nullptr};
    lv_obj_t* bottom = lv_display_get_layer_bottom(s.d->disp);
    lv_obj_set_style_bg_opa(bottom, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(bottom, lv_color_black(), 0);
    s.scr = lv_display_get_screen_active(s.d->disp);
    lv_obj_remove_flag(s.scr, LV_OBJ_FLAG_SCROLLABLE);
    return s;
}

// Rounded corners get the exact area of each pixel inside the arc: for
// radius 2 the corner pixel holds 0.315 of it (π/2 − √3/2 − 0.5·... worked
// out by hand: ∫₁^√3 (√(4 − u²) − 1) du), its neighbours 0.913; for radius 1
// the corner pixel is a quarter disc, π/4.
TEST(LvRender, RoundedCornersCoverTheExactArea) {
    lvtest::run([] {
        L8Scene s = l8_scene();
        struct Case {
            int32_t radius;
            int32_t x;
            int32_t y;
            uint8_t level;
        };
        // Levels are the covered fraction times 255: 0.315 gives 80, 0.913 gives 233, and π/4 ≈
        // 0.785 gives 200. Pixels fully inside read 255.
        const Case cases[] = {
            {2, 0, 0, 80},  {2, 1, 0, 233}, {2, 0, 1, 233}, {2, 1, 1, 255}, {2, 2, 0, 255},
            {1, 0, 0, 200}, {1, 1, 0, 255}, {1, 0, 1, 255},
        };
        for(const Case& c : cases) {
            // Removes the previous case's box, so each case draws one box alone.
            lv_obj_clean(s.scr);
            // A 20 × 12 box at (10, 10), so its right column is 29 and its bottom row is 21. The
            // mirrored coordinates below are derived from these.
            lv_obj_t* box = filled(s.scr, 10, 10, 20, 12, 0xFFFFFF);
            lv_obj_set_style_radius(box, c.radius, 0);
            lv_refr_now(s.d->disp);
            SCOPED_TRACE(testing::Message() << "radius " << c.radius << " at " << c.x << "," << c.y);
            // All four corners alike, mirrored.
            EXPECT_EQ(lvtest::l8_at(*s.d, 10 + c.x, 10 + c.y), c.level);
            EXPECT_EQ(lvtest::l8_at(*s.d, 29 - c.x, 10 + c.y), c.level);
            EXPECT_EQ(lvtest::l8_at(*s.d, 10 + c.x, 21 - c.y), c.level);
            EXPECT_EQ(lvtest::l8_at(*s.d, 29 - c.x, 21 - c.y), c.level);
        }
        lv_display_delete(s.d->disp);
    });
}

// A character none of the fonts has is an outlined box half a line wide that
// keeps its room in the text.
TEST(LvRender, MissingGlyphsShowABoxThatKeepsItsRoom) {
    lvtest::run([] {
        L8Scene s = l8_scene();
        Fonts fonts = load_fonts();
        const lv_font_t* font = fonts.f8;
        const int32_t line = lv_font_get_line_height(font);
        // Box width as the test expects it: half the line height, rounded down by integer
        // division.
        const int32_t box_w = line / 2;
        const char* euro = "\xE2\x82\xAC"; // not in the test fonts
        // The glyph advances 2 pixels past the box. For a line height of 16, the box is 8 wide and
        // the advance is 10.
        EXPECT_EQ(lv_text_get_width(euro, 3, font, 0), box_w + 2);
        const std::string ab = std::string("A") + euro + "B";
        // In a string, the box's advance adds to its neighbours' widths exactly, so it neither
        // overlaps nor squeezes them.
        EXPECT_EQ(lv_text_get_width(ab.c_str(), (uint32_t)ab.size(), font, 0),
                  lv_text_get_width("A", 1, font, 0) + box_w + 2 + lv_text_get_width("B", 1, font, 0));
        lv_obj_t* l = text(s.scr, font, euro, 0xFFFFFF);
        lv_obj_set_pos(l, 20, 10);
        lv_refr_now(s.d->disp);
        // The outline spans the full line height, from the label's top row to row line − 1.
        for(int32_t x = 0; x < box_w; x++) {
            EXPECT_EQ(lvtest::l8_at(*s.d, 20 + x, 10), 255) << "top edge " << x;
            EXPECT_EQ(lvtest::l8_at(*s.d, 20 + x, 10 + line - 1), 255) << "bottom edge " << x;
        }
        // Rows between the top and bottom edges must be lit only at the two side columns, with a
        // dark interior.
        for(int32_t y = 1; y < line - 1; y++) {
            EXPECT_EQ(lvtest::l8_at(*s.d, 20, 10 + y), 255) << "left edge " << y;
            EXPECT_EQ(lvtest::l8_at(*s.d, 20 + box_w - 1, 10 + y), 255) << "right edge " << y;
            for(int32_t x = 1; x < box_w - 1; x++) EXPECT_EQ(lvtest::l8_at(*s.d, 20 + x, 10 + y), 0);
        }
        // The first column after the box falls in the 2-pixel gap, so it must stay black.
        EXPECT_EQ(lvtest::l8_at(*s.d, 20 + box_w, 12), 0) << "the gap after the box";

        lv_display_delete(s.d->disp);
        free_fonts(fonts);
    });
}

// A bar's indicator gradient spans the whole bar: at half the value the
// indicator ends half way through the gradient.
TEST(LvRender, BarIndicatorGradientSpansTheWholeBar) {
    lvtest::run([] {
        L8Scene s = l8_scene();
        lv_obj_t* bar = lv_bar_create(s.scr);
        lv_obj_set_pos(bar, 10, 10);
        // 101 pixels wide, so pixel i of the indicator is i/100 of the way along a gradient
        // spanning the whole bar.
        lv_obj_set_size(bar, 101, 4);
        lv_obj_set_style_pad_all(bar, 0, 0);
        lv_obj_set_style_radius(bar, 0, 0);
        lv_obj_set_style_radius(bar, 0, LV_PART_INDICATOR);
        lv_obj_set_style_bg_opa(bar, LV_OPA_TRANSP, 0);
        lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
        lv_obj_set_style_bg_color(bar, lv_color_black(), LV_PART_INDICATOR);
        lv_obj_set_style_bg_grad_color(bar, lv_color_white(), LV_PART_INDICATOR);
        lv_obj_set_style_bg_grad_dir(bar, LV_GRAD_DIR_HOR, LV_PART_INDICATOR);
        // Half of the default 0..100 range, so the indicator covers about the left half of the
        // bar.
        lv_bar_set_value(bar, 50, LV_ANIM_OFF);
        lv_refr_now(s.d->disp);
        // Pixel 49 of 101 (the last of the indicator) is 49/100 of the way.
        EXPECT_NEAR(lvtest::l8_at(*s.d, 10 + 49, 11), 124, 2);
        // Pixel 50, on the boundary, is not checked. Pixel 51 must be uncovered and show the black
        // bottom layer.
        EXPECT_EQ(lvtest::l8_at(*s.d, 10 + 51, 11), 0) << "past the indicator";
        lv_display_delete(s.d->disp);
    });
}

} // namespace
