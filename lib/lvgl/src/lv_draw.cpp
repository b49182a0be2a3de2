// Draw buffers, draw tasks, the render thread and the software renderer for
// RGB888 and L8 targets.
#include <cmath>

#include "lv_internal.h"

/* ---- Draw buffers ---- */
uint32_t lv_draw_buf_width_to_stride(uint32_t w, lv_color_format_t cf) {
    // Bits per row rounded up to whole bytes. For example, 10 pixels at 1 bpp give (10 + 7) >> 3 =
    // 2 bytes, and 10 RGB888 pixels give (240 + 7) >> 3 = 30 bytes.
    return (w * lv_color_format_get_bpp(cf) + 7) >> 3;
}

namespace {
// The colour plane is stride × h. RGB565A8 adds an alpha plane of stride / 2 bytes per row, which
// is one byte per 2-byte pixel. Indexed formats add their palette at 4 bytes per entry. For
// example, a 10 × 4 RGB565A8 buffer has stride 20 and needs 80 + 40 = 120 bytes.
uint32_t draw_buf_data_size(uint32_t h, lv_color_format_t cf, uint32_t stride) {
    uint32_t size = stride * h;
    if(cf == LV_COLOR_FORMAT_RGB565A8) size += (stride / 2) * h;
    size += (uint32_t)LV_COLOR_INDEXED_PALETTE_SIZE(cf) * 4U;
    return size;
}
} // namespace

// A zero stride is replaced by the packed stride of w. The header is marked ALLOCATED, which is
// what lets lv_draw_buf_destroy free both the struct and its data later.
lv_draw_buf_t* lv_draw_buf_create(uint32_t w, uint32_t h, lv_color_format_t cf, uint32_t stride) {
    if(stride == 0) stride = lv_draw_buf_width_to_stride(w, cf);
    lv_draw_buf_t* buf = (lv_draw_buf_t*)lv_malloc(sizeof(lv_draw_buf_t));
    uint32_t size = draw_buf_data_size(h, cf, stride);
    buf->data = (uint8_t*)lv_malloc(size);
    buf->unaligned_data = buf->data;
    buf->data_size = size;
    buf->header.magic = LV_IMAGE_HEADER_MAGIC;
    buf->header.cf = cf;
    buf->header.w = w;
    buf->header.h = h;
    buf->header.stride = stride;
    buf->header.flags = LV_IMAGE_FLAGS_ALLOCATED | LV_IMAGE_FLAGS_MODIFIABLE;
    return buf;
}

// A null buffer is ignored. Only buffers flagged ALLOCATED are freed; buffers wrapped by
// lv_draw_buf_init or lv_draw_buf_from_image lack the flag, so their struct and memory stay with
// whoever supplied them.
void lv_draw_buf_destroy(lv_draw_buf_t* draw_buf) {
    if(!draw_buf) return;
    if(draw_buf->header.flags & LV_IMAGE_FLAGS_ALLOCATED) {
        lv_free(draw_buf->unaligned_data);
        lv_free(draw_buf);
    }
}

// Wraps caller memory without taking ownership, so destroy leaves it alone. The header is filled
// in even when the result is LV_RESULT_INVALID, which happens when data_size is below what
// draw_buf_data_size asks for the given h, format and stride.
lv_result_t lv_draw_buf_init(lv_draw_buf_t* draw_buf, uint32_t w, uint32_t h, lv_color_format_t cf, uint32_t stride,
                             void* data, uint32_t data_size) {
    if(stride == 0) stride = lv_draw_buf_width_to_stride(w, cf);
    lv_memzero(draw_buf, sizeof(*draw_buf));
    draw_buf->header.magic = LV_IMAGE_HEADER_MAGIC;
    draw_buf->header.cf = cf;
    draw_buf->header.w = w;
    draw_buf->header.h = h;
    draw_buf->header.stride = stride;
    draw_buf->header.flags = LV_IMAGE_FLAGS_MODIFIABLE;
    draw_buf->data = (uint8_t*)data;
    draw_buf->unaligned_data = data;
    draw_buf->data_size = data_size;
    return data_size >= draw_buf_data_size(h, cf, stride) ? LV_RESULT_OK : LV_RESULT_INVALID;
}

// A null area means the whole buffer. An area that misses the buffer changes nothing. Below 8 bpp,
// pixels cannot be cleared by byte columns, so all data_size bytes are zeroed whatever the area.
// Otherwise each row of the clipped area is zeroed from x1 for its width in bytes.
void lv_draw_buf_clear(lv_draw_buf_t* draw_buf, const lv_area_t* a) {
    lv_area_t full = {0, 0, (int32_t)draw_buf->header.w - 1, (int32_t)draw_buf->header.h - 1};
    lv_area_t area = full;
    if(a && !lv_area_intersect(&area, a, &full)) return;
    uint32_t bpp = lv_color_format_get_bpp((lv_color_format_t)draw_buf->header.cf);
    if(bpp < 8) {
        lv_memzero(draw_buf->data, draw_buf->data_size);
        return;
    }
    uint32_t px = bpp / 8;
    for(int32_t y = area.y1; y <= area.y2; y++) {
        lv_memzero(draw_buf->data + (uint32_t)y * draw_buf->header.stride + (uint32_t)area.x1 * px,
                   (uint32_t)lv_area_get_width(&area) * px);
    }
}

// Skips the palette at the start of the data, then the whole rows above y. For sub-byte formats it
// returns the byte that holds pixel x; for example, x = 5 at 4 bpp is byte 20 / 8 = 2 of the row.
void* lv_draw_buf_goto_xy(const lv_draw_buf_t* buf, uint32_t x, uint32_t y) {
    uint32_t bpp = lv_color_format_get_bpp((lv_color_format_t)buf->header.cf);
    uint8_t* base = buf->data + LV_COLOR_INDEXED_PALETTE_SIZE(buf->header.cf) * 4;
    return base + y * buf->header.stride + (x * bpp) / 8;
}

