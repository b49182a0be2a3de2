// The QR code widget: a canvas with a 1-bit indexed buffer of size × size
// pixels (palette entry 0 light, 1 dark), encoded with libqrencode where the
// build has it.
#include "lv_internal.h"

#if defined(LV_USE_QRENCODE) && LV_USE_QRENCODE
#include <qrencode.h>
#endif

namespace {
// Declared before the class table that points at them.
void lv_qrcode_constructor(const lv_obj_class_t*, lv_obj_t* obj);
void lv_qrcode_destructor(const lv_obj_class_t*, lv_obj_t* obj);
} // namespace

// width_def and height_def are 0, so size defaults come from the canvas base class through the
// class-chain lookup in lv_obj_get_style_prop.
const lv_obj_class_t lv_qrcode_class = {
    .base_class = &lv_canvas_class,
    .constructor_cb = lv_qrcode_constructor,
    .destructor_cb = lv_qrcode_destructor,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "qrcode",
    .width_def = 0,
    .height_def = 0,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(lv_qrcode_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

namespace {

// Palette index 0 gets the light color and 1 the dark one, both opaque. Without a buffer nothing
// changes.
void set_palette(lv_obj_t* obj) {
    lv_qrcode_t* qr = (lv_qrcode_t*)obj;
    lv_draw_buf_t* buf = lv_canvas_get_draw_buf(obj);
    if(!buf) return;
    lv_draw_buf_set_palette(buf, 0, lv_color_to_32(qr->light_color, LV_OPA_COVER));
    lv_draw_buf_set_palette(buf, 1, lv_color_to_32(qr->dark_color, LV_OPA_COVER));
    lv_obj_invalidate(obj);
}

void lv_qrcode_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_qrcode_t* qr = (lv_qrcode_t*)obj;
    // Colors are set before lv_qrcode_set_size because it calls set_palette, which reads them.
    qr->dark_color = lv_color_black();
    qr->light_color = lv_color_white();
    lv_qrcode_set_size(obj, LV_DPX(100));
}

void lv_qrcode_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_draw_buf_t* buf = lv_canvas_get_draw_buf(obj);
    // The cached image is dropped before the buffer behind it is destroyed.
    lv_image_cache_drop(lv_canvas_get_image(obj));
    lv_draw_buf_destroy(buf);
}

} // namespace

lv_obj_t* lv_qrcode_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_qrcode_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

// Swaps in a new size by size 1-bit buffer, with sizes below 1 becoming 1. The new buffer is
// installed and the cache entry dropped before the old buffer is destroyed. Old pixels are not
// copied, so lv_qrcode_update has to run again.
void lv_qrcode_set_size(lv_obj_t* obj, int32_t size) {
    lv_qrcode_t* qr = (lv_qrcode_t*)obj;
    if(size < 1) size = 1;
    lv_draw_buf_t* old = lv_canvas_get_draw_buf(obj);
    lv_draw_buf_t* buf = lv_draw_buf_create((uint32_t)size, (uint32_t)size, LV_COLOR_FORMAT_I1, 0);
    qr->size = size;
    lv_canvas_set_draw_buf(obj, buf);
    set_palette(obj);
    lv_image_cache_drop(lv_canvas_get_image(obj));
    lv_draw_buf_destroy(old);
}

void lv_qrcode_set_dark_color(lv_obj_t* obj, lv_color_t color) {
    ((lv_qrcode_t*)obj)->dark_color = color;
    set_palette(obj);
}

void lv_qrcode_set_light_color(lv_obj_t* obj, lv_color_t color) {
    ((lv_qrcode_t*)obj)->light_color = color;
    set_palette(obj);
}

// Encodes data at error-correction level L, letting libqrencode pick the version. Each module is
// scaled to a whole number of pixels and the code is centred. Example: size 100 and 21 modules
// give scale 4, 84 drawn pixels and a margin of 8. Empty data, no buffer, an encode failure or a
// code wider than size return LV_RESULT_INVALID.
lv_result_t lv_qrcode_update(lv_obj_t* obj, const void* data, uint32_t data_len) {
    lv_qrcode_t* qr = (lv_qrcode_t*)obj;
    lv_draw_buf_t* buf = lv_canvas_get_draw_buf(obj);
    if(!buf || data_len == 0) return LV_RESULT_INVALID;
#if defined(LV_USE_QRENCODE) && LV_USE_QRENCODE
    QRcode* code = QRcode_encodeData((int)data_len, (const unsigned char*)data, 0, QR_ECLEVEL_L);
    if(!code) {
        LV_LOG_WARN("the data cannot be encoded as a QR code");
        return LV_RESULT_INVALID;
    }
    int32_t modules = code->width;
    int32_t scale = qr->size / modules;
    if(scale < 1) {
        QRcode_free(code);
        LV_LOG_WARN("a QR code of %d modules does not fit in %d pixels", (int)modules, (int)qr->size);
        return LV_RESULT_INVALID;
    }
    int32_t margin = (qr->size - modules * scale) / 2;
    uint8_t* rows = (uint8_t*)lv_draw_buf_goto_xy(buf, 0, 0);
    // Zeroing paints every pixel light before dark modules are set.
    lv_memzero(rows, buf->header.stride * buf->header.h);
    for(int32_t y = 0; y < qr->size; y++) {
        int32_t my = (y - margin) / scale;
        // y < margin is tested separately because the division truncates toward zero: y 5 with
        // margin 8 gives module 0.
        if(y < margin || my >= modules) continue;
        for(int32_t x = 0; x < qr->size; x++) {
            int32_t mx = (x - margin) / scale;
            if(x < margin || mx >= modules) continue;
            // The low bit of each libqrencode byte marks a dark module. Pixels pack MSB first, so
            // x 10 sets bit 0x20 of byte 1 in its row.
            if(code->data[my * modules + mx] & 1) rows[y * buf->header.stride + x / 8] |= (uint8_t)(0x80 >> (x % 8));
        }
    }
    QRcode_free(code);
    // The cache entry is dropped so the next draw reads the new pixels.
    lv_image_cache_drop(lv_canvas_get_image(obj));
    lv_obj_invalidate(obj);
    return LV_RESULT_OK;
#else
    LV_UNUSED(qr);
    LV_UNUSED(data);
    LV_LOG_WARN("this build has no QR encoder");
    return LV_RESULT_INVALID;
#endif
}
