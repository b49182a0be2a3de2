// Binary fonts from lv_font_conv: every glyph bitmap the loader gives equals
// the one lv_font_conv dumps for the same character, at each bit depth and
// with each compression; text sizes; malformed files fail cleanly.
#include <cjson/cJSON.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lv_test_support.h"

namespace {

// Reads the whole file as raw bytes; a path that cannot be opened gives an empty string rather
// than an error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Compares every glyph of the dump with the loader's A8 bitmap.
void expect_same_as_dump(const std::string& name, int bpp) {
    // The dump directory sits beside the .font file and holds font_info.json plus one PNG per
    // inked glyph, named by its code point in lowercase hex.
    std::string dir = lvtest::font_dir() + "/" + name + "_dump";
    lv_font_t* font = lv_binfont_create((lvtest::font_dir() + "/" + name + ".font").c_str());
    ASSERT_NE(font, nullptr) << name;
    std::string json = read_file(dir + "/font_info.json");
    cJSON* info = cJSON_Parse(json.c_str());
    ASSERT_NE(info, nullptr);
    int checked = 0;
    cJSON* glyph;
    // Each glyph entry's bbox is checked field by field against the loader's descriptor: width and
    // height against box_w and box_h, x and y against ofs_x and ofs_y. An ASSERT here returns from
    // the helper, so the first glyph the loader lacks ends the check for that font.
    cJSON_ArrayForEach(glyph, cJSON_GetObjectItem(info, "glyphs")) {
        uint32_t code = (uint32_t)cJSON_GetObjectItem(glyph, "code")->valueint;
        cJSON* bbox = cJSON_GetObjectItem(glyph, "bbox");
        int bx = cJSON_GetObjectItem(bbox, "x")->valueint;
        int by = cJSON_GetObjectItem(bbox, "y")->valueint;
        int bw = cJSON_GetObjectItem(bbox, "width")->valueint;
        int bh = cJSON_GetObjectItem(bbox, "height")->valueint;
        lv_font_glyph_dsc_t g;
        ASSERT_TRUE(lv_font_get_glyph_dsc(font, &g, code, 0)) << name << " U+" << std::hex << code;
        EXPECT_EQ(g.box_w, bw) << code;
        EXPECT_EQ(g.box_h, bh) << code;
        EXPECT_EQ(g.ofs_x, bx) << code;
        EXPECT_EQ(g.ofs_y, by) << code;
        // The format enum is compared with the bit depth itself, so the 4 bpp fonts must report a
        // format whose value is 4.
        EXPECT_EQ(g.format, (lv_font_glyph_format_t)bpp);
        // A glyph with an empty box has no PNG to compare, so it is not counted in checked.
        if(bw == 0 || bh == 0) continue;
        char png[64];
        // Builds the PNG name from the code point, e.g. 0x41 gives "/41.png"; 64 bytes holds any
        // 32-bit code in hex.
        std::snprintf(png, sizeof(png), "/%x.png", code);
        int w;
        int h;
        int ch;
        std::vector<uint8_t> px;
        ASSERT_TRUE(lvtest::read_png(dir + png, &w, &h, &ch, &px)) << png;
        // The loader is asked for A8: one byte per pixel, bw * bh bytes with no row padding, so
        // row y starts at y * bw.
        std::vector<uint8_t> a8((size_t)bw * bh);
        lv_draw_buf_t buf{};
        buf.data = a8.data();
        buf.data_size = (uint32_t)a8.size();
        // The returned pointer must be the buffer passed in, which shows the glyph was decoded
        // into a8 and not somewhere else.
        ASSERT_EQ(lv_font_get_glyph_bitmap(&g, &buf), a8.data());
        // The dump draws the glyph dark on white (its marker pixels mean no
        // ink) in a frame that grows with the glyph: the glyph's rows are
        // looked for in it, and must all match.
        auto matches_at = [&](int top) {
            for(int y = 0; y < bh; y++) {
                for(int x = 0; x < bw; x++) {
                    // Pixel (x, top + y) of the PNG, ch bytes per pixel; the glyph's columns are
                    // always taken from x = 0.
                    const uint8_t* p = &px[(size_t)((top + y) * w + x) * ch];
                    bool marker = ch >= 3 && p[0] == 255 && p[1] == 127 && p[2] == 184;
                    // Ink is the inverse of the first channel: a black pixel gives 255 and a white
                    // one gives 0.
                    uint8_t want = marker ? 0 : (uint8_t)(255 - p[0]);
                    if(a8[(size_t)y * bw + x] != want) return false;
                }
            }
            return true;
        };
        bool found = false;
        // Tries each vertical offset at which the whole glyph fits and stops at the first match,
        // e.g. h = 20 and bh = 8 tries tops 0 to 12.
        for(int top = 0; top + bh <= h && !found; top++) found = matches_at(top);
        EXPECT_TRUE(found) << name << " U+" << std::hex << code;
        checked++;
    }
    // More than 90 inked glyphs must be compared, so a dump that is nearly empty cannot pass.
    EXPECT_GT(checked, 90) << name;
    cJSON_Delete(info);
    lv_binfont_destroy(font);
}

TEST(LvBinfont, GlyphBitmapsEqualTheDumpAtEveryBitDepthAndCompression) {
    lvtest::run([] {
        // Every bit depth is covered, and the three 12 px 4 bpp files differ only in how their
        // bitmaps are compressed, so each decompression path must give the same pixels.
        expect_same_as_dump("dejavu_8_1bpp", 1);
        expect_same_as_dump("dejavu_10_2bpp", 2);
        expect_same_as_dump("dejavu_12_4bpp", 4);
        expect_same_as_dump("dejavu_12_4bpp_plain", 4);
        expect_same_as_dump("dejavu_12_4bpp_noprefilter", 4);
        expect_same_as_dump("dejavu_14_8bpp", 8);
    });
}

TEST(LvBinfont, MetricsKerningAndTextSize) {
    lvtest::run([] {
        lv_font_t* font = lv_binfont_create((lvtest::font_dir() + "/dejavu_12_4bpp.font").c_str());
        ASSERT_NE(font, nullptr);
        // Loose bounds first, so a badly broken loader fails with a clear message before the exact
        // values below are checked.
        EXPECT_GT(font->line_height, 10);
        EXPECT_GT(font->base_line, 0);
        // Line metrics as lv_font_conv writes them for compiled fonts.
        EXPECT_EQ(font->line_height, 14);
        EXPECT_EQ(font->base_line, 3);
        EXPECT_EQ(lv_font_get_glyph_width(font, 'A', 0), 8); // 8.21 px rounded
        lv_point_t size;
        // With LV_COORD_MAX as the width nothing wraps: one line high, and as wide as
        // lv_text_get_width measures.
        lv_text_get_size(&size, "Hello", font, 0, 0, LV_COORD_MAX, LV_TEXT_FLAG_EXPAND);
        EXPECT_EQ(size.y, font->line_height);
        EXPECT_EQ(size.x, lv_text_get_width("Hello", 5, font, 0));
        // Letter space 1, line space 2 and a width of 40 wrap the three words onto three lines: 3
        // line heights plus 2 gaps of 2.
        lv_text_get_size(&size, "one two three", font, 1, 2, 40, LV_TEXT_FLAG_NONE);
        EXPECT_EQ(size.y, 3 * font->line_height + 2 * 2);
        EXPECT_LE(size.x, 40);
        // An empty string still measures one line high and zero wide.
        lv_text_get_size(&size, "", font, 0, 0, 40, LV_TEXT_FLAG_NONE);
        EXPECT_EQ(size.y, font->line_height);
        EXPECT_EQ(size.x, 0);
        // A trailing newline opens a second, empty line: 2 line heights plus one gap of 3.
        lv_text_get_size(&size, "a\n", font, 0, 3, 40, LV_TEXT_FLAG_NONE);
        EXPECT_EQ(size.y, 2 * font->line_height + 3);
        lv_binfont_destroy(font);
    });
}

TEST(LvBinfont, MissingTruncatedAndCorruptFilesGiveNull) {
    lvtest::run([] {
        EXPECT_EQ(lv_binfont_create("/nonexistent/x.font"), nullptr);
        std::string data = read_file(lvtest::font_dir() + "/dejavu_12_4bpp.font");
        ASSERT_GT(data.size(), 200u);
        // Each prefix, from empty up to one byte short of the whole file, must be refused; destroy
        // is called with whatever comes back, including NULL.
        for(size_t cut : {size_t{0}, size_t{10}, size_t{48}, data.size() / 2, data.size() - 1}) {
            std::string part = data.substr(0, cut);
            lv_font_t* f = lv_binfont_create_from_buffer(part.data(), (uint32_t)part.size());
            EXPECT_EQ(f, nullptr) << cut;
            lv_binfont_destroy(f);
        }
        std::string bad = data;
        // 5 is not one of the depths 1, 2, 4 or 8 covered above, so loading must fail.
        bad[37] = 5; // bits per pixel
        EXPECT_EQ(lv_binfont_create_from_buffer(bad.data(), (uint32_t)bad.size()), nullptr);
        // The untouched buffer loads, which shows that the failures above come from the cuts and
        // the changed byte.
        lv_font_t* ok = lv_binfont_create_from_buffer(data.data(), (uint32_t)data.size());
        EXPECT_NE(ok, nullptr);
        lv_binfont_destroy(ok);
    });
}

TEST(LvBinfont, AFileLargerThanAFontIsRefusedBeforeItIsRead) {
    lvtest::run([] {
        const std::string data = read_file(lvtest::font_dir() + "/dejavu_12_4bpp.font");
        // The font must be under the limit, or the padded cases below would not test the limit
        // alone.
        ASSERT_LT(data.size(), LV_BINFONT_FILE_SIZE_MAX);
        // The font, then zeros (no further table) up to the size given.
        const struct {
            size_t size;
            bool loads;
        } cases[] = {{LV_BINFONT_FILE_SIZE_MAX, true}, {LV_BINFONT_FILE_SIZE_MAX + 1, false}, {3u << 20, false}};
        for(const auto& c : cases) {
            std::string padded = data;
            padded.resize(c.size, '\0');
            // The process id in the name keeps test runs in parallel from sharing one file.
            const std::string path = "/tmp/lvgl_font_test_" + std::to_string(getpid()) + ".font";
            // The temporary stream is flushed and closed at the end of this statement, before the
            // loader opens the path.
            std::ofstream(path, std::ios::binary) << padded;
            lv_font_t* font = lv_binfont_create(path.c_str());
            EXPECT_EQ(font != nullptr, c.loads) << c.size;
            lv_binfont_destroy(font);
            std::remove(path.c_str());
        }
    });
}

} // namespace
