// The animation player: a canvas driven by a toolkit timer at the file's
// frame rate, looping "default", with the frame callback.
#include <gtest/gtest.h>

#include <vector>

#include "services/gui/modules/anim_player.h"
#include "services/gui/modules/anim_title_card.h"
#include "gallery.h"
#include "gui_harness.h"
#include "services/gui/modules/image.h"

namespace {

using gui_test::root;
using gui_test::run_with_gui;

constexpr const char* kFour = "/ext/four.anim"; // 4 frames at 10 fps

struct Seen {
    std::vector<size_t> indices;
    std::vector<uint32_t> flags;
};

void on_frame(AnimPlayer*, const AnimFileFrameInfo* info, void* context) {
    Seen* seen = (Seen*)context;
    seen->indices.push_back(info->index);
    seen->flags.push_back(info->flags);
}

gui_test::GuiRunOptions with_files() {
    gui_test::GuiRunOptions options;
    options.ext_files = gui_gallery::card_files();
    options.ext_files.push_back({"four.anim", gui_gallery::spinner_anim(4, 4, 10)});
    return options;
}

TEST(AnimPlayer, LoopsTheDefaultSectionAtTheFilesFrameRate) {
    run_with_gui(
        [](Gui* gui) {
            static Seen seen;
            gui_lock(gui);
            AnimPlayer* player = anim_player_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack));
            anim_player_set_frame_callback(player, on_frame, &seen);
            EXPECT_TRUE(anim_player_set_source(player, kFour));
            lv_obj_update_layout(anim_player_get_base(player));
            EXPECT_EQ(lv_obj_get_width(anim_player_get_base(player)), 4);
            gui_unlock(gui);
            // The first tick at once, then one every 100 ms. A tick reports the
            // display frame it started from: the first shows the first image,
            // each later one moves on to the next.
            gui_test::settle(550);
            gui_lock(gui);
            EXPECT_EQ(seen.indices, (std::vector<size_t>{0, 0, 1, 2, 0, 0}));
            ASSERT_GE(seen.flags.size(), 4u);
            EXPECT_EQ(seen.flags[3] & (AnimFileFrameFlagLast | AnimFileFrameFlagLooping),
                      (uint32_t)(AnimFileFrameFlagLast | AnimFileFrameFlagLooping));
            // The same path again keeps playing where it is (a new reader
            // would start from 0 again).
            EXPECT_TRUE(anim_player_set_source(player, kFour));
            gui_unlock(gui);
            gui_test::settle(100);
            gui_lock(gui);
            EXPECT_EQ(seen.indices.back(), 1u);
            // Paused, nothing more comes.
            EXPECT_TRUE(anim_player_pause(player));
            const size_t count = seen.indices.size();
            gui_unlock(gui);
            gui_test::settle(300);
            gui_lock(gui);
            EXPECT_EQ(seen.indices.size(), count);
            anim_player_free(player);
            gui_unlock(gui);
        },
        with_files());
}

TEST(AnimPlayer, WithoutLoopItStopsAfterTheLastFrameAndReportsIt) {
    run_with_gui(
        [](Gui* gui) {
            static Seen seen;
            gui_lock(gui);
            AnimPlayer* player = anim_player_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdFront));
            anim_player_set_frame_callback(player, on_frame, &seen);
            EXPECT_TRUE(anim_player_set_source(player, kFour));
            EXPECT_TRUE(anim_player_set_section(player, AnimFilePlayFlagNone, "default"));
            EXPECT_FALSE(anim_player_set_section(player, AnimFilePlayFlagNone, "no such section"));
            gui_unlock(gui);
            gui_test::settle(1000);
            gui_lock(gui);
            ASSERT_FALSE(seen.flags.empty());
            EXPECT_EQ(seen.indices.size(), 4u); // the ticks of frames 0 to 3, then paused
            EXPECT_TRUE(seen.flags.back() & AnimFileFrameFlagFinished);
            EXPECT_TRUE(seen.flags.back() & AnimFileFrameFlagLast);
            // Started again, the stopped reader has nothing new to show.
            const size_t count = seen.flags.size();
            EXPECT_TRUE(anim_player_start(player));
            gui_unlock(gui);
            gui_test::settle(50);
            gui_lock(gui);
            ASSERT_EQ(seen.flags.size(), count + 1);
            EXPECT_TRUE(seen.flags.back() & AnimFileFrameFlagNoChange);
            anim_player_free(player);
            gui_unlock(gui);
        },
        with_files());
}

