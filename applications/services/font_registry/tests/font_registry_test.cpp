// The font registry with the toolkit's binary font loader over files on the
// desktop card, the files made by lv_font_conv (tools/fonts).
#include "services/font_registry/font_registry_i.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lvgl_addons/fonts/lumo_fonts.h"
#include "lvgl_addons/fs/lv_storage_fs.h"
#include "storage_fixture.h"
#include "vora/core/record.h"
#include "vora/core/thread.h"

using storage_test::CardFolder;
using storage_test::read_host_file;
using storage_test::run_with_storage;
using storage_test::write_file;
using storage_test::write_host_file;

namespace {

const char* const kFonts = "/ext/apps_assets/shared/fonts/";

// Card fonts of different sizes, so that a size recorded for the wrong
// entry shows.
const char* const kSources[] = {"lumo_regular_5", "lumo_regular_7", "lumo_regular_9", "lumo_bold_10",
                                "lumo_regular_14"};

std::string font_path(int i) {
    return std::string(kFonts) + "f" + std::to_string(i) + ".font";
}

int32_t run_startup_hook(void*) {
    font_registry_startup();
    return 0;
}

// Puts f0.font ... f<count - 1>.font on the card (each a card font) and the
// baked fonts' files too, then runs body with the toolkit started and a
// registry made by the start-up hook.
host::testing::RunResult with_registry(int count, const std::function<void(FontRegistry*, Storage*)>& body,
                                       host::testing::RunOptions options = {}) {
    CardFolder card;
    for(int i = 0; i < count; i++) {
        const std::string font = read_host_file(std::string(CARD_FONT_DIR) + "/" + kSources[i % 5] + ".font");
        write_host_file(card.root() / ("ext/apps_assets/shared/fonts/f" + std::to_string(i) + ".font"), font);
    }
    write_host_file(card.ext() / "apps_assets/shared/fonts/lumo_regular_9.font",
                    read_host_file(std::string(CARD_FONT_DIR) + "/lumo_regular_9.font"));
    return run_with_storage([&](Storage* storage) {
        lv_init();
        lv_storage_driver_init();
        // As at boot: the hook in a thread of its own with the table's stack.
        VoraThread* hook = vora_thread_alloc_ex("Hook thread", 1024, run_startup_hook, nullptr);
        vora_thread_start(hook);
        FontRegistry* registry = static_cast<FontRegistry*>(vora_record_open(RECORD_FONT_REGISTRY));
        vora_thread_join(hook);
        vora_thread_free(hook);
        body(registry, storage);
        vora_record_close(RECORD_FONT_REGISTRY);
    }, options);
}

// The lit pixels of a glyph as (x from the pen, y up from the base line):
// the same for any box drawn around them.
std::vector<std::pair<int, int>> ink(lv_font_glyph_dsc_t& glyph, lv_draw_buf_t* buffer) {
    std::vector<std::pair<int, int>> lit;
    if(glyph.box_w == 0 || glyph.box_h == 0) return lit;
    lv_draw_buf_clear(buffer, nullptr);
    const uint8_t* bitmap = static_cast<const uint8_t*>(lv_font_get_glyph_bitmap(&glyph, buffer));
    EXPECT_NE(bitmap, nullptr);
    if(!bitmap) return lit;
    for(int row = 0; row < glyph.box_h; row++) {
        for(int col = 0; col < glyph.box_w; col++) {
            if(bitmap[row * glyph.box_w + col]) lit.push_back({glyph.ofs_x + col, glyph.ofs_y + glyph.box_h - 1 - row});
        }
    }
    return lit;
}

size_t file_size(Storage* storage, const std::string& path) {
    FileInfo info = {};
    EXPECT_EQ(storage_common_stat(storage, path.c_str(), &info), FSE_OK);
    return static_cast<size_t>(info.size);
}

} // namespace