// Palette entries are 4-byte colours at the very start of data, ahead of the pixels. An index not
// below the format's palette size is refused with LV_RESULT_INVALID and nothing is written.
lv_result_t lv_draw_buf_set_palette(lv_draw_buf_t* draw_buf, uint8_t index, lv_color32_t color) {
    uint32_t n = LV_COLOR_INDEXED_PALETTE_SIZE(draw_buf->header.cf);
    if(index >= n) return LV_RESULT_INVALID;
    ((lv_color32_t*)draw_buf->data)[index] = color;
    return LV_RESULT_OK;
}
void lv_draw_buf_set_flag(lv_draw_buf_t* draw_buf, lv_image_flags_t flag) {
    draw_buf->header.flags |= flag;
}
void lv_draw_buf_clear_flag(lv_draw_buf_t* draw_buf, lv_image_flags_t flag) {
    draw_buf->header.flags &= ~flag;
}
bool lv_draw_buf_has_flag(const lv_draw_buf_t* draw_buf, lv_image_flags_t flag) {
    return (draw_buf->header.flags & flag) != 0;
}
// The image shares the buffer's data pointer and header, flags included; no pixels are copied.
void lv_draw_buf_to_image(const lv_draw_buf_t* buf, lv_image_dsc_t* img) {
    lv_memzero(img, sizeof(*img));
    img->header = buf->header;
    img->data = buf->data;
    img->data_size = buf->data_size;
}
// Wraps the image's pixels without owning them: ALLOCATED is cleared so lv_draw_buf_destroy never
// frees image data. A zero stride in the image header is replaced by the packed stride of its
// width.
void lv_draw_buf_from_image(lv_draw_buf_t* buf, const lv_image_dsc_t* img) {
    lv_memzero(buf, sizeof(*buf));
    buf->header = img->header;
    buf->header.flags &= ~LV_IMAGE_FLAGS_ALLOCATED;
    if(buf->header.stride == 0) {
        buf->header.stride = lv_draw_buf_width_to_stride(img->header.w, (lv_color_format_t)img->header.cf);
    }
    buf->data = (uint8_t*)img->data;
    buf->unaligned_data = buf->data;
    buf->data_size = img->data_size;
}

/* ---- Descriptors and tasks ---- */
void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* dsc) {
    // After zeroing, the background is opaque white and the gradient is set to two opaque stops,
    // white at 0 and black at 0xFF. border_width stays zero, so lv_draw_rect queues no border
    // until the caller sets a width.
    lv_memzero(dsc, sizeof(*dsc));
    dsc->bg_color = lv_color_white();
    dsc->bg_opa = LV_OPA_COVER;
    dsc->bg_grad.stops[0].color = lv_color_white();
    dsc->bg_grad.stops[0].opa = LV_OPA_COVER;
    dsc->bg_grad.stops[1].color = lv_color_black();
    dsc->bg_grad.stops[1].opa = LV_OPA_COVER;
    dsc->bg_grad.stops[1].frac = 0xFF;
    dsc->bg_grad.stops_count = 2;
    dsc->border_color = lv_color_black();
    dsc->border_opa = LV_OPA_COVER;
    dsc->border_side = LV_BORDER_SIDE_FULL;
}
void lv_draw_label_dsc_init(lv_draw_label_dsc_t* dsc) {
    // text stays null after zeroing, so lv_draw_label queues nothing until the caller sets text.
    lv_memzero(dsc, sizeof(*dsc));
    dsc->opa = LV_OPA_COVER;
    dsc->color = lv_color_black();
    dsc->font = LV_FONT_DEFAULT;
}
void lv_draw_image_dsc_init(lv_draw_image_dsc_t* dsc) {
    // recolor_opa stays zero, so draw_image mixes in no recolour. The black recolour still serves
    // as the colour of alpha-only images, because draw_image passes it to image_px.
    lv_memzero(dsc, sizeof(*dsc));
    dsc->opa = LV_OPA_COVER;
    dsc->recolor = lv_color_black();
}

namespace {
// The pixel area a task may touch is the shape's coords cut by the layer's clip area and by the
// buffer area; if nothing is left, no task is made. The task keeps the uncut coords, because
// radius, gradient and text placement depend on the whole shape. Tasks are appended at the tail,
// so they are drawn in call order, and later ones end up on top.
lv_draw_task_t* add_task(lv_layer_t* layer, lv_draw_task_type_t type, const lv_area_t* coords) {
    lv_area_t clip;
    if(!lv_area_intersect(&clip, &layer->_clip_area, coords)) return nullptr;
    if(!lv_area_intersect(&clip, &clip, &layer->buf_area)) return nullptr;
    lv_draw_task_t* t = (lv_draw_task_t*)lv_malloc(sizeof(lv_draw_task_t));
    t->type = type;
    t->area = *coords;
    t->clip_area = clip;
    if(layer->draw_task_tail) layer->draw_task_tail->next = t;
    else layer->draw_task_head = t;
    layer->draw_task_tail = t;
    return t;
}
} // namespace

void lv_draw_rect_grad_area(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords,
                            const lv_area_t* grad_area) {
    // A rectangle is queued only when its background or its border would show. The descriptor is
    // copied into the task, so the caller's copy may go out of scope before the layer is drawn.
    bool bg = dsc->bg_opa >= LV_OPA_MIN;
    bool border = dsc->border_width > 0 && dsc->border_opa >= LV_OPA_MIN && dsc->border_side != LV_BORDER_SIDE_NONE;
    if(!bg && !border) return;
    if(lv_area_get_width(coords) <= 0 || lv_area_get_height(coords) <= 0) return;
    lv_draw_task_t* t = add_task(layer, LV_DRAW_TASK_TYPE_FILL, coords);
    if(!t) return;
    t->dsc.rect = *dsc;
    // grad_area may differ from coords. This lets a gradient span a larger area than the part
    // being drawn.
    t->grad_area = *grad_area;
}

void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords) {
    // The gradient spans the rectangle's own area.
    lv_draw_rect_grad_area(layer, dsc, coords, coords);
}

void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_area_t* coords) {
    // Null or empty text, or an opacity below LV_OPA_MIN, queues nothing.
    if(dsc->opa < LV_OPA_MIN || dsc->text == nullptr || dsc->text[0] == '\0') return;
    lv_draw_task_t* t = add_task(layer, LV_DRAW_TASK_TYPE_LABEL, coords);
    if(!t) return;
    t->dsc.label = *dsc;
    // With text_local set, the task owns a copy of the string that lv_draw_free_tasks releases.
    // Otherwise only the pointer is stored, and the caller's string must stay valid until the
    // layer is executed.
    if(dsc->text_local) {
        t->text_copy = lv_strdup(dsc->text);
        t->dsc.label.text = t->text_copy;
    }
}

void lv_draw_image(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_area_t* coords) {
    // Only the src pointer is copied with the descriptor, so the image source must outlive the
    // task.
    if(dsc->opa < LV_OPA_MIN || dsc->src == nullptr) return;
    lv_draw_task_t* t = add_task(layer, LV_DRAW_TASK_TYPE_IMAGE, coords);
    if(t) t->dsc.image = *dsc;
}

