// The widget modules the update screens are built from: flex box and layout,
// label, image, progress bar and overlap fader.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "services/gui/modules/flex_box.h"
#include "services/gui/modules/flex_layout.h"
#include "gui_harness.h"
#include "services/gui/modules/image.h"
#include "services/gui/modules/label.h"
#include "services/gui/modules/overlap_fader.h"
#include "services/gui/modules/progress_bar.h"
#include "vora/core/log.h"

namespace {

using gui_test::root;
using gui_test::run_with_gui;

// Each module here keeps its LVGL object as child 0 of its base widget; the tests read styles and
// sizes from that child.
lv_obj_t* inner(Widget* widget) {
    return lv_obj_get_child(widget, 0);
}

TEST(FlexLayout, NewChildrenStretchAcrossTheFlow) {
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        // The back display root; the column's content width comes out at 148 and the row's height
        // at 80 on it.
        Widget* parent = root(gui, GuiLayerIdMain, GuiDisplayIdBack);
        FlexLayout* column = flex_layout_alloc(parent, FlexLayoutTypeColumn);
        FlexLayout* row = flex_layout_alloc(parent, FlexLayoutTypeRow);
        Label* in_column = label_alloc(flex_layout_get_base(column));
        Label* in_row = label_alloc(flex_layout_get_base(row));
        label_set_text(in_column, "column");
        label_set_text(in_row, "row");
        Widget* resized = widget_alloc(flex_layout_get_base(column));
        // Set after the column styled the child, so it replaces the stretched width.
        widget_set_width(resized, 30);
        lv_obj_update_layout(parent);
        // A column stretches new children to its full content width and a row stretches them to
        // its full height, while the row's label keeps a content-sized width along the flow.
        EXPECT_EQ(lv_obj_get_width(label_get_base(in_column)), 148);
        EXPECT_EQ(lv_obj_get_height(label_get_base(in_row)), 80);
        EXPECT_EQ(lv_obj_get_style_width(label_get_base(in_row), LV_PART_MAIN), LV_SIZE_CONTENT);
        EXPECT_EQ(lv_obj_get_width(resized), 30); // a later setter wins

        // Grow applies to direct children only.
        Widget* grandchild = widget_alloc(resized);
        // The grandchild's parent is the resized widget, not the row, so the call leaves its grow
        // at 0; the label is a direct child and takes 2.
        flex_layout_set_child_widget_grow(row, grandchild, 1);
        EXPECT_EQ(lv_obj_get_style_flex_grow(grandchild, LV_PART_MAIN), 0);
        flex_layout_set_child_widget_grow(row, label_get_base(in_row), 2);
        EXPECT_EQ(lv_obj_get_style_flex_grow(label_get_base(in_row), LV_PART_MAIN), 2);

        // Spacing goes to the gap along the flow: row padding for a column, column padding for a
        // row.
        flex_layout_set_spacing(column, 3);
        flex_layout_set_spacing(row, 4);
        EXPECT_EQ(lv_obj_get_style_pad_row(flex_layout_get_base(column), LV_PART_MAIN), 3);
        EXPECT_EQ(lv_obj_get_style_pad_column(flex_layout_get_base(row), LV_PART_MAIN), 4);
        // The three values go to main, cross and track placement, in that order.
        flex_layout_set_align(row, FlexLayoutAlignSpaceBetween, FlexLayoutAlignCenter, FlexLayoutAlignSpaceEvenly);
        EXPECT_EQ(lv_obj_get_style_flex_main_place(flex_layout_get_base(row), LV_PART_MAIN), LV_FLEX_ALIGN_SPACE_BETWEEN);
        EXPECT_EQ(lv_obj_get_style_flex_cross_place(flex_layout_get_base(row), LV_PART_MAIN), LV_FLEX_ALIGN_CENTER);
        EXPECT_EQ(lv_obj_get_style_flex_track_place(flex_layout_get_base(row), LV_PART_MAIN), LV_FLEX_ALIGN_SPACE_EVENLY);
        flex_layout_free(column);
        flex_layout_free(row);
        gui_unlock(gui);
    });
}