TEST(AnimPlayer, AMissingFileShowsTheLoadErrorImage) {
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        AnimPlayer* player = anim_player_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdFront));
        EXPECT_FALSE(anim_player_set_source(player, "/ext/missing.anim"));
        EXPECT_FALSE(anim_player_start(player));
        EXPECT_FALSE(anim_player_pause(player));
        EXPECT_FALSE(anim_player_set_section(player, AnimFilePlayFlagLoop, "default"));
        lv_obj_t* canvas = lv_obj_get_child(anim_player_get_base(player), 0);
        EXPECT_EQ(lv_image_get_src(canvas), &I_load_error_9x9);
        // Null releases the file and shows nothing new.
        EXPECT_FALSE(anim_player_set_source(player, nullptr));
        anim_player_free(player);
        gui_unlock(gui);
    });
}

TEST(AnimPlayer, ADamagedFrameShowsTheLoadErrorImageOnce) {
    // The third frame record claims more data than an image holds.
    std::string broken = gui_gallery::spinner_anim(4, 4, 10);
    const uint32_t sections = (uint8_t)broken[16] | (uint8_t)broken[17] << 8;
    const size_t frame = 36 + sections;
    const size_t third = frame + 2 * (4 + ((uint8_t)broken[frame + 2] | (uint8_t)broken[frame + 3] << 8));
    broken[third + 2] = (char)0xFF;
    broken[third + 3] = (char)0xFF;
    gui_test::GuiRunOptions options = with_files();
    options.ext_files.push_back({"broken.anim", broken});
    const auto run = run_with_gui(
        [](Gui* gui) {
            static Seen seen;
            gui_lock(gui);
            AnimPlayer* player = anim_player_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack));
            anim_player_set_frame_callback(player, on_frame, &seen);
            EXPECT_TRUE(anim_player_set_source(player, "/ext/broken.anim"));
            gui_unlock(gui);
            gui_test::settle(1000);
            gui_lock(gui);
            // Two good frames, then the error, then nothing more.
            ASSERT_EQ(seen.flags.size(), 3u);
            EXPECT_TRUE(seen.flags[2] & AnimFileFrameFlagError);
            lv_obj_t* canvas = lv_obj_get_child(anim_player_get_base(player), 0);
            EXPECT_EQ(lv_image_get_src(canvas), &I_load_error_9x9);
            EXPECT_FALSE(anim_player_start(player));
            // The same source again does not reopen the file.
            EXPECT_FALSE(anim_player_set_source(player, "/ext/broken.anim"));
            anim_player_free(player);
            gui_unlock(gui);
        },
        options);
    size_t errors = 0;
    for(size_t at = 0; (at = run.console.find("Load error", at)) != std::string::npos; at++) errors++;
    EXPECT_EQ(errors, 1u) << run.console;
}

TEST(AnimTitleCard, TheWaveMovesIconAndTitleAndHidesWhenDone) {
    gui_test::GuiRunOptions options = with_files();
    // A 40-frame stand-in for the wave.
    options.ext_files.push_back({"apps_assets/shared/animations/wave_invitation_72x16.anim",
                                 gui_gallery::spinner_anim(16, 40, 10)});
    run_with_gui(
        [](Gui* gui) {
            gui_lock(gui);
            AnimTitleCard* card = anim_title_card_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdFront));
            anim_title_card_set_title(card, "Hi");
            lv_obj_t* title = lv_obj_get_child(anim_title_card_get_base(card), 1);
            lv_obj_t* wave = lv_obj_get_child(anim_title_card_get_base(card), 2);
            EXPECT_TRUE(lv_obj_has_flag(wave, LV_OBJ_FLAG_HIDDEN));
            EXPECT_TRUE(anim_title_card_run_background_anim(card));
            EXPECT_FALSE(lv_obj_has_flag(wave, LV_OBJ_FLAG_HIDDEN));
            gui_unlock(gui);
            // The 8th tick (at 700 ms) starts from display frame 6, which lifts
            // them by 2 pixels.
            gui_test::settle(750);
            gui_lock(gui);
            EXPECT_EQ(lv_obj_get_style_translate_y(title, LV_PART_MAIN), 2);
            gui_unlock(gui);
            gui_test::settle(4000);
            gui_lock(gui);
            EXPECT_EQ(lv_obj_get_style_translate_y(title, LV_PART_MAIN), 0);
            EXPECT_TRUE(lv_obj_has_flag(wave, LV_OBJ_FLAG_HIDDEN));
            anim_title_card_free(card);
            gui_unlock(gui);
        },
        options);
}

} // namespace
