// The image widget and the canvas.
#include "lv_internal.h"

namespace {

void lv_image_destructor(const lv_obj_class_t*, lv_obj_t* obj);
void lv_image_event(const lv_obj_class_t*, lv_event_t* e);
void lv_canvas_destructor(const lv_obj_class_t*, lv_obj_t* obj);

} // namespace

const lv_obj_class_t lv_image_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = nullptr,
    .destructor_cb = lv_image_destructor,
    .event_cb = lv_image_event,
    .user_data = nullptr,
    .name = "image",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(lv_image_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

const lv_obj_class_t lv_canvas_class = {
    .base_class = &lv_image_class,
    .constructor_cb = nullptr,
    .destructor_cb = lv_canvas_destructor,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "canvas",
    .width_def = 0,
    .height_def = 0,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(lv_canvas_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

namespace {

// Only file sources were copied by lv_image_set_src, so only they are freed here; a descriptor
// pointer belongs to the caller. Setting src to null makes a second call harmless.
void free_src(lv_image_t* img) {
    if(img->src && img->src_type == LV_IMAGE_SRC_FILE) lv_free((void*)img->src);
    img->src = nullptr;
}

// Releases the path copy, if any; a descriptor passed as source is left to its owner.
void lv_image_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    free_src((lv_image_t*)obj);
}

// Where the image lies in the content area.
void image_area(lv_obj_t* obj, lv_area_t* area) {
    lv_image_t* img = (lv_image_t*)obj;
    lv_area_t content;
    lv_obj_get_content_coords(obj, &content);
    int32_t cw = lv_area_get_width(&content);
    int32_t ch = lv_area_get_height(&content);
    int32_t x = 0;
    int32_t y = 0;
    // Top-left and any value not listed leave x and y at 0. Example: content 100×50, image 40×20,
    // CENTER gives x = 30, y = 15. An image larger than the content gives negative values, so it
    // overhangs the content's left or top edge.
    switch(img->align) {
        case LV_IMAGE_ALIGN_TOP_MID: x = (cw - img->w) / 2; break;
        case LV_IMAGE_ALIGN_TOP_RIGHT: x = cw - img->w; break;
        case LV_IMAGE_ALIGN_BOTTOM_LEFT: y = ch - img->h; break;
        case LV_IMAGE_ALIGN_BOTTOM_MID:
            x = (cw - img->w) / 2;
            y = ch - img->h;
            break;
        case LV_IMAGE_ALIGN_BOTTOM_RIGHT:
            x = cw - img->w;
            y = ch - img->h;
            break;
        case LV_IMAGE_ALIGN_LEFT_MID: y = (ch - img->h) / 2; break;
        case LV_IMAGE_ALIGN_RIGHT_MID:
            x = cw - img->w;
            y = (ch - img->h) / 2;
            break;
        case LV_IMAGE_ALIGN_CENTER:
            x = (cw - img->w) / 2;
            y = (ch - img->h) / 2;
            break;
        default: break;
    }
    // The offset is added after alignment, so it shifts the image from its aligned place; with
    // offset.x 5 in the example above, x1 = content.x1 + 35 and x2 = x1 + 39, since x2 and y2 are
    // inclusive.
    area->x1 = content.x1 + x + img->offset.x;
    area->y1 = content.y1 + y + img->offset.y;
    area->x2 = area->x1 + img->w - 1;
    area->y2 = area->y1 + img->h - 1;
}

void lv_image_event(const lv_obj_class_t*, lv_event_t* e) {
    // The base class handles the event first; when it does not return LV_RESULT_OK nothing more is
    // done here.
    if(lv_obj_event_base(&lv_image_class, e) != LV_RESULT_OK) return;
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    lv_image_t* img = (lv_image_t*)obj;
    switch(lv_event_get_code(e)) {
        case LV_EVENT_GET_SELF_SIZE: {
            lv_point_t* p = lv_event_get_self_size_info(e);
            // The self size is the larger of what was already reported and the source size, so a
            // widget sized to its content grows to fit the image.
            p->x = LV_MAX(p->x, img->w);
            p->y = LV_MAX(p->y, img->h);
            break;
        }
        case LV_EVENT_DRAW_MAIN: {
            // Nothing is drawn without a source or with an empty size, as after
            // lv_image_set_src(obj, NULL), which sets w and h to 0.
            if(!img->src || img->w <= 0 || img->h <= 0) break;
            lv_layer_t* layer = lv_event_get_layer(e);
            lv_draw_image_dsc_t dsc;
            lv_draw_image_dsc_init(&dsc);
            lv_obj_init_draw_image_dsc(obj, LV_PART_MAIN, &dsc);
            dsc.src = img->src;
            lv_area_t area;
            // The layer's clip is narrowed to the content area for this draw and restored on each
            // path that changed it; when the two don't overlap the clip is left as it was and
            // nothing is drawn.
            lv_area_t clip_orig = layer->_clip_area;
            lv_area_t content;
            lv_obj_get_content_coords(obj, &content);
            lv_area_t clip;
            if(!lv_area_intersect(&clip, &clip_orig, &content)) break;
            layer->_clip_area = clip;
            if(img->align == LV_IMAGE_ALIGN_TILE) {
                // Tiles are counted from the content corner moved by the offset.
                dsc.tile = 1;
                // Drawing over the whole content area with tile set repeats the image; image_area
                // only gives where the first tile lies.
                dsc.image_area = content;
                lv_area_move(&dsc.image_area, img->offset.x, img->offset.y);
                lv_draw_image(layer, &dsc, &content);
                layer->_clip_area = clip_orig;
                break;
            }
            // Other alignments draw a single copy at the place image_area works out, clipped to
            // the content.
            image_area(obj, &area);
            dsc.image_area = area;
            lv_draw_image(layer, &dsc, &area);
            layer->_clip_area = clip_orig;
            break;
        }
        default: break;
    }
}

void lv_canvas_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    // Drops any cached decoded image keyed by this canvas's descriptor address;
    // lv_image_cache_drop keeps entries that are still in use.
    lv_image_cache_drop(&canvas->dsc);
}

} // namespace

lv_obj_t* lv_image_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_image_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_image_set_src(lv_obj_t* obj, const void* src) {
    lv_image_t* img = (lv_image_t*)obj;
    // Invalidated before and after the change so both the old and the new image area are redrawn,
    // since the size may differ.
    lv_obj_invalidate(obj);
    if(src == nullptr) {
        free_src(img);
        img->w = 0;
        img->h = 0;
        lv_obj_refresh_self_size(obj);
        return;
    }
    lv_image_src_t type = lv_image_src_get_type(src);
    lv_image_header_t header;
    // When the source can't be read, the widget keeps its previous source and size and only a
    // warning is logged. Symbols and unrecognised first bytes fail here too, as
    // lv_image_decoder_get_info rejects them.
    if(lv_image_decoder_get_info(src, &header) != LV_RESULT_OK) {
        LV_LOG_WARN("failed to get image info: %s",
                    type == LV_IMAGE_SRC_FILE ? (const char*)src : (type == LV_IMAGE_SRC_VARIABLE ? "variable" : "?"));
        return;
    }
    // Paths are duplicated so the caller's string need not outlive the widget; the copy is made
    // before free_src, so passing the widget's own current path from lv_image_get_src still works.
    // Descriptors are kept by pointer and must stay valid while set.
    const void* new_src = type == LV_IMAGE_SRC_FILE ? lv_strdup((const char*)src) : src;
    // The old path copy, if any, is released here; new_src already holds its own copy, and
    // free_src leaves descriptors alone.
    if(img->src != src) free_src(img);
    else if(type == LV_IMAGE_SRC_FILE) free_src(img);
    img->src = new_src;
    img->src_type = type;
    // w and h come from the source header, not the widget's size; they drive the self size,
    // alignment and drawing.
    img->w = (int32_t)header.w;
    img->h = (int32_t)header.h;
    img->cf = header.cf;
    lv_obj_refresh_self_size(obj);
    lv_obj_invalidate(obj);
}

const void* lv_image_get_src(lv_obj_t* obj) {
    return ((lv_image_t*)obj)->src;
}
void lv_image_set_offset_x(lv_obj_t* obj, int32_t x) {
    ((lv_image_t*)obj)->offset.x = x;
    // Offsets and alignment take effect at the next draw; the self size does not change, so only a
    // redraw is requested.
    lv_obj_invalidate(obj);
}
void lv_image_set_offset_y(lv_obj_t* obj, int32_t y) {
    ((lv_image_t*)obj)->offset.y = y;
    lv_obj_invalidate(obj);
}
void lv_image_set_inner_align(lv_obj_t* obj, lv_image_align_t align) {
    ((lv_image_t*)obj)->align = align;
    lv_obj_invalidate(obj);
}
lv_image_align_t lv_image_get_inner_align(lv_obj_t* obj) {
    return (lv_image_align_t)((lv_image_t*)obj)->align;
}
int32_t lv_image_get_src_width(lv_obj_t* obj) {
    return ((lv_image_t*)obj)->w;
}
int32_t lv_image_get_src_height(lv_obj_t* obj) {
    return ((lv_image_t*)obj)->h;
}

/* ---- Canvas ---- */
lv_obj_t* lv_canvas_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_canvas_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_canvas_set_draw_buf(lv_obj_t* obj, lv_draw_buf_t* draw_buf) {
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    // The canvas keeps only a pointer; its destructor does not free draw_buf, so the buffer must
    // outlive the canvas or be replaced first.
    canvas->draw_buf = draw_buf;
    lv_draw_buf_to_image(draw_buf, &canvas->dsc);
    // Clearing the allocated flag means the image cache, which only accepts buffers flagged as
    // allocated, never takes ownership of pixels decoded from this descriptor.
    canvas->dsc.header.flags &= ~LV_IMAGE_FLAGS_ALLOCATED;
    // The descriptor's address becomes the image source, so it is recognised as a variable source
    // and its header gives the widget's size.
    lv_image_set_src(obj, &canvas->dsc);
    // The descriptor's address stays the same from buffer to buffer, so any decoded image cached
    // under it is dropped to keep old pixels from being drawn.
    lv_image_cache_drop(&canvas->dsc);
}

void lv_canvas_set_buffer(lv_obj_t* obj, void* buf, int32_t w, int32_t h, lv_color_format_t cf) {
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    uint32_t stride = lv_draw_buf_width_to_stride((uint32_t)w, cf);
    // The size counts the pixel rows plus 4 bytes per palette entry for indexed formats, and for
    // RGB565A8 an alpha plane of half the stride per row: stride 200 and h 10 give 2000 + 1000 =
    // 3000 bytes. buf must hold at least that many.
    uint32_t size = stride * (uint32_t)h + (uint32_t)LV_COLOR_INDEXED_PALETTE_SIZE(cf) * 4U;
    if(cf == LV_COLOR_FORMAT_RGB565A8) size += (stride / 2) * (uint32_t)h;
    // static_buf lives inside the canvas object, so it goes away with the canvas; the pixel memory
    // buf stays the caller's.
    lv_draw_buf_init(&canvas->static_buf, (uint32_t)w, (uint32_t)h, cf, stride, buf, size);
    lv_canvas_set_draw_buf(obj, &canvas->static_buf);
}

namespace {
// One pixel of a format that stores colours (not palette indices) at `p`.
void canvas_put_direct(uint8_t* p, lv_color_format_t cf, lv_color_t color, lv_opa_t opa) {
    // Bytes are stored blue first. For RGB565 the channels are cut to 5, 6 and 5 bits and stored
    // low byte first: pure red (255, 0, 0) gives 0xF800, written as 0x00 then 0xF8. Formats not
    // listed are left untouched.
    switch(cf) {
        case LV_COLOR_FORMAT_RGB888:
            p[0] = color.blue;
            p[1] = color.green;
            p[2] = color.red;
            break;
        case LV_COLOR_FORMAT_ARGB8888:
        case LV_COLOR_FORMAT_XRGB8888:
            p[0] = color.blue;
            p[1] = color.green;
            p[2] = color.red;
            p[3] = opa;
            break;
        case LV_COLOR_FORMAT_RGB565: {
            uint16_t v = (uint16_t)(((color.red >> 3) << 11) | ((color.green >> 2) << 5) | (color.blue >> 3));
            p[0] = (uint8_t)v;
            p[1] = (uint8_t)(v >> 8);
            break;
        }
        // L8 keeps only the luminance of the colour, A8 only the opacity.
        case LV_COLOR_FORMAT_L8: *p = lv_color_luminance(color); break;
        case LV_COLOR_FORMAT_A8: *p = opa; break;
        default: break;
    }
}
} // namespace

void lv_canvas_set_px(lv_obj_t* obj, int32_t x, int32_t y, lv_color_t color, lv_opa_t opa) {
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    lv_draw_buf_t* buf = canvas->draw_buf;
    // Coordinates outside the buffer, or a canvas without a buffer, make the call do nothing.
    if(!buf || x < 0 || y < 0 || x >= (int32_t)buf->header.w || y >= (int32_t)buf->header.h) return;
    lv_color_format_t cf = (lv_color_format_t)buf->header.cf;
    uint8_t* p = (uint8_t*)lv_draw_buf_goto_xy(buf, (uint32_t)x, (uint32_t)y);
    if(LV_COLOR_FORMAT_IS_INDEXED(cf)) {
        // The index is taken from the blue channel.
        uint32_t bpp = lv_color_format_get_bpp(cf);
        // Indexed pixels are packed from the high bits of a byte down: with 2 bits per pixel and x
        // = 5, bit = 10 % 8 = 2, shift = 8 - 2 - 2 = 4 and mask = 0x30, so bits 5 and 4 are
        // replaced.
        uint32_t bit = ((uint32_t)x * bpp) % 8;
        uint32_t shift = 8 - bpp - bit;
        uint32_t mask = ((1U << bpp) - 1U) << shift;
        *p = (uint8_t)((*p & ~mask) | ((color.blue << shift) & mask));
    } else {
        canvas_put_direct(p, cf, color, opa);
    }
    // Only the changed pixel is invalidated, moved from buffer coordinates to screen coordinates
    // by the content area's top-left corner.
    lv_area_t a = {x, y, x, y};
    lv_area_t content;
    lv_obj_get_content_coords(obj, &content);
    lv_area_move(&a, content.x1, content.y1);
    lv_obj_invalidate_area(obj, &a);
}

lv_color32_t lv_canvas_get_px(lv_obj_t* obj, int32_t x, int32_t y) {
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    // Coordinates outside the buffer, a missing buffer and formats not listed below give all zero;
    // A8 fills in only alpha.
    lv_color32_t c = {0, 0, 0, 0};
    lv_draw_buf_t* buf = canvas->draw_buf;
    if(!buf || x < 0 || y < 0 || x >= (int32_t)buf->header.w || y >= (int32_t)buf->header.h) return c;
    const uint8_t* p = (const uint8_t*)lv_draw_buf_goto_xy(buf, (uint32_t)x, (uint32_t)y);
    switch(buf->header.cf) {
        case LV_COLOR_FORMAT_RGB888: c = {p[0], p[1], p[2], 0xFF}; break;
        case LV_COLOR_FORMAT_ARGB8888: c = {p[0], p[1], p[2], p[3]}; break;
        case LV_COLOR_FORMAT_XRGB8888: c = {p[0], p[1], p[2], 0xFF}; break;
        case LV_COLOR_FORMAT_L8: c = {p[0], p[0], p[0], 0xFF}; break;
        case LV_COLOR_FORMAT_A8: c.alpha = p[0]; break;
        default: break;
    }
    return c;
}

void lv_canvas_set_palette(lv_obj_t* obj, uint8_t index, lv_color32_t color) {
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    // Without a buffer there is no palette and the call does nothing; the whole object is redrawn
    // since any pixel may use the index.
    if(!canvas->draw_buf) return;
    lv_draw_buf_set_palette(canvas->draw_buf, index, color);
    lv_obj_invalidate(obj);
}
lv_draw_buf_t* lv_canvas_get_draw_buf(lv_obj_t* obj) {
    return ((lv_canvas_t*)obj)->draw_buf;
}
lv_image_dsc_t* lv_canvas_get_image(lv_obj_t* obj) {
    return &((lv_canvas_t*)obj)->dsc;
}
const void* lv_canvas_get_buf(lv_obj_t* obj) {
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    return canvas->draw_buf ? canvas->draw_buf->data : nullptr;
}

void lv_canvas_fill_bg(lv_obj_t* obj, lv_color_t color, lv_opa_t opa) {
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    lv_draw_buf_t* buf = canvas->draw_buf;
    if(!buf) return;
    lv_color_format_t cf = (lv_color_format_t)buf->header.cf;
    if(LV_COLOR_FORMAT_IS_INDEXED(cf)) {
        // Index 0 everywhere; its palette entry gets the colour.
        lv_memzero(lv_draw_buf_goto_xy(buf, 0, 0), buf->header.stride * buf->header.h);
        lv_draw_buf_set_palette(buf, 0, lv_color_to_32(color, opa));
    } else {
        // Direct formats are filled pixel by pixel with the same conversion as lv_canvas_set_px,
        // so formats canvas_put_direct skips stay unchanged.
        for(uint32_t y = 0; y < buf->header.h; y++) {
            for(uint32_t x = 0; x < buf->header.w; x++) {
                canvas_put_direct((uint8_t*)lv_draw_buf_goto_xy(buf, x, y), cf, color, opa);
            }
        }
    }
    lv_obj_invalidate(obj);
}
