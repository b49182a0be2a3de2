// The widget base: input through a widget tree, the default scroll reaction,
// setters and deletion of subtrees.
#include <gtest/gtest.h>

#include "gui_harness.h"
#include "services/gui/modules/label.h"
#include "services/gui/widget.h"

namespace {

using gui_test::root;
using gui_test::run_with_gui;

// Counts destructor calls of counted_class objects; the deletion test resets it before building
// the tree.
int destroyed;

void counting_destructor(const lv_obj_class_t*, lv_obj_t*) {
    destroyed++;
}

// Derives from the widget class with null user_data, so these objects take no input or style
// callbacks and only count their own deletion.
const lv_obj_class_t counted_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = nullptr,
    .destructor_cb = counting_destructor,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "test-counted",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(lv_obj_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

// A scrollable column of content taller than its box, scrolled to the middle.
Widget* scroller(Widget* parent) {
    // A 16-pixel box holding 200 pixels of content gives it a vertical scroll range.
    Widget* box = widget_alloc(parent);
    widget_set_height(box, 16);
    Widget* content = widget_alloc(box);
    widget_set_height(content, 200);
    // Needed because the widget constructor switches scrollbars off, and the default input
    // reaction ignores widgets in Off mode.
    widget_set_scrollbar_mode(box, WidgetScrollBarModeAuto);
    // Layout is computed first so the scroll range exists before scrolling; starting at 100 leaves
    // room for a step in either direction.
    lv_obj_update_layout(box);
    lv_obj_scroll_to_y(box, 100, LV_ANIM_OFF);
    return box;
}

TEST(Widget, ShortUpAndDownScrollByAnEighthOfTheDisplay) {
    run_with_gui([](Gui* gui) {
        // Each step is the display's vertical resolution divided by 8, as
        // widget_input_feed_default computes it.
        const struct {
            GuiDisplayId display;
            int32_t step;
        } displays[] = {{GuiDisplayIdFront, 2}, {GuiDisplayIdBack, 10}};
        for(const auto& d : displays) {
            SCOPED_TRACE((int)d.display);
            gui_lock(gui);
            Widget* box = scroller(root(gui, GuiLayerIdMain, d.display));
            // Each case's moved value is measured from this start, not from the previous case:
            // +step, back to 0, -step, then unchanged for the three unconsumed events.
            const int32_t start = lv_obj_get_scroll_y(box);
            const struct {
                InputKey key;
                InputType type;
                bool consumed;
                int32_t moved;
            } cases[] = {
                // Up moves the content down by step (scroll_by(0, -step)).
                {InputKeyUp, InputTypeShort, true, d.step},
                {InputKeyDown, InputTypeShort, true, 0},
                {InputKeyDown, InputTypeShort, true, -d.step},
                {InputKeyUp, InputTypeLong, false, -d.step},
                {InputKeyUp, InputTypeRepeat, false, -d.step},
                {InputKeyOk, InputTypeShort, false, -d.step},
            };
            for(const auto& c : cases) {
                // The remaining two fields are zero in every case.
                const InputEvent event = {c.key, c.type, 0, 0};
                EXPECT_EQ(widget_input(box, &event), c.consumed);
                EXPECT_EQ(lv_obj_get_scroll_y(box) - start, c.moved) << (int)c.key << "/" << (int)c.type;
            }
            widget_free(box);
            gui_unlock(gui);
        }
    });
}

TEST(Widget, AWidgetThatDoesNotScrollLeavesEventsToOthers) {
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        Widget* box = widget_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack));
        Widget* child = widget_alloc(box);
        const InputEvent up = {InputKeyUp, InputTypeShort, 0, 0};
        // Neither the box nor its child has left scrollbar mode Off, so nothing consumes Up.
        EXPECT_FALSE(widget_input(box, &up));
        // A scrolling child consumes for its parent.
        widget_set_scrollbar_mode(child, WidgetScrollBarModeOn);
        // The child's default reaction consumes Up; widget_input then returns true for the box
        // without running the box's own default.
        EXPECT_TRUE(widget_input(box, &up));
        widget_free(box);
        gui_unlock(gui);
    });
}

TEST(Widget, DeletingAContainerDeletesEverythingUnderIt) {
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        destroyed = 0;
        Widget* container = widget_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdFront));
        for(int i = 0; i < 3; i++) {
            // Objects are made in two steps: create_obj places the object under its parent and
            // init_obj runs the constructors.
            lv_obj_t* child = lv_obj_class_create_obj(&counted_class, container);
            lv_obj_class_init_obj(child);
            lv_obj_t* grandchild = lv_obj_class_create_obj(&counted_class, child);
            lv_obj_class_init_obj(grandchild);
        }
        label_alloc(container); // holds a string, a font and a record
        widget_free(container);
        // Three children and three grandchildren of counted_class; the label is deleted too, but
        // it is not counted.
        EXPECT_EQ(destroyed, 6);
        // The root is left with no children at all.
        EXPECT_EQ(lv_obj_get_child_count(root(gui, GuiLayerIdMain, GuiDisplayIdFront)), 0u);
        gui_unlock(gui);
    });
}

