// The interactive modules driven by keys as a person would: menus, dialog and
// the variable-item list with its editors.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "services/gui/modules/dialog.h"
#include "gui_harness.h"
#include "services/gui/modules/menu.h"
#include "services/gui/modules/submenu.h"
#include "services/gui/modules/var_item_editor.h"
#include "services/gui/modules/var_item_list.h"

namespace {

using gui_test::press;
using gui_test::root;
using gui_test::run_with_gui;

// Shared record of every callback the tests see, each entry "tag:number"; each test that checks it
// clears it first, and entries keep their order of arrival, so the expectations compare whole
// sequences.
std::vector<std::string> calls;

// The context is the tag string given at registration, read as a NUL-terminated C string; the
// index is appended in decimal, so index 14 under "menu" records "menu:14".
void note_index(uint32_t index, void* context) {
    calls.push_back(std::string((const char*)context) + ":" + std::to_string(index));
}

// Widens the dialog's 8-bit option to reuse the same format, so option 1 records as "dialog:1".
void note_option(uint8_t option, void* context) {
    note_index(option, context);
}

// Records the item's value read at the moment of the call rather than any argument, so a report
// shows the value after the change, such as "second:10".
void note_item(VarItem* item, void* context) {
    calls.push_back(std::string((const char*)context) + ":" + std::to_string(var_item_get_value(item)));
}

// Catches the keys that reach the layer's own callbacks, logged by numeric key code; its entries
// show which presses a module left unconsumed. It returns false for every key.
bool layer_callback(const InputEvent* event, void*) {
    calls.push_back("layer:" + std::to_string(event->key));
    return false;
}

// The editor of a variable item and its parts, as the tree holds them.
lv_obj_t* editor_of(VarItem* item) {
    // Casts the item to its LVGL object and takes child index 2; value_text and arrow_disabled
    // both build on this position, so a change to the item's child order breaks all three.
    return lv_obj_get_child((lv_obj_t*)item, 2);
}

// Child 1 of the editor is the label between the two arrows; its text is copied into the
// std::string at once.
std::string value_text(VarItem* item) {
    return lv_label_get_text(lv_obj_get_child(editor_of(item), 1));
}

// Side 0 picks child 0, the arrow toward the minimum, and any other side picks child 2, the arrow
// toward the maximum, as ValueTexts shows at -5 and at 20.
bool arrow_disabled(VarItem* item, int side) {
    return lv_obj_has_state(lv_obj_get_child(editor_of(item), side ? 2 : 0), LV_STATE_DISABLED);
}

TEST(VarItemStep, MovesAlongTheStepGridWithinTheLimits) {
    // Each case is the current value, the limits, the step, the direction and the result. Off-grid
    // values move to the neighbouring multiple of the step: 7 up with step 5 gives 10, 7 down
    // gives 5. With step INT32_MAX the multiples in range are -INT32_MAX, 0 and INT32_MAX, so
    // INT32_MIN up lands on -INT32_MAX.
    const struct {
        int32_t value, min, max, step;
        bool up;
        int32_t expected;
    } cases[] = {
        {0, 0, 100, 5, true, 5},
        {10, 0, 100, 5, false, 5},
        {7, 0, 100, 5, true, 10}, // off the grid: to the next grid point each way
        {7, 0, 100, 5, false, 5},
        {-7, -100, 100, 5, true, -5},
        {-7, -100, 100, 5, false, -10},
        {10, 0, 12, 5, true, 12}, // clamped to a maximum off the grid
        {12, 0, 12, 5, true, 12},
        {2, 1, 12, 5, false, 1}, // and to a minimum off the grid
        {INT32_MAX - 1, INT32_MIN, INT32_MAX, 1000, true, INT32_MAX}, // no overflow
        {INT32_MIN + 1, INT32_MIN, INT32_MAX, 1000, false, INT32_MIN},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, true, -INT32_MAX}, // the grid is ..., -INT32_MAX, 0, ...
        {INT32_MIN + 1, INT32_MIN, INT32_MAX, INT32_MAX, true, 0},
    };
    for(const auto& c : cases) {
        // The streamed text names the failing case, since the loop otherwise reports only the two
        // numbers.
        EXPECT_EQ(var_item_step_value(c.value, c.min, c.max, c.step, c.up), c.expected)
            << c.value << (c.up ? " up" : " down") << " step " << c.step << " in [" << c.min << ", " << c.max << "]";
    }
}

