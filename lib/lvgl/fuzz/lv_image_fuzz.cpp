// Fuzz target: arbitrary bytes as an image descriptor (the 12-byte header,
// then the pixel data), decoded and drawn onto RGB888 and L8 targets. A
// descriptor the decoder refuses must not be drawn; an accepted one must be
// drawn within its data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lvgl.h"
#include "src/lv_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if(!started) {
        lv_image_decoder_core_init();
        started = true;
    }
    if(size < sizeof(lv_image_header_t) + 2) return 0;
    lv_image_dsc_t dsc{};
    std::memcpy(&dsc.header, data, sizeof(lv_image_header_t));
    dsc.header.magic = LV_IMAGE_HEADER_MAGIC;
    // Two bytes place the image; the rest is its data, copied to its exact size.
    int32_t ox = (int8_t)data[12] % 20;
    int32_t oy = (int8_t)data[13] % 20;
    std::vector<uint8_t> pixels(data + 14, data + size);
    dsc.data = pixels.data();
    dsc.data_size = (uint32_t)pixels.size();
    lv_image_header_t header;
    if(lv_image_decoder_get_info(&dsc, &header) != LV_RESULT_OK) return 0;
    for(lv_color_format_t cf : {LV_COLOR_FORMAT_RGB888, LV_COLOR_FORMAT_L8}) {
        uint32_t stride = lv_draw_buf_width_to_stride(16, cf);
        std::vector<uint8_t> frame(stride * 16);
        lv_draw_buf_t buf;
        lv_draw_buf_init(&buf, 16, 16, cf, stride, frame.data(), (uint32_t)frame.size());
        lv_layer_t layer{};
        layer.draw_buf = &buf;
        lv_area_set(&layer.buf_area, 0, 0, 15, 15);
        layer._clip_area = layer.buf_area;
        lv_draw_image_dsc_t d;
        lv_draw_image_dsc_init(&d);
        d.src = &dsc;
        d.opa = data[12];
        d.recolor_opa = data[13];
        d.tile = (data[13] & 1) != 0;
        lv_area_t area = {ox, oy, ox + (int32_t)header.w - 1, oy + (int32_t)header.h - 1};
        d.image_area = area;
        lv_draw_image(&layer, &d, d.tile ? &layer.buf_area : &area);
        lv_draw_sw_execute(&layer);
    }
    return 0;
}