// Frees each task and any text copy it owns, then empties head and tail so the layer can collect a
// new list.
void lv_draw_free_tasks(lv_layer_t* layer) {
    lv_draw_task_t* t = layer->draw_task_head;
    while(t) {
        lv_draw_task_t* next = t->next;
        lv_free(t->text_copy);
        lv_free(t);
        t = next;
    }
    layer->draw_task_head = nullptr;
    layer->draw_task_tail = nullptr;
}

/* ---- The render thread ---- */
namespace {

// Coverage of the pixels of one corner of a rounded rectangle, kept for the
// few radii a screen uses.
constexpr int32_t kCornerTableMaxRadius = 64;
// A fifth distinct radius replaces the least recently used of these tables.
constexpr int kCornerTables = 4;
struct CornerTable {
    // make_rounded asks for a table only when r > 0, so a table with r 0 never matches a lookup
    // and is the first to be filled.
    int32_t r; // 0: unused
    uint8_t* cov; // r × r, row j from the corner's centre outwards, column i likewise
    // Holds the value of corner_clock at the table's last lookup; the smallest value is evicted
    // next.
    uint32_t last_use;
};

// sync wakes the render thread and done wakes the caller back. The layer is handed over through
// the volatile pointer. glyph_buf is a scratch bitmap that grows to the largest glyph drawn, and
// started tells lv_draw_dispatch_layer whether a render thread exists.
struct DrawUnit {
    lv_thread_t thread;
    lv_thread_sync_t sync;
    lv_thread_sync_t done;
    lv_layer_t* volatile layer;
    bool started;
    lv_draw_buf_t glyph_buf;
    CornerTable corners[kCornerTables];
    uint32_t corner_clock;
};
// One instance is shared by the caller and the render thread. lv_draw_dispatch_layer blocks on
// done while the thread draws, so the thread is the only one using the layer, glyph buffer and
// corner tables during that time.
DrawUnit unit;

// Each wake-up draws the handed-over layer, clears the hand-over slot and signals done. A wake-up
// with no layer only signals done, so the waiting caller is still released.
void draw_thread(void*) {
    for(;;) {
        lv_thread_sync_wait(&unit.sync);
        lv_layer_t* layer = unit.layer;
        if(layer) lv_draw_sw_execute(layer);
        unit.layer = nullptr;
        lv_thread_sync_signal(&unit.done);
    }
}

} // namespace

void lv_draw_sw_init(void) {
    // Repeated calls do nothing once the thread exists. Both sync objects are set up before the
    // thread starts, so its first wait has something to block on.
    if(unit.started) return;
    lv_thread_sync_init(&unit.sync);
    lv_thread_sync_init(&unit.done);
    lv_thread_init(&unit.thread, "swdraw", LV_DRAW_THREAD_PRIO, draw_thread, LV_DRAW_THREAD_STACK_SIZE, &unit);
    unit.started = true;
}

void lv_draw_sw_deinit(void) {
    // Threads cannot be deleted: the render thread stays blocked on its sync
    // object and a later lv_init starts a new one.
    lv_free(unit.glyph_buf.data);
    for(CornerTable& table : unit.corners) lv_free(table.cov);
    unit = DrawUnit{};
}

void lv_draw_dispatch_layer(lv_display_t* disp, lv_layer_t* layer) {
    LV_UNUSED(disp);
    // An empty task list returns at once; there is nothing to draw or free.
    if(!layer->draw_task_head) return;
    // Without a render thread, the layer is drawn right here on the caller's thread.
    if(!unit.started) {
        lv_draw_sw_execute(layer);
        return;
    }
    // The hand-over is synchronous: the caller waits until the thread has drawn the layer and
    // freed its tasks, so the layer's buffer is complete when this returns.
    unit.layer = layer;
    lv_thread_sync_signal(&unit.sync);
    lv_thread_sync_wait(&unit.done);
}

/* ---- Software renderer ----
 * Drawing goes straight into the target's format: a colour is turned into the
 * target's pixel once per run (its luminance on L8), whole rows of equal
 * coverage are written as runs, and only corner, edge and glyph pixels are
 * blended one at a time. */