TEST(VarItemList, ValueTexts) {
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        VarItemList* list = var_item_list_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack));
        // Limits of 0 to 600 minutes in steps of 15; the last case, 605, is clamped to 600 and so
        // reads "10 h", whole hours drop the minutes and values under an hour show minutes only.
        VarItem* time = var_item_list_add_timebox(list, "Sleep", 0, 600, 15);
        const struct {
            int32_t minutes;
            const char* text;
        } times[] = {{90, "1:30"}, {120, "2 h"}, {45, "45 m"}, {0, "0 m"}, {605, "10 h"}};
        for(const auto& t : times) {
            var_item_set_value(time, t.minutes);
            EXPECT_EQ(value_text(time), t.text) << t.minutes;
        }
        // The spinbox starts at its minimum, -5, shown with the unit after a space, and the arrow
        // toward the minimum is disabled there.
        VarItem* spin = var_item_list_add_spinbox(list, "Level", "dB", -5, 20, 5);
        EXPECT_EQ(value_text(spin), "-5 dB");
        EXPECT_TRUE(arrow_disabled(spin, 0));
        EXPECT_FALSE(arrow_disabled(spin, 1));
        // With this flag the minimum shows the special string below instead of "-5 dB".
        var_item_set_flags(spin, VarItemFlagMinIsInf);
        EXPECT_EQ(value_text(spin), "\xE2\x88\x9E");
        // 99 is above the maximum of 20, so the stored value becomes 20, the text follows, and the
        // disabled arrow moves to the maximum side.
        var_item_set_value(spin, 99); // clamped
        EXPECT_EQ(var_item_get_value(spin), 20);
        EXPECT_EQ(value_text(spin), "20 dB");
        EXPECT_TRUE(arrow_disabled(spin, 1));
        EXPECT_FALSE(arrow_disabled(spin, 0));

        static const char* const modes[] = {"Low", "High"};
        // A selector shows the chosen option followed by its unit, starting at option 0.
        VarItem* selector = var_item_list_add_selector(list, "Mode", "gain", modes, 2);
        EXPECT_EQ(value_text(selector), "Low gain");
        static const VarItemKeyValue rates[] = {{"Slow", 10}, {"Fast", 50}};
        // The stored value is the index into the table, not the key: key 50 selects index 1 and
        // shows "Fast" with no unit since the unit is null; key 33 is not in the table, so the
        // call returns false and index 1 stays.
        VarItem* rate = var_item_list_add_selector_key_value(list, "Rate", nullptr, rates, 2);
        EXPECT_TRUE(var_item_set_value_key_value(rate, rates, 2, 50));
        EXPECT_EQ(value_text(rate), "Fast");
        EXPECT_FALSE(var_item_set_value_key_value(rate, rates, 2, 33));
        EXPECT_EQ(var_item_get_value(rate), 1);
        VarItem* toggle = var_item_list_add_switch(list, "Wi-Fi");
        EXPECT_EQ(value_text(toggle), "Off");
        var_item_set_value(toggle, 1);
        EXPECT_EQ(value_text(toggle), "On");
        // Freed while the lock is still held, like every other change to the widget tree here.
        var_item_list_free(list);
        gui_unlock(gui);
    });
}