TEST(FlexBox, SpacingFollowsTheFlow) {
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        FlexBox* box = flex_box_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack));
        // The flow is set first: the death test shows that align and spacing on a box with no flow
        // stop the system.
        flex_box_set_flow(box, FlexBoxFlowColumn);
        flex_box_set_spacing(box, 5);
        flex_box_set_align(box, FlexBoxAlignEnd, FlexBoxAlignCenter);
        Widget* base = flex_box_get_base(box);
        EXPECT_EQ(lv_obj_get_style_pad_row(base, LV_PART_MAIN), 5);
        EXPECT_EQ(lv_obj_get_style_flex_main_place(base, LV_PART_MAIN), LV_FLEX_ALIGN_END);
        EXPECT_EQ(lv_obj_get_style_flex_cross_place(base, LV_PART_MAIN), LV_FLEX_ALIGN_CENTER);
        // Switching to a row moves later spacing into the column gap.
        flex_box_set_flow(box, FlexBoxFlowRow);
        flex_box_set_spacing(box, 6);
        EXPECT_EQ(lv_obj_get_style_pad_column(base, LV_PART_MAIN), 6);
        // Sized to its content.
        Widget* child = widget_alloc(base);
        // The box adds no padding around its content: one 7 by 9 child gives a 7 by 9 box.
        widget_set_width(child, 7);
        widget_set_height(child, 9);
        lv_obj_update_layout(base);
        EXPECT_EQ(lv_obj_get_width(base), 7);
        EXPECT_EQ(lv_obj_get_height(base), 9);
        flex_box_free(box);
        gui_unlock(gui);
    });
}

TEST(Label, HugsItsTextUntilGivenAWidth) {
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        Label* label = label_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack));
        Widget* base = label_get_base(label);
        label_set_text(label, "Hi");
        lv_obj_update_layout(base);
        // Each size is read after lv_obj_update_layout, since LVGL recalculates sizes only in a
        // layout pass.
        const int32_t short_width = lv_obj_get_width(base);
        // printf-style formatting; the inner label receives the finished string.
        label_set_text_fmt(label, "%s %d", "Hello, a much longer text", 42);
        EXPECT_STREQ(lv_label_get_text(inner(base)), "Hello, a much longer text 42");
        lv_obj_update_layout(base);
        const int32_t long_width = lv_obj_get_width(base);
        EXPECT_GT(long_width, short_width);
        // With no fixed size the base is exactly as tall as its text.
        EXPECT_EQ(lv_obj_get_height(base), lv_obj_get_height(inner(base)));
        const int32_t one_line = lv_obj_get_height(base);

        // A fixed width of 40 makes the inner label fill the base's content width, so the long
        // text breaks onto more than one line.
        widget_set_width(base, 40);
        lv_obj_update_layout(base);
        EXPECT_EQ(lv_obj_get_width(base), 40);
        EXPECT_EQ(lv_obj_get_width(inner(base)), lv_obj_get_content_width(base));
        EXPECT_GT(lv_obj_get_height(inner(base)), one_line); // wraps
        label_free(label);
        gui_unlock(gui);
    });
}

std::string card_font(const char* name) {
    // Reads the whole file as binary; a missing or unreadable file gives an empty string, which
    // the test checks before use.
    std::ifstream in(std::string(GUI_CARD_FONT_DIR) + "/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Setting the font a label already has must not let the registry drop it in
// between: the new reference is taken before the old one is given back.
TEST(Label, KeepingTheSameFontNeverReleasesIt) {
    gui_test::GuiRunOptions options;
    const std::string font = card_font("lumo_bold_10.font");
    ASSERT_FALSE(font.empty());
    // The font is placed into the board's external storage under this path, which the label
    // reaches with the "/ext/" prefix.
    options.ext_files = {{"apps_assets/shared/fonts/lumo_bold_10.font", font}};
    const auto result = run_with_gui(
        [](Gui* gui) {
            gui_lock(gui);
            Label* label = label_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack));
            // Trace level is on only around the two font calls and the free, so the log holds
            // reference-count lines for just these steps.
            vora_log_set_level(VoraLogLevelTrace);
            label_set_font(label, "/ext/apps_assets/shared/fonts/lumo_bold_10.font");
            label_set_font(label, "/ext/apps_assets/shared/fonts/lumo_bold_10.font");
            label_free(label);
            vora_log_set_level(VoraLogLevelInfo);
            gui_unlock(gui);
        },
        options);
    const std::string& log = result.console;
    // Expected count lines in order: the first set takes a reference, the second takes another
    // before returning its old one, and freeing the label returns the last one it held, leaving
    // the theme's.
    const char* const order[] = {
        "lumo_bold_10.font\": references=2 (+1)", // the theme holds the first reference
        "lumo_bold_10.font\": references=3 (+1)",
        "lumo_bold_10.font\": references=2 (-1)",
        "lumo_bold_10.font\": references=1 (-1)",
    };
    // Each search starts where the previous line was found, so the lines must appear in this
    // order; a missing line leaves the start in place so the rest are still checked.
    size_t at = 0;
    for(const char* line : order) {
        const size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << log;
        if(found != std::string::npos) at = found;
    }
}

