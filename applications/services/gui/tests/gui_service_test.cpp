// The GUI service: layers and their roots on both displays, input dispatch
// through the layers, the create hook, flushing and the log bridge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_harness.h"
#include "services/gui/gui_i.h"
#include "services/gui/widget.h"

namespace {

using gui_test::root;
using gui_test::run_with_gui;

// A widget class that writes every event it gets into a journal and consumes
// it when its user data says so.
std::vector<std::string> journal;

// The name given to recorder comes back as user data; each event is logged as name:key with the
// key as a number, and is consumed when the name starts with '!'. The tests' numbers show Up 0,
// Down 1, Left 3, Ok 4 and Back 5.
bool recording_input(Widget* widget, const InputEvent* event) {
    const char* name = (const char*)lv_obj_get_user_data(widget);
    journal.push_back(std::string(name) + ":" + std::to_string(event->key));
    return name[0] == '!';
}

// Logs which display's style hook ran on a recorder, by its name.
void style_front(Widget* widget) {
    journal.push_back(std::string("style front ") + (const char*)lv_obj_get_user_data(widget));
}

void style_back(Widget* widget) {
    journal.push_back(std::string("style back ") + (const char*)lv_obj_get_user_data(widget));
}

// An input hook, then the front and back style hooks, attached to the class through its user_data.
const WidgetClassData recording_data = {recording_input, {style_front, style_back}};

// Based on widget_lvgl_class so recorders count as widgets that get input and styling; the plain
// lv_obj_create object in NewWidgetsAreStyledForTheirDisplay gets no hook.
const lv_obj_class_t recording_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = (void*)&recording_data,
    .name = "test-recording",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(lv_obj_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

// Names starting with '!' consume what they get.
Widget* recorder(Widget* parent, const char* name) {
    // The name is stored between create and init because initialising runs the style hook, which
    // reads it; set afterwards, the hook would find no name.
    lv_obj_t* obj = lv_obj_class_create_obj(&recording_class, parent);
    lv_obj_set_user_data(obj, (void*)name);
    lv_obj_class_init_obj(obj);
    return obj;
}

// A layer input callback with the same rules, its name carried as context.
bool user_input(const InputEvent* event, void* context) {
    const char* name = (const char*)context;
    journal.push_back(std::string(name) + ":" + std::to_string(event->key));
    return name[0] == '!';
}

void send(Gui* gui, InputKey key) {
    gui_test::press(gui, key);
}

// Forgets what creating the recorders wrote (their style hooks).
void start_journal() {
    journal.clear();
}

TEST(GuiService, EveryLayerHasARootOnEachDisplay) {
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        lv_display_t* front = gui->displays[GuiDisplayIdFront].lv_display;
        lv_display_t* back = gui->displays[GuiDisplayIdBack].lv_display;
        EXPECT_EQ(lv_display_get_horizontal_resolution(front), 72);
        EXPECT_EQ(lv_display_get_vertical_resolution(front), 16);
        EXPECT_EQ(lv_display_get_color_format(front), LV_COLOR_FORMAT_RGB888);
        EXPECT_EQ(lv_display_get_horizontal_resolution(back), 160);
        EXPECT_EQ(lv_display_get_vertical_resolution(back), 80);
        EXPECT_EQ(lv_display_get_color_format(back), LV_COLOR_FORMAT_L8);
        EXPECT_EQ(lv_display_get_default(), back);

        // Main on the back is left out because its root is a child of the screen, not the screen
        // itself; it is checked below.
        const struct {
            GuiLayerId layer;
            GuiDisplayId display;
            lv_obj_t* expected;
        } roots[] = {
            {GuiLayerIdSystem, GuiDisplayIdFront, lv_display_get_layer_sys(front)},
            {GuiLayerIdTop, GuiDisplayIdFront, lv_display_get_layer_top(front)},
            {GuiLayerIdMain, GuiDisplayIdFront, lv_display_get_screen_active(front)},
            {GuiLayerIdBottom, GuiDisplayIdFront, lv_display_get_layer_bottom(front)},
            {GuiLayerIdSystem, GuiDisplayIdBack, lv_display_get_layer_sys(back)},
            {GuiLayerIdTop, GuiDisplayIdBack, lv_display_get_layer_top(back)},
            {GuiLayerIdBottom, GuiDisplayIdBack, lv_display_get_layer_bottom(back)},
        };
        for(const auto& r : roots) {
            SCOPED_TRACE(testing::Message() << "layer " << (int)r.layer << " display " << (int)r.display);
            Widget* widget = root(gui, r.layer, r.display);
            EXPECT_EQ(widget, r.expected);
            EXPECT_FALSE(lv_obj_has_flag(widget, LV_OBJ_FLAG_SCROLLABLE));
        }
        // The back display's Main root is a 148-pixel child of its screen.
        Widget* back_main = root(gui, GuiLayerIdMain, GuiDisplayIdBack);
        EXPECT_EQ(lv_obj_get_parent(back_main), lv_display_get_screen_active(back));
        EXPECT_FALSE(lv_obj_has_flag(back_main, LV_OBJ_FLAG_SCROLLABLE));

        Widget* on_main = widget_alloc(back_main);
        Widget* on_top = widget_alloc(root(gui, GuiLayerIdTop, GuiDisplayIdBack));
        lv_obj_update_layout(on_main);
        lv_obj_update_layout(on_top);
        // The Main root is 148 wide at x 0, so the back screen's last 12 columns lie outside it,
        // while a child of Top spans all 160.
        EXPECT_EQ(lv_obj_get_width(on_main), 148);
        EXPECT_EQ(lv_obj_get_height(on_main), 80);
        EXPECT_EQ(lv_obj_get_x(back_main), 0);
        EXPECT_EQ(lv_obj_get_width(on_top), 160);
        widget_free(on_main);
        widget_free(on_top);
        gui_unlock(gui);
    });
}