TEST(VarItemList, KeysFocusEditStepAndReport) {
    // Cleared before the GUI runs, since earlier tests leave entries behind.
    calls.clear();
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        VarItemList* list = var_item_list_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack));
        VarItem* first = var_item_list_add_spinbox(list, "A", nullptr, 0, 12, 5);
        VarItem* second = var_item_list_add_spinbox(list, "B", nullptr, 0, 12, 5);
        var_item_set_change_callback(first, note_item, (void*)"first");
        var_item_set_change_callback(second, note_item, (void*)"second");
        // The layer callback sees only what the list leaves over; the lock is released before any
        // press, since each press is handled on the GUI side, and taken again only for direct
        // state checks.
        gui_layer_add_input_callback(gui_get_layer(gui, GuiLayerIdMain), layer_callback, nullptr);
        gui_unlock(gui);

        // Not editing: Back is left to the layer's callbacks.
        press(gui, InputKeyBack);
        EXPECT_EQ(calls, (std::vector<std::string>{"layer:5"}));
        calls.clear();
        // Up moves the focus forward through the list, from A to B.
        press(gui, InputKeyUp); // the next item: B
        press(gui, InputKeyOk); // edit B
        gui_lock(gui);
        // While editing, the edit state sits on the editor and the row drops its focus state;
        // ending the edit reverses both.
        EXPECT_TRUE(lv_obj_has_state(editor_of(second), LV_STATE_EDITED));
        EXPECT_FALSE(lv_obj_has_state((lv_obj_t*)second, LV_STATE_FOCUSED));
        gui_unlock(gui);
        // From 0 the Ups give 5, 10, then 12 clamped at the maximum, and the fourth changes
        // nothing and reports nothing; Down from the off-grid 12 goes to the grid point 10.
        for(int i = 0; i < 4; i++) press(gui, InputKeyUp);
        press(gui, InputKeyDown);
        // Long presses change nothing and are not consumed.
        press(gui, InputKeyUp, InputTypeLong);
        EXPECT_EQ(calls, (std::vector<std::string>{"second:5", "second:10", "second:12", "second:10",
                                                   "layer:0"}));
        calls.clear();
        press(gui, InputKeyBack); // ends editing and reports once more
        EXPECT_EQ(calls, (std::vector<std::string>{"second:10"}));
        gui_lock(gui);
        EXPECT_FALSE(lv_obj_has_state(editor_of(second), LV_STATE_EDITED));
        EXPECT_TRUE(lv_obj_has_state((lv_obj_t*)second, LV_STATE_FOCUSED));
        // Editing B left A untouched.
        EXPECT_EQ(var_item_get_value(first), 0);
        gui_unlock(gui);
    });
}

TEST(Menu, UpAndDownMoveTheFocusOkCallsTheItem) {
    calls.clear();
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        // An empty menu on the front display and a full one on the back share the main layer, so
        // both receive the presses.
        Menu* empty = menu_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdFront));
        Menu* menu = menu_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack));
        // Items carry indexes 10 to 15, and the focus starts on the first added, so the selected
        // index reads 10, not a position.
        for(uint32_t i = 0; i < 6; i++) {
            menu_add_item(menu, "Item", nullptr, nullptr, 10 + i, note_index, (void*)"menu");
        }
        EXPECT_EQ(menu_get_selected_item_index(menu), 10u);
        gui_layer_add_input_callback(gui_get_layer(gui, GuiLayerIdMain), layer_callback, nullptr);
        gui_unlock(gui);
        // Up moves forward: four presses take the focus from 10 to 14.
        for(int i = 0; i < 4; i++) press(gui, InputKeyUp);
        press(gui, InputKeyOk); // the empty menu consumes it and calls nothing
        EXPECT_EQ(calls, (std::vector<std::string>{"menu:14"}));
        calls.clear();
        for(int i = 0; i < 9; i++) press(gui, InputKeyUp); // no wrap-around
        // Start activates the focused item like Ok: after the Ups stop at 15, Start records 15,
        // Down moves back to 14 and Ok records 14; only Right reaches the layer.
        press(gui, InputKeyStart);
        press(gui, InputKeyDown);
        press(gui, InputKeyOk);
        press(gui, InputKeyRight); // not for menus
        EXPECT_EQ(calls, (std::vector<std::string>{"menu:15", "menu:14", "layer:2"}));
        gui_lock(gui);
        menu_set_selected_item_index(menu, 11);
        EXPECT_EQ(menu_get_selected_item_index(menu), 11u);
        // After reset the selected index reads 0 even though no item carries index 0.
        menu_reset(menu);
        EXPECT_EQ(menu_get_selected_item_index(menu), 0u);
        menu_free(menu);
        menu_free(empty);
        gui_unlock(gui);
    });
}