TEST(Label, TextColourAndOpacityGoToTheInnerLabel) {
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        Label* label = label_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdFront));
        // The first three Color bytes come out as blue, green and red: 0x30 lands in blue and 0x10
        // in red, while the fourth, 0x88, becomes the text opacity.
        label_set_text_color(label, Color{0x30, 0x20, 0x10, 0x88});
        lv_obj_t* text = inner(label_get_base(label));
        const lv_color_t color = lv_obj_get_style_text_color(text, LV_PART_MAIN);
        EXPECT_EQ(color.red, 0x10);
        EXPECT_EQ(color.green, 0x20);
        EXPECT_EQ(color.blue, 0x30);
        EXPECT_EQ(lv_obj_get_style_text_opa(text, LV_PART_MAIN), 0x88);
        label_free(label);
        gui_unlock(gui);
    });
}

TEST(Image, AMissingFileShowsTheLoadErrorCross) {
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        Image* image = image_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdFront));
        // Loading fails for the absent file, returns false and puts the built-in load-error
        // picture in its place; giving that picture directly succeeds.
        EXPECT_FALSE(image_set_source(image, "/ext/apps_assets/shared/images/nothing_here.image"));
        EXPECT_EQ(lv_image_get_src(inner(image_get_base(image))), &I_load_error_9x9);
        EXPECT_TRUE(image_set_source(image, &I_load_error_9x9));
        gui_unlock(gui);
        // Lets the GUI render once the lock is released, so the display log holds a frame with the
        // picture.
        gui_test::settle();
        // The frame's top-left 9 x 9 pixels: a magenta frame with a cross.
        const std::vector<uint8_t>& frame = gui_test::display_log(GuiDisplayIdFront).last;
        static const char* const rows[] = {
            "#########", "#.......#", "#.#...#.#", "#..#.#..#", "#...#...#",
            "#..#.#..#", "#.#...#.#", "#.......#", "#########",
        };
        for(int y = 0; y < 9; y++) {
            for(int x = 0; x < 9; x++) {
                // Pixel (x, y) starts at byte (y * 72 + x) * 3, so (2, 1) starts at byte 222.
                const uint8_t* pixel = &frame[(y * 72 + x) * 3];
                const bool lit = rows[y][x] == '#';
                EXPECT_EQ(pixel[0], lit ? 0xFF : 0x00) << x << "," << y; // blue
                EXPECT_EQ(pixel[1], 0x00) << x << "," << y; // green
                EXPECT_EQ(pixel[2], lit ? 0xFF : 0x00) << x << "," << y; // red
            }
        }
    });
}

// An A8 ".image" file of width x height, every pixel opaque.
std::string a8_image(uint16_t width, uint16_t height) {
    // Fixed header bytes, then four 16-bit fields with the low byte first: width, height, width
    // again and 0.
    std::string file = {0x19, 14, 0, 0};
    for(uint16_t value : {width, height, width, uint16_t{0}}) {
        file += (char)(value & 0xFF);
        file += (char)(value >> 8);
    }
    // One 0xFF byte per pixel, with the count taken in size_t; 1024 by 1024 gives 1,048,576 bytes.
    return file + std::string((size_t)width * height, '\xFF');
}

TEST(Image, APictureLargerThanItsPanelShowsTheLoadErrorCross) {
    gui_test::GuiRunOptions options;
    // Each case names a file, its size, the panel it goes on and whether it loads; the front takes
    // 72 by 16 and the back 160 by 80, and one pixel more on either axis fails.
    const struct {
        const char* name;
        uint16_t width, height;
        GuiDisplayId display;
        bool shown;
    } cases[] = {
        {"front.image", 72, 16, GuiDisplayIdFront, true},
        {"front_wide.image", 73, 16, GuiDisplayIdFront, false},
        {"front_tall.image", 8, 17, GuiDisplayIdFront, false},
        {"back.image", 160, 80, GuiDisplayIdBack, true},
        {"back_wide.image", 161, 1, GuiDisplayIdBack, false},
        {"huge.image", 1024, 1024, GuiDisplayIdBack, false},
    };
    // Files are registered by bare name and opened below under "/ext/".
    for(const auto& c : cases) options.ext_files.push_back({c.name, a8_image(c.width, c.height)});
    const auto run = run_with_gui(
        [&](Gui* gui) {
            gui_lock(gui);
            for(const auto& c : cases) {
                Image* image = image_alloc(root(gui, GuiLayerIdMain, c.display));
                EXPECT_EQ(image_set_source(image, (std::string("/ext/") + c.name).c_str()), c.shown) << c.name;
                // A picture that fails the size check shows the load-error cross instead, as a
                // missing file does.
                EXPECT_EQ(lv_image_get_src(inner(image_get_base(image))) == &I_load_error_9x9, !c.shown) << c.name;
            }
            gui_unlock(gui);
            gui_test::settle();
        },
        options);
    // The oversized case logs its path and size to the console, which the run's result captures.
    EXPECT_NE(run.console.find("Image /ext/huge.image of 1024x1024 is larger than its panel"), std::string::npos)
        << run.console;
}