// The expectations show the order within a layer: every widget in creation order, then, unless one
// consumed the event, the layer's user callbacks, then the next layer down. Consuming ends the
// event only after the current pass: top2 still sees what !top1 consumed.
TEST(GuiService, InputStopsAtTheFirstLayerThatConsumesIt) {
    journal.clear();
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        // Top: a consuming widget before a passive sibling, on the front;
        // Main: a widget on the back that must never see a Top-consumed event.
        Widget* top_front = root(gui, GuiLayerIdTop, GuiDisplayIdFront);
        Widget* first = recorder(top_front, "!top1");
        recorder(top_front, "top2");
        recorder(root(gui, GuiLayerIdMain, GuiDisplayIdBack), "main");
        gui_layer_add_input_callback(gui_get_layer(gui, GuiLayerIdTop), user_input, (void*)"topuser");
        gui_unlock(gui);
        start_journal();

        send(gui, InputKeyOk);
        EXPECT_EQ(journal, (std::vector<std::string>{"!top1:4", "top2:4"}));

        // Without the consumer the event goes on through the user pass of Top
        // (not consumed) to Main and Bottom, and is dropped.
        gui_lock(gui);
        widget_free(first);
        gui_layer_add_input_callback(gui_get_layer(gui, GuiLayerIdBottom), user_input, (void*)"bottomuser");
        gui_unlock(gui);
        journal.clear();
        send(gui, InputKeyBack);
        EXPECT_EQ(journal, (std::vector<std::string>{"top2:5", "topuser:5", "main:5", "bottomuser:5"}));

        // A consuming user callback stops the event before Main.
        gui_lock(gui);
        GuiLayer* top = gui_get_layer(gui, GuiLayerIdTop);
        // Removal goes by function; then two callbacks with one function but different contexts
        // run in the order added, and topuser2 still runs after !topuser consumes.
        gui_layer_remove_input_callback(top, user_input);
        gui_layer_add_input_callback(top, user_input, (void*)"!topuser");
        gui_layer_add_input_callback(top, user_input, (void*)"topuser2");
        gui_unlock(gui);
        journal.clear();
        send(gui, InputKeyLeft);
        EXPECT_EQ(journal, (std::vector<std::string>{"top2:3", "!topuser:3", "topuser2:3"}));
    });
}

// Front before back within Main; both consume yet both see the event, and Bottom does not.
TEST(GuiService, BothDisplaysOfALayerGetTheEventFrontFirst) {
    journal.clear();
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        recorder(root(gui, GuiLayerIdMain, GuiDisplayIdBack), "!back");
        recorder(root(gui, GuiLayerIdMain, GuiDisplayIdFront), "!front");
        recorder(root(gui, GuiLayerIdBottom, GuiDisplayIdFront), "bottom");
        gui_unlock(gui);
        start_journal();
        send(gui, InputKeyUp);
        EXPECT_EQ(journal, (std::vector<std::string>{"!front:0", "!back:0"}));
    });
}

// The hidden recorder and its consuming child are both skipped, so shown and child, which consume
// nothing, both get the event.
TEST(GuiService, AHiddenWidgetAndItsSubtreeSeeNoInput) {
    journal.clear();
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        Widget* hidden = recorder(root(gui, GuiLayerIdMain, GuiDisplayIdFront), "hidden");
        recorder(hidden, "!inside");
        Widget* shown = recorder(root(gui, GuiLayerIdMain, GuiDisplayIdFront), "shown");
        recorder(shown, "child");
        lv_obj_add_flag(hidden, LV_OBJ_FLAG_HIDDEN);
        gui_unlock(gui);
        start_journal();
        send(gui, InputKeyDown);
        // The parent asks its own callback first, then its children.
        EXPECT_EQ(journal, (std::vector<std::string>{"shown:1", "child:1"}));
    });
}