namespace {

// Pixel (x, y) sits at data + y × stride + x × pixel size. Callers keep x and y inside the task's
// clip area; px_at itself checks no bounds.
struct Target {
    uint8_t* data;
    uint32_t stride;
};

// Additive saturates at 255, subtractive stops at 0, and multiply scales one channel by the other.
// Any other mode returns the source unchanged. For example, with s = 200 and d = 100, additive
// gives 255, subtractive gives 0 and difference gives 100.
uint8_t blend_channel(uint8_t s, uint8_t d, lv_blend_mode_t mode) {
    switch(mode) {
        case LV_BLEND_MODE_ADDITIVE: return (uint8_t)LV_MIN(255, s + d);
        case LV_BLEND_MODE_SUBTRACTIVE: return (uint8_t)LV_MAX(0, d - s);
        case LV_BLEND_MODE_MULTIPLY: return lv_opa_mul(s, d);
        case LV_BLEND_MODE_DIFFERENCE: return (uint8_t)(s > d ? s - d : d - s);
        default: return s;
    }
}

// A colour as the target format stores it: one grey level on L8, blue, green
// and red bytes on RGB888.
template <bool L8>
struct Pixel;
template <>
struct Pixel<true> {
    // Bytes per stored pixel; px_at and the blend loops step by it.
    static constexpr uint32_t size = 1;
    uint8_t bytes[1];
    Pixel() = default;
    // Stores the colour's luminance as computed by lv_color_to_l8.
    explicit Pixel(lv_color_t c) : bytes{lv_color_to_l8(c)} {}
};
template <>
struct Pixel<false> {
    static constexpr uint32_t size = 3;
    uint8_t bytes[3];
    Pixel() = default;
    // Byte order is blue, green, red, the same order in which image_px reads RGB888 images.
    explicit Pixel(lv_color_t c) : bytes{c.blue, c.green, c.red} {}
};

template <bool L8>
inline uint8_t* px_at(const Target& t, int32_t x, int32_t y) {
    return t.data + (uint32_t)y * t.stride + (uint32_t)x * Pixel<L8>::size;
}

// One pixel: nothing below LV_OPA_MIN, the colour itself from LV_OPA_MAX on.
template <bool L8>
inline void blend_one(uint8_t* p, const Pixel<L8>& s, lv_opa_t opa, lv_blend_mode_t mode) {
    // In a blend mode other than normal, each channel is first combined with the destination, and
    // the result is then mixed over the destination by opa.
    if(opa < LV_OPA_MIN) return;
    for(uint32_t i = 0; i < Pixel<L8>::size; i++) {
        uint8_t v = mode == LV_BLEND_MODE_NORMAL ? s.bytes[i] : blend_channel(s.bytes[i], p[i], mode);
        p[i] = opa >= LV_OPA_MAX ? v : lv_mix_u8(v, p[i], opa);
    }
}

// Pixels x1..x2 of row y in one colour and opacity.
template <bool L8>
void blend_run(const Target& t, int32_t x1, int32_t x2, int32_t y, const Pixel<L8>& s, lv_opa_t opa,
               lv_blend_mode_t mode) {
    // An empty run (x1 > x2) or a nearly transparent colour writes nothing. Modes other than
    // normal fall back to blend_one per pixel, because every pixel then depends on its own
    // destination.
    if(opa < LV_OPA_MIN || x1 > x2) return;
    uint8_t* p = px_at<L8>(t, x1, y);
    const uint32_t n = (uint32_t)(x2 - x1 + 1);
    if(mode != LV_BLEND_MODE_NORMAL) {
        for(uint32_t i = 0; i < n; i++, p += Pixel<L8>::size) blend_one<L8>(p, s, opa, mode);
        return;
    }
    if(opa >= LV_OPA_MAX) {
        if constexpr(L8) {
            lv_memset(p, s.bytes[0], n);
        } else {
            for(uint32_t i = 0; i < n; i++, p += 3) {
                p[0] = s.bytes[0];
                p[1] = s.bytes[1];
                p[2] = s.bytes[2];
            }
        }
        return;
    }
    // lv_mix_u8 with the source's share worked out once for the run.
    uint32_t share[Pixel<L8>::size];
    // The row's bytes are walked flat, and i % size picks the channel. The sum is scaled by 0x8081
    // >> 23, which is close to dividing by 255. For example, s = 255 over d = 0 at opa 128 gives
    // share 32768; then 32768 × 0x8081 >> 23 = 128.
    for(uint32_t i = 0; i < Pixel<L8>::size; i++) share[i] = (uint32_t)s.bytes[i] * opa + 0x80U;
    const uint32_t keep = 255U - opa;
    for(uint32_t i = 0; i < n * Pixel<L8>::size; i++) {
        p[i] = (uint8_t)(((share[i % Pixel<L8>::size] + (uint32_t)p[i] * keep) * 0x8081U) >> 23);
    }
}

// ∫₀ᵘ √(r² − t²) dt.
double arc_integral(double u, double r) {
    // For u at or past r the root term is zero and asin(1) applies, giving the quarter-circle area
    // πr²/4.
    const double s = u < r ? sqrt(r * r - u * u) : 0.0;
    return 0.5 * (u * s + r * r * asin(LV_MIN(u / r, 1.0)));
}

// The area of pixel [i, i+1] × [j, j+1] inside the circle of radius r about
// the origin, as 0..255.
uint8_t corner_pixel_coverage(int32_t r, int32_t i, int32_t j) {
    const double rr = (double)r;
    const double u0 = i;
    const double u1 = i + 1;
    const double v0 = j;
    const double v1 = j + 1;
    // A pixel whose nearest corner lies outside the circle gets 0. A pixel whose farthest corner
    // lies inside gets 255. Only pixels the arc crosses take the integral.
    if(u0 * u0 + v0 * v0 >= rr * rr) return 0;
    if(u1 * u1 + v1 * v1 <= rr * rr) return 255;
    // Left of a_full the arc is above the pixel; between a_full and a_part it
    // crosses the pixel's rows; right of a_part it is below.
    const double a_full = v1 < rr ? sqrt(rr * rr - v1 * v1) : 0.0;
    const double a_part = sqrt(rr * rr - v0 * v0);
    const double full_end = LV_CLAMP(u0, a_full, u1);
    const double part_end = LV_CLAMP(u0, a_part, u1);
    double area = full_end - u0;
    if(part_end > full_end) {
        area += arc_integral(part_end, rr) - arc_integral(full_end, rr) - v0 * (part_end - full_end);
    }
    const double level = area * 255.0 + 0.5;
    return (uint8_t)LV_CLAMP(0.0, level, 255.0);
}

// The coverage table of radius r (null above kCornerTableMaxRadius): made
// once, the least recently used one making room.
const uint8_t* corner_table(int32_t r) {
    // Radii above the limit get no table, and rounded_cov then computes each corner pixel on
    // demand. A hit refreshes last_use. A miss rebuilds the least recently used slot with r²
    // coverage values; radius 64 takes 4096 bytes.
    if(r > kCornerTableMaxRadius) return nullptr;
    CornerTable* pick = &unit.corners[0];
    for(CornerTable& table : unit.corners) {
        if(table.r == r) {
            table.last_use = ++unit.corner_clock;
            return table.cov;
        }
        if(table.last_use < pick->last_use) pick = &table;
    }
    lv_free(pick->cov);
    pick->cov = (uint8_t*)lv_malloc((size_t)r * (size_t)r);
    pick->r = r;
    pick->last_use = ++unit.corner_clock;
    for(int32_t j = 0; j < r; j++) {
        for(int32_t i = 0; i < r; i++) pick->cov[j * r + i] = corner_pixel_coverage(r, i, j);
    }
    return pick->cov;
}

// A rectangle with rounded corners as the fills see it.
struct Rounded {
    lv_area_t a;
    int32_t r;
    const uint8_t* table;
};

Rounded make_rounded(const lv_area_t& a, int32_t r) {
    // A zero radius needs no table: rounded_cov returns 255 anywhere inside the area.
    return {a, r, r > 0 ? corner_table(r) : nullptr};
}

// Coverage 0..255 of pixel (x, y) by the rounded rectangle: the area of the
// pixel inside it.
uint8_t rounded_cov(const Rounded& s, int32_t x, int32_t y) {
    const lv_area_t& a = s.a;
    const int32_t r = s.r;
    // Outside the area coverage is 0. In the straight band between the corners, horizontally or
    // vertically, it is 255. Only the r × r corner squares use the table.
    if(x < a.x1 || x > a.x2 || y < a.y1 || y > a.y2) return 0;
    if(r <= 0) return 255;
    int32_t i;
    int32_t j;
    // i counts columns outward from the corner's centre. For example, with a.x1 = 0 and r = 4, x =
    // 3 gives i = 0 and x = 0 gives i = 3. The right side mirrors this, so all four corners share
    // one table.
    if(x < a.x1 + r) i = a.x1 + r - x - 1;
    else if(x > a.x2 - r) i = x - (a.x2 + 1 - r);
    else return 255;
    if(y < a.y1 + r) j = a.y1 + r - y - 1;
    else if(y > a.y2 - r) j = y - (a.y2 + 1 - r);
    else return 255;
    return s.table ? s.table[j * r + i] : corner_pixel_coverage(r, i, j);
}

// The columns of row y that a rectangle with corner radius r covers fully:
// all of it outside the corner rows, the part between the corners in them.
void full_span(const lv_area_t& a, int32_t r, int32_t y, int32_t* x1, int32_t* x2) {
    // In corner rows, the r columns at each end are left to per-pixel blending even where some of
    // them are fully covered. For example, area 0..99 with r = 4 gives the run 4..95. With width 8
    // and r = 4 the span is 4..3, which is empty.
    if(r > 0 && (y < a.y1 + r || y > a.y2 - r)) {
        *x1 = a.x1 + r;
        *x2 = a.x2 - r;
    } else {
        *x1 = a.x1;
        *x2 = a.x2;
    }
}

// Colour and opacity of the gradient at (x, y) of the area g spans.
void grad_at(const lv_draw_rect_dsc_t& d, const lv_area_t& a, int32_t x, int32_t y, lv_color_t* c, lv_opa_t* o) {
    const lv_grad_dsc_t& g = d.bg_grad;
    // With no direction or no stops, the background colour is used at full opacity; the caller
    // applies bg_opa.
    if(g.dir == LV_GRAD_DIR_NONE || g.stops_count == 0) {
        *c = d.bg_color;
        *o = LV_OPA_COVER;
        return;
    }
    if(g.stops_count == 1) {
        *c = g.stops[0].color;
        *o = g.stops[0].opa;
        return;
    }
    // Only the first two stops are used. The position is scaled to 0..255 across the gradient
    // area: for size 101 and pos 50, frac = 50 × 255 / 100 = 127. Positions before or past the
    // area take the end stops' values.
    int32_t pos = g.dir == LV_GRAD_DIR_HOR ? x - a.x1 : y - a.y1;
    int32_t size = g.dir == LV_GRAD_DIR_HOR ? lv_area_get_width(&a) : lv_area_get_height(&a);
    int32_t frac = size > 1 ? pos * 255 / (size - 1) : 0;
    const lv_gradient_stop_t& s0 = g.stops[0];
    const lv_gradient_stop_t& s1 = g.stops[1];
    if(frac <= s0.frac) {
        *c = s0.color;
        *o = s0.opa;
    } else if(frac >= s1.frac) {
        *c = s1.color;
        *o = s1.opa;
    } else {
        // This branch is reached only when s0.frac < frac < s1.frac, so the divisor is never zero.
        // mix is the weight of the second stop.
        uint8_t mix = (uint8_t)((frac - s0.frac) * 255 / (s1.frac - s0.frac));
        *c = lv_color_mix(s1.color, s0.color, mix);
        *o = lv_mix_u8(s1.opa, s0.opa, mix);
    }
}

// Columns of a horizontal gradient worked out at a time.
constexpr int32_t kGradChunk = 64;

template <bool L8>
void fill_background(const Target& t, const lv_draw_task_t* task, const Rounded& shape) {
    const lv_draw_rect_dsc_t& d = task->dsc.rect;
    const lv_area_t& a = shape.a;
    const lv_area_t& clip = task->clip_area;
    const lv_area_t& ga = task->grad_area;
    const int32_t x1 = LV_MAX(a.x1, clip.x1);
    const int32_t x2 = LV_MIN(a.x2, clip.x2);
    if(d.bg_grad.dir == LV_GRAD_DIR_HOR && d.bg_grad.stops_count >= 2) {
        // The colour changes along the row: each column's once, for all rows.
        Pixel<L8> col_px[kGradChunk];
        lv_opa_t col_opa[kGradChunk];
        for(int32_t cx1 = x1; cx1 <= x2; cx1 += kGradChunk) {
            const int32_t cx2 = LV_MIN(cx1 + kGradChunk - 1, x2);
            for(int32_t x = cx1; x <= cx2; x++) {
                lv_color_t c;
                grad_at(d, ga, x, ga.y1, &c, &col_opa[x - cx1]);
                col_px[x - cx1] = Pixel<L8>(c);
                // Each column's opacity combines the stop opacity with bg_opa; each pixel's
                // coverage then scales it again.
                col_opa[x - cx1] = lv_opa_mul(d.bg_opa, col_opa[x - cx1]);
            }
            for(int32_t y = clip.y1; y <= clip.y2; y++) {
                uint8_t* p = px_at<L8>(t, cx1, y);
                for(int32_t x = cx1; x <= cx2; x++, p += Pixel<L8>::size) {
                    const uint8_t cov = rounded_cov(shape, x, y);
                    if(cov) blend_one<L8>(p, col_px[x - cx1], lv_opa_mul(cov, col_opa[x - cx1]), d.blend_mode);
                }
            }
        }
        return;
    }
    for(int32_t y = clip.y1; y <= clip.y2; y++) {
        // One colour along the row.
        lv_color_t c;
        lv_opa_t o;
        // The sample is taken at the gradient area's left edge, so the colour depends only on the
        // row.
        grad_at(d, ga, ga.x1, y, &c, &o);
        const Pixel<L8> row_px(c);
        const lv_opa_t row_opa = lv_opa_mul(d.bg_opa, o);
        int32_t full1;
        int32_t full2;
        full_span(a, shape.r, y, &full1, &full2);
        for(int32_t x = x1; x <= x2; x++) {
            // Jumps to the end of the run, clipped to x2; the loop's increment then moves past it.
            if(x >= full1 && x <= full2) {
                const int32_t end = LV_MIN(full2, x2);
                blend_run<L8>(t, x, end, y, row_px, row_opa, d.blend_mode);
                x = end;
                continue;
            }
            const uint8_t cov = rounded_cov(shape, x, y);
            // Corner pixels blend with coverage × row opacity; those outside the curve have
            // coverage 0 and are skipped.
            if(cov) blend_one<L8>(px_at<L8>(t, x, y), row_px, lv_opa_mul(cov, row_opa), d.blend_mode);
        }
    }
}

template <bool L8>
void fill_border(const Target& t, const lv_draw_rect_dsc_t& d, const lv_area_t& clip, const Rounded& outer) {
    const lv_area_t& a = outer.a;
    const int32_t r = outer.r;
    const int32_t bw = d.border_width;
    lv_area_t in = a;
    // On a side without a border, the inner shape reaches far enough past the outer edge that its
    // rounded corners fall outside the outer area. The whole side then counts as inside, and no
    // border is drawn there. For example, a.x1 = 0 with r = 4 and bw = 2 gives in.x1 = -7.
    const int32_t far = r + bw + 1; // sides without a border reach past the outer edge
    in.x1 += (d.border_side & LV_BORDER_SIDE_LEFT) ? bw : -far;
    in.x2 -= (d.border_side & LV_BORDER_SIDE_RIGHT) ? bw : -far;
    in.y1 += (d.border_side & LV_BORDER_SIDE_TOP) ? bw : -far;
    in.y2 -= (d.border_side & LV_BORDER_SIDE_BOTTOM) ? bw : -far;
    // When the borders meet, there is no inner area, and every covered pixel belongs to the
    // border.
    const bool has_in = in.x1 <= in.x2 && in.y1 <= in.y2;
    // The inner radius shrinks by the border width, but not below 0; for example, r = 10 and bw =
    // 3 give 7.
    const Rounded inner = make_rounded(in, LV_MAX(r - bw, 0));
    const Pixel<L8> px(d.border_color);
    const int32_t x1 = LV_MAX(a.x1, clip.x1);
    const int32_t x2 = LV_MIN(a.x2, clip.x2);
    for(int32_t y = clip.y1; y <= clip.y2; y++) {
        // Where the inner area covers a pixel fully there is no border.
        const bool in_rows = has_in && y >= in.y1 && y <= in.y2;
        // Starts as an empty span (1..0) for rows outside the inner area.
        int32_t hole1 = 1;
        int32_t hole2 = 0;
        if(in_rows) full_span(in, inner.r, y, &hole1, &hole2);
        int32_t outer1;
        int32_t outer2;
        full_span(a, r, y, &outer1, &outer2);
        for(int32_t x = x1; x <= x2; x++) {
            // Pixels fully covered by the inner shape are skipped in one jump; nothing is drawn
            // there.
            if(x >= hole1 && x <= hole2) {
                x = hole2;
                continue;
            }
            // A run covered by the outer area and untouched by the inner one.
            if(x >= outer1 && x <= outer2 && (!in_rows || x < in.x1 || x > in.x2)) {
                int32_t end = LV_MIN(outer2, x2);
                if(in_rows && x < in.x1) end = LV_MIN(end, in.x1 - 1);
                blend_run<L8>(t, x, end, y, px, d.border_opa, d.blend_mode);
                x = end;
                continue;
            }
            // Per-pixel border coverage is outer × (255 − inner). A pixel fully inside the outer
            // shape and half covered by the inner one gets about half coverage.
            const uint8_t co = rounded_cov(outer, x, y);
            if(co == 0) continue;
            const uint8_t ci = has_in ? rounded_cov(inner, x, y) : 0;
            const uint8_t cov = lv_opa_mul(co, (uint8_t)(255 - ci));
            blend_one<L8>(px_at<L8>(t, x, y), px, lv_opa_mul(d.border_opa, cov), d.blend_mode);
        }
    }
}

template <bool L8>
void draw_fill(const Target& t, const lv_draw_task_t* task) {
    const lv_draw_rect_dsc_t& d = task->dsc.rect;
    const lv_area_t& a = task->area;
    int32_t w = lv_area_get_width(&a);
    int32_t h = lv_area_get_height(&a);
    // The radius is capped at half the shorter side, so an oversized radius gives a pill or
    // circle. For example, with w = 100, h = 40 and radius 1000, r becomes 20. A negative radius
    // counts as square corners.
    int32_t r = LV_MIN(d.radius, LV_MIN(w, h) / 2);
    if(r < 0) r = 0;
    const Rounded shape = make_rounded(a, r);
    // The background is drawn before the border so the border lies on top. Both use the same
    // Rounded shape and corner table.
    if(d.bg_opa >= LV_OPA_MIN) fill_background<L8>(t, task, shape);
    if(d.border_width > 0 && d.border_opa >= LV_OPA_MIN && d.border_side != LV_BORDER_SIDE_NONE) {
        fill_border<L8>(t, d, task->clip_area, shape);
    }
}

template <bool L8>
void draw_glyph(const Target& t, const lv_area_t& clip, int32_t gx, int32_t gy, const uint8_t* a8, uint32_t w,
                uint32_t h, const Pixel<L8>& px, lv_opa_t opa, lv_blend_mode_t mode) {
    // The glyph box is cut by the clip. The bitmap rows are w bytes apart, matching the stride
    // draw_label sets on the scratch buffer. At full opacity each byte is used directly as the
    // pixel's opacity.
    const int32_t x1 = LV_MAX(gx, clip.x1);
    const int32_t x2 = LV_MIN(gx + (int32_t)w - 1, clip.x2);
    const int32_t y1 = LV_MAX(gy, clip.y1);
    const int32_t y2 = LV_MIN(gy + (int32_t)h - 1, clip.y2);
    for(int32_t y = y1; y <= y2; y++) {
        const uint8_t* src = a8 + (uint32_t)(y - gy) * w;
        uint8_t* p = px_at<L8>(t, x1, y);
        for(int32_t x = x1; x <= x2; x++, p += Pixel<L8>::size) {
            const uint8_t v = src[x - gx];
            if(v) blend_one<L8>(p, px, opa == LV_OPA_COVER ? v : lv_opa_mul(opa, v), mode);
        }
    }
}

// The box shown for a character no font has: a one-pixel outline.
template <bool L8>
void draw_placeholder(const Target& t, const lv_area_t& clip, int32_t bx, int32_t by, int32_t w, int32_t h,
                      const Pixel<L8>& px, lv_opa_t opa, lv_blend_mode_t mode) {
    // The top and bottom rows are runs and the sides are single pixels. The bx2 != bx check keeps
    // a one-pixel-wide box from being blended twice.
    const int32_t bx2 = bx + w - 1;
    const int32_t by2 = by + h - 1;
    const int32_t x1 = LV_MAX(bx, clip.x1);
    const int32_t x2 = LV_MIN(bx2, clip.x2);
    for(int32_t y = LV_MAX(by, clip.y1); y <= LV_MIN(by2, clip.y2); y++) {
        if(y == by || y == by2) {
            blend_run<L8>(t, x1, x2, y, px, opa, mode);
            continue;
        }
        if(bx >= clip.x1 && bx <= clip.x2) blend_one<L8>(px_at<L8>(t, bx, y), px, opa, mode);
        if(bx2 != bx && bx2 >= clip.x1 && bx2 <= clip.x2) blend_one<L8>(px_at<L8>(t, bx2, y), px, opa, mode);
    }
}

template <bool L8>
void draw_label(const Target& t, const lv_draw_task_t* task) {
    // Lines are broken to the area's width by lv_text_get_next_line. Lines above the clip are
    // measured but not drawn, and the walk stops at the first line below it. Each glyph's top is
    // found from the line top, the font's baseline, box height and ofs_y.
    const lv_draw_label_dsc_t& d = task->dsc.label;
    const lv_font_t* font = d.font ? d.font : LV_FONT_DEFAULT;
    const lv_area_t& a = task->area;
    const lv_area_t& clip = task->clip_area;
    const Pixel<L8> px(d.color);
    int32_t max_w = lv_area_get_width(&a);
    const char* text = d.text;
    uint32_t len = (uint32_t)lv_strlen(text);
    int32_t y = a.y1 + d.ofs_y;
    uint32_t pos = 0;
    while(pos < len) {
        uint32_t line_len = lv_text_get_next_line(text + pos, len - pos, font, d.letter_space, max_w, nullptr, d.flag);
        // A line of length zero would never advance pos, so the walk stops there.
        if(line_len == 0) break;
        uint32_t visible = line_len;
        while(visible > 0 && (text[pos + visible - 1] == '\n' || text[pos + visible - 1] == '\r')) visible--;
        if(y > clip.y2) break;
        if(y + font->line_height > clip.y1) {
            int32_t line_w = lv_text_get_width(text + pos, visible, font, d.letter_space);
            int32_t x = a.x1 + d.ofs_x;
            if(d.align == LV_TEXT_ALIGN_CENTER) x += (max_w - line_w) / 2;
            else if(d.align == LV_TEXT_ALIGN_RIGHT) x += max_w - line_w;
            uint32_t i = 0;
            while(i < visible) {
                uint32_t letter = lv_text_encoded_next(text + pos, &i);
                uint32_t j = i;
                // The following letter is read through a copy of the index so i is not advanced
                // twice. It is passed for kerning; at the end of the visible text it is 0.
                uint32_t next = i < visible ? lv_text_encoded_next(text + pos, &j) : 0;
                lv_font_glyph_dsc_t g;
                // When no glyph is found, only a placeholder box is drawn, and the pen still
                // advances by adv_w.
                if(!lv_font_get_glyph_dsc(font, &g, letter, next)) {
                    if(g.is_placeholder && g.box_w && g.box_h) {
                        const int32_t gy = y + (font->line_height - font->base_line) - g.box_h - g.ofs_y;
                        draw_placeholder<L8>(t, clip, x + g.ofs_x, gy, g.box_w, g.box_h, px, d.opa, d.blend_mode);
                    }
                    x += g.adv_w + d.letter_space;
                    continue;
                }
                // Glyphs whose box lies wholly left or right of the clip are skipped, but they
                // still advance the pen.
                if(g.box_w && g.box_h && x <= clip.x2 && x + g.box_w + g.ofs_x >= clip.x1) {
                    uint32_t need = (uint32_t)g.box_w * g.box_h;
                    // The scratch bitmap only grows, so later glyphs of equal or smaller size
                    // reuse it without reallocating.
                    if(unit.glyph_buf.data_size < need) {
                        unit.glyph_buf.data = (uint8_t*)lv_realloc(unit.glyph_buf.data, need);
                        unit.glyph_buf.data_size = need;
                    }
                    unit.glyph_buf.header.w = g.box_w;
                    unit.glyph_buf.header.h = g.box_h;
                    unit.glyph_buf.header.stride = g.box_w;
                    unit.glyph_buf.header.cf = LV_COLOR_FORMAT_A8;
                    const uint8_t* a8 = (const uint8_t*)lv_font_get_glyph_bitmap(&g, &unit.glyph_buf);
                    if(a8) {
                        int32_t gx = x + g.ofs_x;
                        int32_t gy = y + (font->line_height - font->base_line) - g.box_h - g.ofs_y;
                        draw_glyph<L8>(t, clip, gx, gy, a8, g.box_w, g.box_h, px, d.opa, d.blend_mode);
                    }
                    lv_font_glyph_release_draw_data(&g);
                }
                x += g.adv_w + d.letter_space;
            }
        }
        y += font->line_height + d.line_space;
        pos += line_len;
    }
}

// Spreads a 1-, 2- or 4-bit value over 0..255: 2-bit 2 becomes 170, 4-bit 0xA becomes 0xAA, and
// any nonzero 1-bit value becomes 0xFF.
inline uint8_t expand_bits(uint32_t v, uint32_t bpp) {
    switch(bpp) {
        case 1: return v ? 0xFF : 0;
        case 2: return (uint8_t)(v * 0x55);
        case 4: return (uint8_t)(v * 0x11);
        default: return (uint8_t)v;
    }
}

// Low bits repeat the top bits, so the largest 5- and 6-bit values map to 255. For example, r5 =
// 31 gives 248 | 7 = 255.
inline lv_color32_t from_565(uint16_t v) {
    uint8_t r5 = (uint8_t)(v >> 11);
    uint8_t g6 = (uint8_t)((v >> 5) & 0x3F);
    uint8_t b5 = (uint8_t)(v & 0x1F);
    lv_color32_t c;
    c.red = (uint8_t)((r5 << 3) | (r5 >> 2));
    c.green = (uint8_t)((g6 << 2) | (g6 >> 4));
    c.blue = (uint8_t)((b5 << 3) | (b5 >> 2));
    c.alpha = 0xFF;
    return c;
}

// The pixel (x, y) of an image buffer as colour and alpha.
lv_color32_t image_px(const lv_draw_buf_t* img, uint32_t x, uint32_t y, lv_color_t alpha_color) {
    // Colour formats return an opaque colour unless they carry alpha. Alpha-only formats return
    // alpha_color with the stored alpha. Unknown formats return alpha 0, which draw_image skips.
    lv_color_format_t cf = (lv_color_format_t)img->header.cf;
    uint32_t stride = img->header.stride;
    const uint8_t* data = img->data;
    lv_color32_t c = {0, 0, 0, 0xFF};
    switch(cf) {
        case LV_COLOR_FORMAT_RGB888: {
            const uint8_t* p = data + y * stride + x * 3;
            c.blue = p[0];
            c.green = p[1];
            c.red = p[2];
            return c;
        }
        case LV_COLOR_FORMAT_ARGB8888:
        case LV_COLOR_FORMAT_XRGB8888: {
            const uint8_t* p = data + y * stride + x * 4;
            c.blue = p[0];
            c.green = p[1];
            c.red = p[2];
            c.alpha = cf == LV_COLOR_FORMAT_ARGB8888 ? p[3] : 0xFF;
            return c;
        }
        case LV_COLOR_FORMAT_RGB565: {
            const uint8_t* p = data + y * stride + x * 2;
            // 565 values are read low byte first.
            return from_565((uint16_t)(p[0] | (p[1] << 8)));
        }
        case LV_COLOR_FORMAT_ARGB8565: {
            const uint8_t* p = data + y * stride + x * 3;
            c = from_565((uint16_t)(p[0] | (p[1] << 8)));
            c.alpha = p[2];
            return c;
        }
        case LV_COLOR_FORMAT_RGB565A8: {
            const uint8_t* p = data + y * stride + x * 2;
            c = from_565((uint16_t)(p[0] | (p[1] << 8)));
            // The alpha plane begins after h rows of colour and has stride / 2 bytes, one per
            // pixel, in each row.
            c.alpha = data[img->header.h * stride + y * (stride / 2) + x];
            return c;
        }
        case LV_COLOR_FORMAT_L8: {
            uint8_t v = data[y * stride + x];
            c.red = c.green = c.blue = v;
            return c;
        }
        case LV_COLOR_FORMAT_I1:
        case LV_COLOR_FORMAT_I2:
        case LV_COLOR_FORMAT_I4:
        case LV_COLOR_FORMAT_I8: {
            uint32_t bpp = lv_color_format_get_bpp(cf);
            uint32_t n = LV_COLOR_INDEXED_PALETTE_SIZE(cf);
            // Indices follow the palette and are packed with the leftmost pixel in the high bits.
            // For example, at 4 bpp, x = 3 is bit 12: byte 1, shift 0, the low nibble.
            const uint8_t* row = data + n * 4 + y * stride;
            uint32_t bit = x * bpp;
            uint32_t idx = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1U << bpp) - 1U);
            const uint8_t* e = data + idx * 4;
            c.blue = e[0];
            c.green = e[1];
            c.red = e[2];
            c.alpha = e[3];
            return c;
        }
        case LV_COLOR_FORMAT_A1:
        case LV_COLOR_FORMAT_A2:
        case LV_COLOR_FORMAT_A4:
        case LV_COLOR_FORMAT_A8: {
            uint32_t bpp = lv_color_format_get_bpp(cf);
            const uint8_t* row = data + y * stride;
            uint32_t bit = x * bpp;
            uint32_t v = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1U << bpp) - 1U);
            c.red = alpha_color.red;
            c.green = alpha_color.green;
            c.blue = alpha_color.blue;
            c.alpha = expand_bits(v, bpp);
            return c;
        }
        default: c.alpha = 0; return c;
    }
}