TEST(FontRegistry, BakedFontsAnswerToTheirPathsWithoutFiles) {
    with_registry(0, [](FontRegistry* registry, Storage*) {
        const struct {
            const char* path;
            const lv_font_t* font;
            int line_height;
        } baked[] = {
            {"/ext/apps_assets/shared/fonts/lumo_regular_5.font", &lv_font_lumo_regular_5, 9},
            {"/ext/apps_assets/shared/fonts/lumo_regular_7.font", &lv_font_lumo_regular_7, 11},
            // Its file is on the card, and stays unread.
            {"/ext/apps_assets/shared/fonts/lumo_regular_9.font", &lv_font_lumo_regular_9, 13},
        };
        for(const auto& b : baked) {
            EXPECT_EQ(font_registry_load_font(registry, b.path), b.font) << b.path;
            EXPECT_EQ(b.font->line_height, b.line_height);
            EXPECT_EQ(b.font->base_line, 2);
            font_registry_unload_font(registry, b.font);
            font_registry_unload_font(registry, b.font);
        }
        EXPECT_EQ(font_registry_loaded_count(registry), 0u);
        // All three carry the same characters, five maps of them.
        for(const auto& b : baked) {
            const auto* dsc = static_cast<const lv_font_fmt_txt_dsc_t*>(b.font->dsc);
            EXPECT_EQ(dsc->cmap_num, 5u);
            EXPECT_EQ(dsc->bpp, 1u);
            for(uint32_t letter : {0x20u, 0x5Fu, 0x61u, 0x7Eu, 0xA0u, 0x401u, 0x410u, 0x44Fu, 0x451u, 0x25B6u, 0xFF0Fu}) {
                lv_font_glyph_dsc_t glyph = {};
                EXPECT_TRUE(lv_font_get_glyph_dsc(b.font, &glyph, letter, 0)) << b.path << " " << letter;
                EXPECT_GT(glyph.adv_w, 0) << b.path << " " << letter;
            }
            lv_font_glyph_dsc_t glyph = {};
            EXPECT_FALSE(lv_font_get_glyph_dsc(b.font, &glyph, 0x60, 0)); // the grave accent is not there
        }
    });
}

TEST(FontRegistry, AMissingFontGivesTheDefaultAndAWarning) {
    const std::string path = std::string(kFonts) + "missing.font";
    auto result = with_registry(0, [&](FontRegistry* registry, Storage*) {
        const lv_font_t* font = font_registry_load_font(registry, path.c_str());
        EXPECT_EQ(font, &lv_font_lumo_regular_5);
        EXPECT_EQ(font_registry_loaded_count(registry), 0u);
        font_registry_unload_font(registry, font);
    });
    EXPECT_NE(result.console.find("[W][FontRegistry] \x1b[0mFont \"" + path + "\" failed to load, using default"),
              std::string::npos)
        << result.console;
}

TEST(FontRegistry, FilesAreSharedCountedAndCached) {
    with_registry(1, [](FontRegistry* registry, Storage* storage) {
        const std::string path = font_path(0);
        const lv_font_t* first = font_registry_load_font(registry, path.c_str());
        ASSERT_NE(first, &lv_font_lumo_regular_5);
        const lv_font_t* second = font_registry_load_font(registry, path.c_str());
        EXPECT_EQ(second, first);
        const FontRegistryLoadedFontValue* entry = font_registry_peek(registry, path.c_str());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->references, 2u);
        EXPECT_EQ(entry->estimated_memory_size, file_size(storage, path));
        font_registry_unload_font(registry, first);
        font_registry_unload_font(registry, second);
        // Unreferenced but kept while fewer than 8 are loaded, and reused.
        entry = font_registry_peek(registry, path.c_str());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->references, 0u);
        EXPECT_EQ(storage_common_remove(storage, path.c_str()), FSE_OK);
        EXPECT_EQ(font_registry_load_font(registry, path.c_str()), first);
        font_registry_unload_font(registry, first);
    });
}

TEST(FontRegistry, EvictsTheLeastRecentlyUsedUnreferencedFontFromEight) {
    with_registry(10, [](FontRegistry* registry, Storage* storage) {
        const lv_font_t* fonts[10] = {};
        for(int i = 0; i < 7; i++) fonts[i] = font_registry_load_font(registry, font_path(i).c_str());
        // Seven loaded: releasing one keeps it.
        font_registry_unload_font(registry, fonts[0]);
        EXPECT_EQ(font_registry_loaded_count(registry), 7u);
        // The eighth load evicts the unreferenced one.
        fonts[7] = font_registry_load_font(registry, font_path(7).c_str());
        EXPECT_EQ(font_registry_loaded_count(registry), 7u);
        EXPECT_EQ(font_registry_peek(registry, font_path(0).c_str()), nullptr);
        // Two released at 7: both stay; the next load evicts the older one.
        font_registry_unload_font(registry, fonts[2]);
        font_registry_unload_font(registry, fonts[1]);
        EXPECT_EQ(font_registry_loaded_count(registry), 7u);
        fonts[8] = font_registry_load_font(registry, font_path(8).c_str());
        EXPECT_EQ(font_registry_peek(registry, font_path(1).c_str()), nullptr);
        ASSERT_NE(font_registry_peek(registry, font_path(2).c_str()), nullptr);
        // Reusing a cached font makes it the most recent.
        EXPECT_EQ(font_registry_load_font(registry, font_path(2).c_str()), fonts[2]);
        font_registry_unload_font(registry, fonts[2]);
        font_registry_unload_font(registry, fonts[3]);
        EXPECT_EQ(font_registry_loaded_count(registry), 7u);
        // The next load evicts the least recently used unreferenced font:
        // font 3, not the reused font 2.
        fonts[9] = font_registry_load_font(registry, font_path(9).c_str());
        EXPECT_EQ(font_registry_peek(registry, font_path(3).c_str()), nullptr);
        ASSERT_NE(font_registry_peek(registry, font_path(2).c_str()), nullptr);
        // With every font referenced nothing goes, even above 7.
        EXPECT_EQ(font_registry_load_font(registry, font_path(2).c_str()), fonts[2]);
        fonts[1] = font_registry_load_font(registry, font_path(1).c_str());
        EXPECT_EQ(font_registry_loaded_count(registry), 8u);
        // With 8 loaded, releasing the last reference of one evicts it.
        font_registry_unload_font(registry, fonts[4]);
        EXPECT_EQ(font_registry_loaded_count(registry), 7u);
        EXPECT_EQ(font_registry_peek(registry, font_path(4).c_str()), nullptr);
        // Every entry kept the size of its own file through the moves of the map.
        for(int i = 0; i < 10; i++) {
            const FontRegistryLoadedFontValue* entry = font_registry_peek(registry, font_path(i).c_str());
            if(entry) {
                EXPECT_EQ(entry->estimated_memory_size, file_size(storage, font_path(i))) << i;
            }
        }
    });
}

