// The toolkit on the desktop board: full-frame render time of a busy scene
// and of a screen like the updater's install scene on each display (compare
// the medians of repetitions, in processor time), heap bytes per plain object, label and image, and the
// peak toolkit heap of a screen like the updater's install scene (counters
// "heap_*", in bytes of the system heap, block headers included).
#include <benchmark/benchmark.h>

#include <vector>

#include "lvgl.h"
#include "testing/board_fixture.h"
#include "vora/core/kernel.h"
#include "vora/core/memmgr.h"

namespace {

// Pixel data of a 12 x 12 icon in LV_COLOR_FORMAT_I1: the two 4-byte palette entries come first,
// then one bit per pixel, so each 12-pixel row takes 2 bytes and the table holds 8 + 12 * 2 = 32
// bytes.
const uint8_t kIconData[] = {
    0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, // palette: transparent, white
    0x3F, 0xC0, 0x20, 0x40, 0x2F, 0x40, 0x29, 0x40, 0x29, 0x40, 0x2F, 0x40,
    0x20, 0x40, 0x3F, 0xC0, 0x15, 0x40, 0x15, 0x40, 0x00, 0x00, 0x00, 0x00,
};
// Header fields in order: magic, color format, flags, width 12, height 12, stride 2 bytes,
// reserved. The data size comes from the table itself, so the two always agree.
lv_image_dsc_t icon = {{LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_I1, 0, 12, 12, 2, 0}, sizeof(kIconData), kIconData,
                       nullptr, nullptr};

// An 8 x 8 ARGB8888 disc: opaque in the middle, fading out at its rim.
struct Disc {
    // 8 * 8 * 4 = 256 bytes, row after row with no padding, matching the stride of 32 given in
    // disc.
    uint8_t data[8 * 8 * 4];
    Disc() {
        for(int y = 0; y < 8; y++) {
            for(int x = 0; x < 8; x++) {
                // Doubled coordinates keep the pixel centre (3.5, 3.5) in integers: d2 is four
                // times the squared distance from it, so d2 >= 64 means 4 pixels or more away.
                const int d2 = (2 * x - 7) * (2 * x - 7) + (2 * y - 7) * (2 * y - 7);
                uint8_t* p = data + (y * 8 + x) * 4;
                p[0] = (uint8_t)(40 * x);
                p[1] = (uint8_t)(30 * y);
                p[2] = 0xE0;
                // Alpha falls by 4 per step of d2: (3, 3) has d2 = 2 and alpha 247, (0, 3) has d2
                // = 50 and alpha 55, and the corner (0, 0) has d2 = 98 and is fully transparent.
                // Below 64, 255 - d2 * 4 stays positive.
                p[3] = (uint8_t)(d2 >= 64 ? 0 : 255 - d2 * 4);
            }
        }
    }
};
// The constructor fills the pixels during static initialization, before any benchmark renders
// disc, which only points at this array.
const Disc disc_pixels;
lv_image_dsc_t disc = {{LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_ARGB8888, 0, 8, 8, 32, 0}, sizeof(disc_pixels.data),
                       disc_pixels.data, nullptr, nullptr};

// Nothing leaves the buffer; reporting the flush finished at once lets each refresh return when
// drawing is done, so the timings hold drawing alone.
void flush_cb(lv_display_t* disp, const lv_area_t*, uint8_t*) {
    lv_display_flush_ready(disp);
}

// Owns the frame buffer the display draws into; it must outlive the display, which is why each
// benchmark calls lv_deinit before its Display locals go out of scope.
struct Display {
    lv_display_t* disp;
    std::vector<uint8_t> buf;
};

void make_display(Display& d, int32_t w, int32_t h, lv_color_format_t cf) {
    d.disp = lv_display_create(w, h);
    lv_display_set_color_format(d.disp, cf);
    // One zero-filled full frame, stride times height: a 72-wide RGB888 row needs 216 bytes before
    // any alignment padding, a 160-wide L8 row 160.
    d.buf.assign(lv_draw_buf_width_to_stride((uint32_t)w, cf) * (uint32_t)h, 0);
    lv_display_set_flush_cb(d.disp, flush_cb);
    // Direct mode with a single full-size buffer: the toolkit draws in place at screen coordinates
    // and redraws only invalidated areas, which lets BM_PercentUpdateRender touch just the label's
    // area.
    lv_display_set_buffers(d.disp, d.buf.data(), nullptr, (uint32_t)d.buf.size(), LV_DISPLAY_RENDER_MODE_DIRECT);
    lv_obj_t* bottom = lv_display_get_layer_bottom(d.disp);
    lv_obj_set_style_bg_opa(bottom, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(bottom, lv_color_black(), 0);
}

// Scrolling is turned off so children that overflow the container do not make it scrollable.
lv_obj_t* flex(lv_obj_t* parent, lv_flex_flow_t flow) {
    lv_obj_t* o = lv_obj_create(parent);
    lv_obj_remove_flag(o, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_flex_flow(o, flow);
    return o;
}

lv_obj_t* label(lv_obj_t* parent, const char* text, uint32_t color) {
    lv_obj_t* l = lv_label_create(parent);
    lv_label_set_text(l, text);
    lv_obj_set_style_text_color(l, lv_color_hex(color), 0);
    return l;
}

// Two plain objects rather than a bar widget, the fill sized to 60% of the track. front gives a
// square opaque dark track with a green horizontal gradient fill; otherwise a rounded (radius 3)
// white track at 51/255, about 20% opacity, with a solid white fill.
lv_obj_t* progress(lv_obj_t* parent, int32_t h, bool front) {
    lv_obj_t* bar = lv_obj_create(parent);
    lv_obj_set_size(bar, LV_PCT(100), h);
    lv_obj_set_style_bg_opa(bar, front ? LV_OPA_COVER : 51, 0);
    lv_obj_set_style_bg_color(bar, lv_color_hex(front ? 0x333333 : 0xFFFFFF), 0);
    lv_obj_set_style_radius(bar, front ? 0 : 3, 0);
    lv_obj_t* fill = lv_obj_create(bar);
    lv_obj_set_size(fill, LV_PCT(60), LV_PCT(100));
    lv_obj_set_style_bg_opa(fill, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(fill, lv_color_hex(front ? 0x104224 : 0xFFFFFF), 0);
    if(front) {
        lv_obj_set_style_bg_grad_color(fill, lv_color_hex(0x16A34A), 0);
        lv_obj_set_style_bg_grad_dir(fill, LV_GRAD_DIR_HOR, 0);
    }
    lv_obj_set_style_radius(fill, front ? 0 : 3, 0);
    return bar;
}

// A screen like the updater's install scene on each display.
void build_install_scene(Display& front, Display& back) {
    // Static so the descriptor outlives this function, as the style set on the fader refers to it.
    // Two black stops run from transparent at 0 to opaque at 255, horizontally.
    static lv_grad_dsc_t fade = {{{{0, 0, 0}, LV_OPA_TRANSP, 0}, {{0, 0, 0}, LV_OPA_COVER, 255}}, 2, LV_GRAD_DIR_HOR};
    // Front display: a full-screen column holding a 9-pixel title row and a 4-pixel bar, 1 pixel
    // apart.
    lv_obj_t* col = flex(lv_display_get_screen_active(front.disp), LV_FLEX_FLOW_COLUMN);
    lv_obj_set_size(col, LV_PCT(100), LV_PCT(100));
    lv_obj_set_style_pad_row(col, 1, 0);
    lv_obj_t* row = flex(col, LV_FLEX_FLOW_ROW);
    lv_obj_set_size(row, LV_PCT(100), 9);
    lv_obj_t* title = label(row, "Installing update", 0xFFFFFF);
    // Growing takes the row's free width, which pushes the percent label to the right end.
    lv_obj_set_flex_grow(title, 1);
    lv_obj_t* pct = label(row, "42%", 0xFFFFFF);
    // Stored on its display so BM_PercentUpdateRender can find and change it.
    lv_display_set_user_data(front.disp, pct);
    lv_obj_t* fader = lv_obj_create(row);
    // Floating keeps the fader out of the flex flow, so it takes no slot in the row and can sit
    // over the title's end.
    lv_obj_add_flag(fader, LV_OBJ_FLAG_FLOATING);
    lv_obj_set_size(fader, 10, 9);
    lv_obj_set_style_bg_opa(fader, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_grad(fader, &fade, 0);
    // Must run now: align_to reads pct's current coordinates, which the flex layout has not yet
    // set.
    lv_obj_update_layout(col);
    // Just left of the percent, the transparent-to-black gradient makes a long title fade out
    // before it reaches the number.
    lv_obj_align_to(fader, pct, LV_ALIGN_OUT_LEFT_MID, 0, 0);
    progress(col, 4, true);

    // Back display (160 x 80): a 148 x 80 panel whose column stacks icon row, bar and detail line.
    lv_obj_t* main = lv_obj_create(lv_display_get_screen_active(back.disp));
    lv_obj_set_size(main, 148, 80);
    lv_obj_t* bcol = flex(main, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_size(bcol, LV_PCT(100), LV_PCT(100));
    // Main-axis END packs the children at the bottom; cross-axis START keeps them at the left.
    lv_obj_set_flex_align(bcol, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER);
    lv_obj_set_style_pad_left(bcol, 2, 0);
    lv_obj_set_style_pad_right(bcol, 2, 0);
    lv_obj_t* head = flex(bcol, LV_FLEX_FLOW_ROW);
    lv_obj_set_size(head, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_style_pad_column(head, 4, 0);
    lv_obj_set_style_margin_bottom(head, 7, 0);
    lv_obj_t* img = lv_image_create(head);
    lv_image_set_src(img, &icon);
    label(head, "Installing update", 0xAAAAAA);
    lv_obj_t* bpct = label(head, "42%", 0xAAAAAA);
    lv_display_set_user_data(back.disp, bpct);
    // Out of the head row's flow, the percent is placed by RIGHT_MID at the row's right edge
    // instead of after the text.
    lv_obj_add_flag(bpct, LV_OBJ_FLAG_IGNORE_LAYOUT);
    lv_obj_set_align(bpct, LV_ALIGN_RIGHT_MID);
    lv_obj_t* bar = progress(bcol, 6, false);
    // 15 pixels under the bar; with the head's 7-pixel margin and the detail row's 8-pixel padding
    // these set the vertical gaps.
    lv_obj_set_style_margin_bottom(bar, 15, 0);
    lv_obj_t* detail_row = flex(bcol, LV_FLEX_FLOW_ROW);
    lv_obj_set_size(detail_row, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_style_pad_bottom(detail_row, 8, 0);
    label(detail_row, "Writing firmware", 0x888888);
}

// The busy scene on a display of any size: a bordered, rounded panel with a
// vertical gradient, three labels, a bar whose indicator has a horizontal
// gradient, an I1 icon and an ARGB8888 image.
void build_busy_scene(Display& d) {
    const int32_t w = lv_display_get_horizontal_resolution(d.disp);
    const int32_t h = lv_display_get_vertical_resolution(d.disp);
    lv_obj_t* panel = lv_obj_create(lv_display_get_screen_active(d.disp));
    lv_obj_remove_flag(panel, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_size(panel, w, h);
    lv_obj_set_style_pad_all(panel, 0, 0);
    lv_obj_set_style_radius(panel, 3, 0);
    lv_obj_set_style_border_width(panel, 1, 0);
    lv_obj_set_style_border_color(panel, lv_color_hex(0x607080), 0);
    lv_obj_set_style_bg_opa(panel, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(panel, lv_color_hex(0x203040), 0);
    lv_obj_set_style_bg_grad_color(panel, lv_color_hex(0x000000), 0);
    lv_obj_set_style_bg_grad_dir(panel, LV_GRAD_DIR_VER, 0);
    // The back display (80 tall) gets 12 pixels, putting labels at y = 0, 12, 24; the front (16
    // tall) gets 5, giving 0, 5, 10.
    const int32_t row = h >= 48 ? 12 : 5;
    const char* texts[] = {"Installing update", "Writing firmware", "42%"};
    for(int i = 0; i < 3; i++) {
        lv_obj_t* l = label(panel, texts[i], i == 2 ? 0xFFFFFF : 0xAAAAAA);
        // The percent starts mid-width: x = 2 + 36 = 38 on the 72-wide front, 2 + 80 = 82 on the
        // back.
        lv_obj_set_pos(l, 2 + (i == 2 ? w / 2 : 0), i * row);
    }
    lv_obj_t* bar = lv_bar_create(panel);
    // Width leaves 2 pixels each side; height is 6 on the back display and 3 on the front.
    lv_obj_set_size(bar, w - 4, h >= 48 ? 6 : 3);
    lv_obj_align(bar, LV_ALIGN_BOTTOM_MID, 0, -1);
    // 60 in the bar's default range fills 60% with the indicator gradient, with no animation to
    // spread drawing across frames.
    lv_bar_set_value(bar, 60, LV_ANIM_OFF);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(bar, lv_color_hex(0x333333), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
    lv_obj_set_style_bg_color(bar, lv_color_hex(0x104224), LV_PART_INDICATOR);
    lv_obj_set_style_bg_grad_color(bar, lv_color_hex(0x16A34A), LV_PART_INDICATOR);
    lv_obj_set_style_bg_grad_dir(bar, LV_GRAD_DIR_HOR, LV_PART_INDICATOR);
    lv_obj_t* img = lv_image_create(panel);
    lv_image_set_src(img, &icon);
    lv_obj_align(img, LV_ALIGN_TOP_RIGHT, -2, 1);
    lv_obj_t* pic = lv_image_create(panel);
    lv_image_set_src(pic, &disc);
    // The 8-pixel disc at -16 ends 16 pixels from the right edge and the 12-pixel icon at -2
    // starts 14 from it, leaving a 2-pixel gap.
    lv_obj_align(pic, LV_ALIGN_TOP_RIGHT, -16, 1);
}

// Marks the whole active screen dirty and renders at once, so each call redraws the full frame
// whatever changed.
void render_full(Display& d) {
    lv_obj_invalidate(lv_display_get_screen_active(d.disp));
    lv_refr_now(d.disp);
}

void BM_FullFrameRender(benchmark::State& state) {
    // Argument 0 times the front display, 1 the back.
    const bool front_display = state.range(0) == 0;
    host::testing::run_on_board([&] {
        lv_init();
        lv_tick_set_cb(vora_get_tick);
        Display front;
        Display back;
        make_display(front, 72, 16, LV_COLOR_FORMAT_RGB888);
        make_display(back, 160, 80, LV_COLOR_FORMAT_L8);
        // Both displays and both halves of the scene exist, even though only one display is timed.
        build_install_scene(front, back);
        Display& d = front_display ? front : back;
        // One untimed frame first, so layout and other first-frame work stay out of the measured
        // loop.
        render_full(d);
        for(auto _ : state) render_full(d);
        lv_deinit();
    });
    state.SetLabel(front_display ? "front 72x16 RGB888" : "back 160x80 L8");
}
BENCHMARK(BM_FullFrameRender)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The busy scene, a full frame on each display: run with repetitions
// (--benchmark_repetitions=N) for the median and the spread.
void BM_BusySceneRender(benchmark::State& state) {
    const bool front_display = state.range(0) == 0;
    host::testing::run_on_board([&] {
        lv_init();
        lv_tick_set_cb(vora_get_tick);
        Display d;
        // One display at a time, with the same size and format as in the other benchmarks.
        if(front_display) make_display(d, 72, 16, LV_COLOR_FORMAT_RGB888);
        else make_display(d, 160, 80, LV_COLOR_FORMAT_L8);
        build_busy_scene(d);
        render_full(d);
        for(auto _ : state) render_full(d);
        lv_deinit();
    });
    state.SetLabel(front_display ? "front 72x16 RGB888" : "back 160x80 L8");
}
BENCHMARK(BM_BusySceneRender)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The peer of the full frame: a progress update, where only the percent label
// changes and the refresh redraws its area.
void BM_PercentUpdateRender(benchmark::State& state) {
    const bool front_display = state.range(0) == 0;
    host::testing::run_on_board([&] {
        lv_init();
        lv_tick_set_cb(vora_get_tick);
        Display front;
        Display back;
        make_display(front, 72, 16, LV_COLOR_FORMAT_RGB888);
        make_display(back, 160, 80, LV_COLOR_FORMAT_L8);
        build_install_scene(front, back);
        Display& d = front_display ? front : back;
        render_full(d);
        lv_obj_t* percent = (lv_obj_t*)lv_display_get_user_data(d.disp);
        uint32_t value = 0;
        for(auto _ : state) {
            // The text changes every pass, cycling 0% to 99% between one and two digits, so the
            // label is invalidated each time and the refresh redraws only that area.
            lv_label_set_text_fmt(percent, "%u%%", (unsigned)(value++ % 100));
            lv_refr_now(d.disp);
        }
        lv_deinit();
    });
    state.SetLabel(front_display ? "front 72x16 RGB888" : "back 160x80 L8");
}
BENCHMARK(BM_PercentUpdateRender)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Heap bytes per object kind (created 100 at a time) and the peak heap of the
// install-like scene on both displays, from lv_init to its first frames.
void BM_HeapFootprint(benchmark::State& state) {
    // Assigned rather than summed, so with the single iteration each counter holds one run's
    // figures.
    double per_obj = 0;
    double per_label = 0;
    double per_image = 0;
    double peak = 0;
    double scene = 0;
    for(auto _ : state) {
        host::testing::run_on_board([&] {
            // Taken before lv_init, so the peak covers everything the toolkit allocates, displays
            // included.
            size_t base = memmgr_get_free_heap();
            lv_init();
            lv_tick_set_cb(vora_get_tick);
            Display front;
            Display back;
            make_display(front, 72, 16, LV_COLOR_FORMAT_RGB888);
            make_display(back, 160, 80, LV_COLOR_FORMAT_L8);
            // Taken after the displays exist, so the scene figure counts only the objects and what
            // the first frames leave allocated.
            size_t before = memmgr_get_free_heap();
            build_install_scene(front, back);
            render_full(front);
            render_full(back);
            scene = (double)(before - memmgr_get_free_heap());
            // The lowest free heap recorded, against the free heap before lv_init, also counts
            // memory that was freed again before this point.
            peak = (double)(base - memmgr_get_minimum_free_heap());
            lv_obj_t* parent = lv_obj_create(lv_display_get_screen_active(back.disp));
            // Parent created and laid out first, so its own allocations stay out of the per-child
            // figures.
            lv_obj_update_layout(parent);
            auto measure = [&](lv_obj_t* (*create)(lv_obj_t*)) {
                size_t free_before = memmgr_get_free_heap();
                for(int i = 0; i < 100; i++) {
                    lv_obj_t* o = create(parent);
                    if(create == lv_image_create) lv_image_set_src(o, &icon);
                    if(create == lv_label_create) lv_label_set_text(o, "12%");
                }
                // A drop of 9,600 bytes over the 100 creations gives 96 bytes per object,
                // allocator block headers included.
                double bytes = (double)(free_before - memmgr_get_free_heap()) / 100.0;
                // Deleting the children leaves the same empty parent for the next kind.
                lv_obj_clean(parent);
                return bytes;
            };
            per_obj = measure(lv_obj_create);
            per_label = measure(lv_label_create);
            per_image = measure(lv_image_create);
            lv_deinit();
        });
    }
    state.counters["heap_per_obj"] = per_obj;
    state.counters["heap_per_label"] = per_label;
    state.counters["heap_per_image"] = per_image;
    state.counters["heap_install_scene"] = scene;
    state.counters["heap_peak_toolkit"] = peak;
}
BENCHMARK(BM_HeapFootprint)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