TEST(ProgressBar, TheFillIsThePercentageOfTheTrack) {
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        Widget* box = widget_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack));
        // A 100 by 6 box makes percentages equal pixels: 50 fills 50 of the 100-pixel track.
        widget_set_width(box, 100);
        widget_set_height(box, 6);
        ProgressBar* bar = progress_bar_alloc(box);
        lv_obj_t* fill = inner(progress_bar_get_base(bar));
        for(int32_t value : {0, 50, 100}) {
            progress_bar_set_value(bar, value);
            lv_obj_update_layout(box);
            // The bar fills its parent's width whatever the value, while the fill keeps the full
            // height of 6.
            EXPECT_EQ(lv_obj_get_width(progress_bar_get_base(bar)), 100);
            EXPECT_EQ(lv_obj_get_width(fill), value);
            EXPECT_EQ(lv_obj_get_height(fill), 6);
        }
        // The bar is freed before the box that holds it.
        progress_bar_free(bar);
        widget_free(box);
        gui_unlock(gui);
    });
}

// A white box with a label at its right end and a 10-pixel fader left of it:
// black where it meets the label, white again 10 pixels further left.
TEST(OverlapFader, FadesFromTheTargetsEdgeOutwards) {
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        FlexLayout* row = flex_layout_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack), FlexLayoutTypeRow);
        Widget* base = flex_layout_get_base(row);
        widget_set_height(base, 9);
        // Opaque white, so the fade is measured against white.
        widget_set_background_color(base, 255, 255, 255, 255);
        Widget* filler = widget_alloc(base);
        // The filler takes all free width and pushes the label to the row's right end.
        flex_layout_set_child_widget_grow(row, filler, 1);
        Label* label = label_alloc(base);
        label_set_text(label, "42%");
        OverlapFader* fader = overlap_fader_alloc(base);
        widget_set_width(overlap_fader_get_base(fader), 10);
        widget_set_height(overlap_fader_get_base(fader), 9);
        // Aligned before the layout has placed the label: the layout pass
        // corrects it once.
        overlap_fader_align_to(fader, label_get_base(label), OverlapFaderSideLeft);
        gui_unlock(gui);
        gui_test::settle();

        gui_lock(gui);
        const int32_t label_x = lv_obj_get_x(label_get_base(label));
        // Ten pixels left of the label, so the fader's right edge touches the label's left edge.
        EXPECT_EQ(lv_obj_get_x(overlap_fader_get_base(fader)), label_x - 10);
        gui_unlock(gui);
        // The back frame has one byte per pixel and 160 per row; row 4 is the middle of the
        // 9-pixel height.
        const std::vector<uint8_t>& frame = gui_test::display_log(GuiDisplayIdBack).last;
        const int y = 4;
        EXPECT_LE(frame[y * 160 + label_x - 1], 0x20) << "next to the label";
        EXPECT_GE(frame[y * 160 + label_x - 10], 0xE0) << "the fader's outer edge";
        EXPECT_EQ(frame[y * 160 + label_x - 11], 0xFF) << "beyond the fader";
        // Darker nearer the label: the pixel 3 to the left is darker than the one 8 to the left.
        EXPECT_LT(frame[y * 160 + label_x - 3], frame[y * 160 + label_x - 8]);

        // After the label grows, realign follows it.
        gui_lock(gui);
        label_set_text(label, "100%");
        // This pass places the wider label; realign then moves the fader to it, and the second
        // pass applies that position.
        lv_obj_update_layout(base);
        overlap_fader_realign(fader);
        lv_obj_update_layout(base);
        EXPECT_EQ(lv_obj_get_x(overlap_fader_get_base(fader)), lv_obj_get_x(label_get_base(label)) - 10);
        flex_layout_free(row);
        gui_unlock(gui);
    });
}

