// Fuzz target: arbitrary bytes as a binary font file. A malformed file must
// give NULL; an accepted one must answer every glyph and bitmap within its
// own memory.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lvgl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size); // exact size: any overrun is caught
    lv_font_t* font = lv_binfont_create_from_buffer(copy.data(), (uint32_t)copy.size());
    if(!font) return 0;
    std::vector<uint8_t> a8;
    for(uint32_t letter = 0; letter < 0x300; letter++) {
        lv_font_glyph_dsc_t g;
        if(!lv_font_get_glyph_dsc(font, &g, letter, letter + 1)) continue;
        a8.assign((size_t)g.box_w * g.box_h + 1, 0);
        lv_draw_buf_t buf{};
        buf.data = a8.data();
        buf.data_size = (uint32_t)a8.size() - 1;
        lv_font_get_glyph_bitmap(&g, &buf);
    }
    lv_point_t p;
    lv_text_get_size(&p, "The quick brown fox\njumps", font, 1, 1, 40, LV_TEXT_FLAG_NONE);
    lv_binfont_destroy(font);
    return 0;
}