TEST(Submenu, OkCallsTheFocusedItem) {
    calls.clear();
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        Submenu* submenu = submenu_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdFront));
        // Entries take indexes 0 to 2, with the focus starting on entry 0.
        for(uint32_t i = 0; i < 3; i++) submenu_add_item(submenu, "Entry", i, note_index, (void*)"sub");
        gui_unlock(gui);
        // Up moves to entry 1 and Ok reports it; the two Downs stop at entry 0 without wrapping,
        // and Start reports entry 0.
        press(gui, InputKeyUp);
        press(gui, InputKeyOk);
        press(gui, InputKeyDown);
        press(gui, InputKeyDown);
        press(gui, InputKeyStart);
        EXPECT_EQ(calls, (std::vector<std::string>{"sub:1", "sub:0"}));
        gui_lock(gui);
        // Each entry is a child of the submenu in order of adding, with its cursor as that entry's
        // child 0; only the focused entry's cursor carries the focus state.
        lv_obj_t* second_cursor = lv_obj_get_child(lv_obj_get_child((lv_obj_t*)submenu, 1), 0);
        EXPECT_FALSE(lv_obj_has_state(second_cursor, LV_STATE_FOCUSED));
        lv_obj_t* first_cursor = lv_obj_get_child(lv_obj_get_child((lv_obj_t*)submenu, 0), 0);
        EXPECT_TRUE(lv_obj_has_state(first_cursor, LV_STATE_FOCUSED));
        gui_unlock(gui);
    });
}

TEST(Dialog, ReportsTheFocusedOption) {
    calls.clear();
    run_with_gui([](Gui* gui) {
        gui_lock(gui);
        Dialog* dialog = dialog_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack));
        // Option 0 is the first text given and option 1 the second; the focus starts on option 0.
        dialog_set_options(dialog, "Yes", "No");
        gui_unlock(gui);
        press(gui, InputKeyOk); // no callback: consumed all the same
        gui_lock(gui);
        // A callback set later still takes effect for the following presses.
        dialog_set_callback(dialog, note_option, (void*)"dialog");
        gui_unlock(gui);
        press(gui, InputKeyOk);
        // Up moves to option 1, which Start then reports like Ok.
        press(gui, InputKeyUp);
        press(gui, InputKeyStart);
        press(gui, InputKeyUp); // stays on the last option
        press(gui, InputKeyOk);
        gui_lock(gui);
        // Selecting in code moves the focus that the next Ok reports.
        dialog_select_option(dialog, 0);
        gui_unlock(gui);
        press(gui, InputKeyOk);
        EXPECT_EQ(calls, (std::vector<std::string>{"dialog:0", "dialog:1", "dialog:1", "dialog:0"}));
    });
}

TEST(InteractiveDeathTest, ContractViolationsStopTheSystem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process for each board run
    // With halting set, a failed assertion ends the run, and EXPECT_DEATH matches the message
    // printed before it.
    gui_test::GuiRunOptions halting;
    halting.halting = true;
    // Takes a plain function pointer, so only capture-free lambdas fit; the lock is never released
    // because the body is expected to end the process.
    auto on_gui = [&](void (*body)(Widget*)) {
        run_with_gui(
            [body](Gui* gui) {
                gui_lock(gui);
                body(root(gui, GuiLayerIdMain, GuiDisplayIdBack));
            },
            halting);
    };
    // A step of 0 would divide by zero when stepping.
    EXPECT_DEATH(on_gui([](Widget* parent) { var_item_list_add_spinbox(var_item_list_alloc(parent), "x", nullptr, 0, 9, 0); }),
                 "vora_assert failed");
    // A minimum of 9 above a maximum of 0 is rejected when the timebox is added.
    EXPECT_DEATH(on_gui([](Widget* parent) { var_item_list_add_timebox(var_item_list_alloc(parent), "x", 9, 0, 1); }),
                 "vora_assert failed");
    // Index 2 on a dialog with no options set trips the assertion.
    EXPECT_DEATH(on_gui([](Widget* parent) { dialog_select_option(dialog_alloc(parent), 2); }), "vora_assert failed");
}

} // namespace