template <bool L8>
void draw_image(const Target& t, const lv_draw_task_t* task) {
    const lv_draw_image_dsc_t& d = task->dsc.image;
    lv_image_decoder_dsc_t dec;
    // If the decoder cannot open the source, nothing is drawn. Otherwise it is closed after
    // drawing, whether or not it produced pixels.
    if(lv_image_decoder_open(&dec, d.src, nullptr) != LV_RESULT_OK) return;
    const lv_draw_buf_t* img = dec.decoded;
    if(img && img->data) {
        lv_color_format_t cf = (lv_color_format_t)img->header.cf;
        bool alpha_only = LV_COLOR_FORMAT_IS_ALPHA_ONLY(cf);
        int32_t w = (int32_t)img->header.w;
        int32_t h = (int32_t)img->header.h;
        // A tiled image repeats from image_area; otherwise the image starts at the task's
        // top-left, and pixels outside it are left alone.
        const lv_area_t& a = d.tile ? d.image_area : task->area;
        const lv_area_t& clip = task->clip_area;
        for(int32_t y = clip.y1; y <= clip.y2; y++) {
            int32_t sy = y - a.y1;
            // Adding h before the second modulo keeps negative offsets in range. For example, sy =
            // -3 with h = 10 gives 7.
            if(d.tile) sy = ((sy % h) + h) % h;
            if(sy < 0 || sy >= h) continue;
            for(int32_t x = clip.x1; x <= clip.x2; x++) {
                int32_t sx = x - a.x1;
                if(d.tile) sx = ((sx % w) + w) % w;
                if(sx < 0 || sx >= w) continue;
                lv_color32_t px = image_px(img, (uint32_t)sx, (uint32_t)sy, d.recolor);
                if(px.alpha == 0) continue;
                lv_color_t c = lv_color_make(px.red, px.green, px.blue);
                // Alpha-only images already carry the recolour as their colour, so they are not
                // mixed again.
                if(!alpha_only && d.recolor_opa >= LV_OPA_MIN) c = lv_color_mix(d.recolor, c, d.recolor_opa);
                // The pixel's alpha scales the descriptor's opacity.
                blend_one<L8>(px_at<L8>(t, x, y), Pixel<L8>(c), lv_opa_mul(d.opa, px.alpha), d.blend_mode);
            }
        }
    }
    lv_image_decoder_close(&dec);
}

} // namespace

void lv_draw_sw_execute(lv_layer_t* layer) {
    Target t;
    t.data = layer->draw_buf->data;
    t.stride = layer->draw_buf->header.stride;
    // L8 targets get one grey byte per pixel; every other target format is drawn as 3-byte RGB888.
    const bool l8 = layer->draw_buf->header.cf == LV_COLOR_FORMAT_L8;
    for(lv_draw_task_t* task = layer->draw_task_head; task; task = task->next) {
        switch(task->type) {
            case LV_DRAW_TASK_TYPE_FILL: l8 ? draw_fill<true>(t, task) : draw_fill<false>(t, task); break;
            case LV_DRAW_TASK_TYPE_LABEL: l8 ? draw_label<true>(t, task) : draw_label<false>(t, task); break;
            case LV_DRAW_TASK_TYPE_IMAGE: l8 ? draw_image<true>(t, task) : draw_image<false>(t, task); break;
        }
    }
    // Tasks run once in queued order and are freed right after, so the layer is left with an empty
    // list whether this ran on the render thread or the caller's.
    lv_draw_free_tasks(layer);
}