// The card files and the compiled-in fonts come from one artwork through two
// converters (lv_font_conv and our own): every glyph must come out the same.
TEST(FontRegistry, CardFontsShowTheCompiledFontsGlyphs) {
    CardFolder card;
    run_with_storage([&](Storage* storage) {
        lv_init();
        lv_storage_driver_init();
        const struct {
            const char* file;
            const lv_font_t* baked;
        } fonts[] = {
            {"lumo_regular_5", &lv_font_lumo_regular_5},
            {"lumo_regular_7", &lv_font_lumo_regular_7},
            {"lumo_regular_9", &lv_font_lumo_regular_9},
        };
        lv_draw_buf_t* file_buf = lv_draw_buf_create(64, 64, LV_COLOR_FORMAT_A8, 0);
        lv_draw_buf_t* baked_buf = lv_draw_buf_create(64, 64, LV_COLOR_FORMAT_A8, 0);
        for(const auto& f : fonts) {
            const std::string path = std::string(CARD_FONT_DIR) + "/" + f.file + ".font";
            ASSERT_TRUE(write_file(storage, "/ext/card.font", read_host_file(path)));
            lv_font_t* loaded = lv_binfont_create("/ext/card.font");
            ASSERT_NE(loaded, nullptr) << f.file;
            int glyphs = 0;
            for(uint32_t letter = 0x20; letter < 0x10000; letter++) {
                lv_font_glyph_dsc_t a = {}, b = {};
                const bool in_file = lv_font_get_glyph_dsc(loaded, &a, letter, 0);
                const bool in_baked = lv_font_get_glyph_dsc(f.baked, &b, letter, 0);
                ASSERT_EQ(in_file, in_baked) << f.file << " U+" << std::hex << letter;
                if(!in_file) continue;
                glyphs++;
                ASSERT_EQ(a.adv_w, b.adv_w) << f.file << " U+" << std::hex << letter;
                ASSERT_EQ(ink(a, file_buf), ink(b, baked_buf)) << f.file << " U+" << std::hex << letter;
            }
            EXPECT_EQ(glyphs, 237) << f.file;
            lv_binfont_destroy(loaded);
        }
        lv_draw_buf_destroy(file_buf);
        lv_draw_buf_destroy(baked_buf);
    });
}

TEST(FontRegistryDeathTest, UnloadingAForeignFontStops) {
    EXPECT_EXIT(with_registry(
                    0,
                    [](FontRegistry* registry, Storage*) {
                        static lv_font_t foreign = lv_font_lumo_regular_7;
                        font_registry_unload_font(registry, &foreign);
                    },
                    host::testing::halting_options()),
                ::testing::ExitedWithCode(2), "Font provided to `unload` is not loaded in this FontRegistry");
}

TEST(FontRegistryDeathTest, UnloadingOnceTooOftenStopsInsteadOfWrapping) {
    EXPECT_EXIT(with_registry(
                    1,
                    [](FontRegistry* registry, Storage*) {
                        const lv_font_t* font = font_registry_load_font(registry, font_path(0).c_str());
                        font_registry_unload_font(registry, font);
                        font_registry_unload_font(registry, font);
                    },
                    host::testing::halting_options()),
                ::testing::ExitedWithCode(2), "vora_check failed");
}