// A fader whose target is deleted before the layout pass that would correct
// it forgets the target: the pass leaves it where it was.
TEST(OverlapFader, ADeletedTargetIsForgotten) {
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        FlexLayout* row = flex_layout_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack), FlexLayoutTypeRow);
        Widget* base = flex_layout_get_base(row);
        widget_set_height(base, 9);
        Label* label = label_alloc(base);
        label_set_text(label, "42%");
        Widget* doomed = widget_alloc(base);
        widget_set_width(doomed, 20);
        OverlapFader* fader = overlap_fader_alloc(base);
        widget_set_width(overlap_fader_get_base(fader), 10);
        widget_set_height(overlap_fader_get_base(fader), 9);
        gui_unlock(gui);
        gui_test::settle();

        gui_lock(gui);
        // Aligning adds one handler on the parent, waiting for the next layout pass to correct the
        // position.
        const uint32_t base_handlers = lv_obj_get_event_count(base);
        const int32_t doomed_x = lv_obj_get_x(doomed);
        // The fader is placed at once, ten pixels left of the target's current x.
        overlap_fader_align_to(fader, doomed, OverlapFaderSideLeft);
        EXPECT_EQ(lv_obj_get_event_count(base), base_handlers + 1);
        // Freeing the target removes that pending handler from the parent.
        widget_free(doomed);
        EXPECT_EQ(lv_obj_get_event_count(base), base_handlers) << "no correction waits any more";
        gui_unlock(gui);
        gui_test::settle();

        gui_lock(gui);
        // With the target gone, the layout pass during settle does not move the fader, so it keeps
        // the position align_to gave it.
        EXPECT_EQ(lv_obj_get_x(overlap_fader_get_base(fader)), doomed_x - 10) << "stays where it was";
        // It can follow a new target; deleted before that target, it leaves
        // no handler behind on it.
        const uint32_t label_handlers = lv_obj_get_event_count(label_get_base(label));
        // Aligning to a new target puts a handler on that target; freeing the fader removes it and
        // leaves the parent's count as it was.
        overlap_fader_align_to(fader, label_get_base(label), OverlapFaderSideRight);
        EXPECT_EQ(lv_obj_get_event_count(label_get_base(label)), label_handlers + 1);
        overlap_fader_free(fader);
        EXPECT_EQ(lv_obj_get_event_count(label_get_base(label)), label_handlers);
        EXPECT_EQ(lv_obj_get_event_count(base), base_handlers);
        flex_layout_free(row);
        gui_unlock(gui);
    });
}

TEST(ModulesDeathTest, MisuseStopsTheSystem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process for each board run
    gui_test::GuiRunOptions halting;
    halting.halting = true;
    // The body is a plain function pointer, and the lock stays held since the process is expected
    // to end inside it.
    auto on_gui = [&](void (*body)(Gui*, Widget*)) {
        run_with_gui(
            [body](Gui* gui) {
                gui_lock(gui);
                body(gui, root(gui, GuiLayerIdMain, GuiDisplayIdBack));
            },
            halting);
    };
    // Align and spacing need the flow set first, and a fresh box has none; flow 2 is outside the
    // two flows.
    EXPECT_DEATH(on_gui([](Gui*, Widget* parent) { flex_box_set_align(flex_box_alloc(parent), FlexBoxAlignStart, FlexBoxAlignStart); }),
                 "vora_assert failed");
    EXPECT_DEATH(on_gui([](Gui*, Widget* parent) { flex_box_set_spacing(flex_box_alloc(parent), 2); }),
                 "vora_assert failed");
    EXPECT_DEATH(on_gui([](Gui*, Widget* parent) { flex_box_set_flow(flex_box_alloc(parent), (FlexBoxFlow)2); }),
                 "vora_assert failed");
    // Type 2 is outside the column and row types.
    EXPECT_DEATH(on_gui([](Gui*, Widget* parent) { flex_layout_alloc(parent, (FlexLayoutType)2); }),
                 "vora_assert failed");
    // Space-around as the cross placement is rejected.
    EXPECT_DEATH(on_gui([](Gui*, Widget* parent) {
                     flex_layout_set_align(flex_layout_alloc(parent, FlexLayoutTypeRow), FlexLayoutAlignStart,
                                           FlexLayoutAlignSpaceAround, FlexLayoutAlignStart);
                 }),
                 "vora_assert failed");
    // Null text is rejected rather than shown as empty.
    EXPECT_DEATH(on_gui([](Gui*, Widget* parent) { label_set_text(label_alloc(parent), nullptr); }),
                 "vora_assert failed");
    // Realign before any align_to has no target and stops the system.
    EXPECT_DEATH(on_gui([](Gui*, Widget* parent) { overlap_fader_realign(overlap_fader_alloc(parent)); }),
                 "vora_assert failed");
    // A null bar is rejected.
    EXPECT_DEATH(on_gui([](Gui*, Widget*) { progress_bar_set_value(nullptr, 3); }), "vora_assert failed");
}

} // namespace