// The style hook runs once at creation, chosen by the display of the root the widget is made
// under.
TEST(GuiService, NewWidgetsAreStyledForTheirDisplay) {
    journal.clear();
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        recorder(root(gui, GuiLayerIdMain, GuiDisplayIdFront), "a");
        recorder(root(gui, GuiLayerIdMain, GuiDisplayIdBack), "b");
        // A plain object is no widget: no hook.
        lv_obj_create(root(gui, GuiLayerIdMain, GuiDisplayIdBack));
        gui_unlock(gui);
        EXPECT_EQ(journal, (std::vector<std::string>{"style front a", "style back b"}));
    });
}

// Direct mode flushes every changed area; the panel gets the frame once per
// refresh all the same.
TEST(GuiService, ARefreshHandsTheFrameOverOnce) {
    // Two 4x4 squares at opposite corners of the back Main root; after a first settle, recolouring
    // both must cost exactly one back frame and no front frame.
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        Widget* corners[2];
        for(int i = 0; i < 2; i++) {
            corners[i] = widget_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack));
            widget_set_width(corners[i], 4);
            widget_set_height(corners[i], 4);
            widget_set_align(corners[i], i ? AlignBottomRight : AlignTopLeft);
        }
        gui_unlock(gui);
        gui_test::settle();
        const uint32_t front_before = gui_test::display_log(GuiDisplayIdFront).frames;
        const uint32_t back_before = gui_test::display_log(GuiDisplayIdBack).frames;
        gui_lock(gui);
        for(Widget* corner : corners) widget_set_background_color(corner, 255, 255, 255, 255);
        gui_unlock(gui);
        gui_test::settle();
        EXPECT_EQ(gui_test::display_log(GuiDisplayIdBack).frames, back_before + 1);
        EXPECT_EQ(gui_test::display_log(GuiDisplayIdFront).frames, front_before);
        // Frames are row-major at one byte a pixel: 79 × 160 + 147 = 12787 is the bottom-right
        // pixel of the 148-wide root, and column 159 of that row lies outside it and stays 0.
        const std::vector<uint8_t>& frame = gui_test::display_log(GuiDisplayIdBack).last;
        EXPECT_EQ(frame[0], 0xFF); // top-left corner of the Main root
        EXPECT_EQ(frame[79 * 160 + 147], 0xFF); // bottom-right corner of the 148-pixel root
        EXPECT_EQ(frame[79 * 160 + 159], 0x00);
    });
}

TEST(GuiService, ToolkitLogLinesReachTheLogWithoutTheirNewline) {
    // Each line is passed with a trailing \n; the expected console text ends each with \r\n
    // instead, so that newline is dropped and the log adds its own line end.
    const auto result = run_with_gui([](Gui*) {
        const struct {
            lv_log_level_t level;
            const char* text;
        } lines[] = {
            {LV_LOG_LEVEL_INFO, "info line\n"},
            {LV_LOG_LEVEL_WARN, "warn line\n"},
            {LV_LOG_LEVEL_ERROR, "error line\n"},
            {LV_LOG_LEVEL_TRACE, "trace line\n"},
            {LV_LOG_LEVEL_USER, "user line\n"},
        };
        for(const auto& line : lines) gui_log_callback(line.level, line.text);
    });
    for(const char* expected : {"[I][Gui] \x1b[0minfo line\r\n", "[W][Gui] \x1b[0mwarn line\r\n",
                                "[E][Gui] \x1b[0merror line\r\n"}) {
        EXPECT_NE(result.console.find(expected), std::string::npos) << expected << "\n" << result.console;
    }
    // Trace and user lines are Debug, below the default threshold.
    EXPECT_EQ(result.console.find("trace line"), std::string::npos);
    EXPECT_EQ(result.console.find("user line"), std::string::npos);
}

// Each EXPECT_DEATH runs a whole board in a child process with halting options: a layer id of
// GuiLayerIdMax, a display id of GuiDisplayIdMax and a null Gui each trip an assert, and locking
// twice from one thread trips a check, so the lock is not reentrant.
TEST(GuiServiceDeathTest, BadIdsAndARetakenLockStopTheSystem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process for each board run
    gui_test::GuiRunOptions halting;
    halting.halting = true;
    EXPECT_DEATH(run_with_gui([](Gui* gui) { gui_get_layer(gui, GuiLayerIdMax); }, halting), "vora_assert failed");
    EXPECT_DEATH(run_with_gui([](Gui* gui) { gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdMax); },
                              halting),
                 "vora_assert failed");
    EXPECT_DEATH(run_with_gui([](Gui*) { gui_lock(nullptr); }, halting), "vora_assert failed");
    EXPECT_DEATH(run_with_gui(
                     [](Gui* gui) {
                         gui_lock(gui);
                         gui_lock(gui);
                     },
                     halting),
                 "vora_check failed");
}

} // namespace