TEST(Widget, SettersReachTheToolkit) {
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        Widget* widget = widget_alloc(root(gui, GuiLayerIdTop, GuiDisplayIdBack));
        // The widget constructor sets Off on every new widget.
        EXPECT_EQ(lv_obj_get_scrollbar_mode(widget), LV_SCROLLBAR_MODE_OFF);
        // Arguments run left, right, top, bottom.
        widget_set_padding(widget, 1, 2, 3, 4);
        EXPECT_EQ(lv_obj_get_style_pad_left(widget, LV_PART_MAIN), 1);
        EXPECT_EQ(lv_obj_get_style_pad_right(widget, LV_PART_MAIN), 2);
        EXPECT_EQ(lv_obj_get_style_pad_top(widget, LV_PART_MAIN), 3);
        EXPECT_EQ(lv_obj_get_style_pad_bottom(widget, LV_PART_MAIN), 4);
        widget_set_margin(widget, 5, 6, 7, 8);
        EXPECT_EQ(lv_obj_get_style_margin_left(widget, LV_PART_MAIN), 5);
        EXPECT_EQ(lv_obj_get_style_margin_bottom(widget, LV_PART_MAIN), 8);
        widget_set_size_content(widget);
        EXPECT_EQ(lv_obj_get_style_width(widget, LV_PART_MAIN), LV_SIZE_CONTENT);
        EXPECT_EQ(lv_obj_get_style_height(widget, LV_PART_MAIN), LV_SIZE_CONTENT);
        widget_set_ignore_layout(widget, true);
        EXPECT_TRUE(lv_obj_has_flag(widget, LV_OBJ_FLAG_IGNORE_LAYOUT));
        widget_set_ignore_layout(widget, false);
        EXPECT_FALSE(widget_does_ignore_layout(widget));
        const struct {
            uint8_t bits;
            lv_align_t align;
        } masks[] = {
            {0, LV_ALIGN_TOP_LEFT},
            {AlignBitmaskRight | AlignBitmaskBottom, LV_ALIGN_BOTTOM_RIGHT},
            {AlignBitmaskHorCenter, LV_ALIGN_TOP_MID},
            {AlignBitmaskVerCenter, LV_ALIGN_LEFT_MID},
            {AlignBitmaskHorCenter | AlignBitmaskVerCenter, LV_ALIGN_CENTER},
        };
        // The first mask has no bits and gives top-left, because an axis without a bit falls back
        // to its start.
        for(const auto& m : masks) {
            widget_align_to_bitmask(widget, m.bits);
            EXPECT_EQ(lv_obj_get_style_align(widget, LV_PART_MAIN), m.align) << (int)m.bits;
        }
        widget_free(widget);
        gui_unlock(gui);
    });
}

TEST(WidgetDeathTest, NullWidgetsAndBadAlignmentsStopTheSystem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process for each board run
    gui_test::GuiRunOptions halting;
    halting.halting = true;
    // Each lambda must trip a vora_assert while run with the halting options.
    EXPECT_DEATH(run_with_gui([](Gui*) { widget_set_width(nullptr, 3); }, halting), "vora_assert failed");
    EXPECT_DEATH(run_with_gui([](Gui*) { widget_alloc(nullptr); }, halting), "vora_assert failed");
    EXPECT_DEATH(run_with_gui(
                     [](Gui* gui) {
                         gui_lock(gui);
                         // AlignMax is one past AlignCenter, the last value widget_set_align
                         // accepts.
                         widget_set_align(widget_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack)), AlignMax);
                     },
                     halting),
                 "vora_assert failed");
}

} // namespace

namespace {

// Each case gives the bytes read from the terminal, the key expected and the number of bytes
// reported consumed; InputKeyMAX means no key, with length 0 where nothing is consumed.
TEST(TerminalKeys, MapToInputKeys) {
    const struct {
        const char* input;
        InputKey key;
        size_t length;
    } cases[] = {
        {"\x1b[A", InputKeyUp, 3},  {"\x1b[B", InputKeyDown, 3}, {"\x1b[C", InputKeyRight, 3},
        {"\x1bOD", InputKeyLeft, 3}, {"\x1b[", InputKeyMAX, 0},  {"\x1b[Z", InputKeyMAX, 3},
        {"\x1b", InputKeyBack, 1},   {"\x7f", InputKeyBack, 1},  {"\r", InputKeyOk, 1},
        {" ", InputKeyOk, 1},        {"\t", InputKeyStart, 1},   {"w", InputKeyUp, 1},
        {"x", InputKeyMAX, 1},       {"", InputKeyMAX, 0},
    };
    for(const auto& c : cases) {
        const gui_desktop::TerminalKey key = gui_desktop::key_from_terminal(c.input);
        // PrintToString escapes control bytes, so a failure names the input readably.
        EXPECT_EQ(key.key, c.key) << testing::PrintToString(std::string(c.input));
        EXPECT_EQ(key.length, c.length) << testing::PrintToString(std::string(c.input));
    }
}

} // namespace
