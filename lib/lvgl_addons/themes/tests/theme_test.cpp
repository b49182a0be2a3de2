// The two themes on displays of the device's sizes: the styles each class
// gets, and golden pictures of a label, items in their states and a
// progress bar on each display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "lvgl.h"
#include "lvgl_addons/fonts/lumo_fonts.h"
#include "lvgl_addons/fs/lv_storage_fs.h"
#include "png/lv_snapshot_png.h"
#include "services/font_registry/font_registry.h"
#include "storage_fixture.h"
#include "lvgl_addons/themes/theme_classes.h"
#include "lvgl_addons/themes/themes.h"
#include "vora/core/record.h"

// The GUI's widget classes as the themes see them: plain classes over the
// widget base, the label module theme-inheritable as in the GUI.
#define TEST_CLASS(cls, base, inherit)                                                                   \
    const lv_obj_class_t cls = {.base_class = base, .constructor_cb = nullptr, .destructor_cb = nullptr,     \
                                .event_cb = nullptr, .user_data = nullptr, .name = #cls,                    \
                                .width_def = LV_SIZE_CONTENT, .height_def = LV_SIZE_CONTENT, .editable = 0, \
                                .group_def = 0, .instance_size = sizeof(lv_obj_t), .theme_inheritable = inherit}
// widget_lvgl_class sits directly on lv_obj_class, and every other class here derives from it;
// only the label class has theme_inheritable set.
TEST_CLASS(widget_lvgl_class, &lv_obj_class, 0);
TEST_CLASS(label_lvgl_class, &widget_lvgl_class, 1);
TEST_CLASS(menu_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(menu_item_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(menu_icon_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(menu_icon_animated_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(menu_sublabel_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(menu_arrow_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(submenu_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(submenu_item_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(submenu_cursor_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(var_item_list_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(var_item_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(var_item_editor_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(var_item_cursor_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(var_item_arrow_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(dialog_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(dialog_text_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(dialog_text_sub_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(dialog_option_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(dialog_cursor_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(progress_bar_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(progress_bar_fill_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(title_card_label_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(title_card_container_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(qr_code_card_lvgl_class, &widget_lvgl_class, 0);
TEST_CLASS(anim_title_card_lvgl_class, &widget_lvgl_class, 0);
// Derived from a styled class: the themes match exact classes only.
TEST_CLASS(derived_menu_item_class, &menu_item_lvgl_class, 0);

using storage_test::CardFolder;
using storage_test::read_host_file;
using storage_test::run_with_storage;

namespace {

// Back is a 160 x 80 L8 panel and Front a 72 x 16 RGB888 panel, as make_display sets them.
enum class Panel { Back, Front };

std::string panel_name(Panel panel) {
    return panel == Panel::Back ? "back" : "front";
}

// The pixels stay in the caller's buffer in direct mode, so the flush only has to report that it
// is ready.
void flush(lv_display_t* display, const lv_area_t*, uint8_t*) {
    lv_display_flush_ready(display);
}

// A display of the panel's size and format in direct mode, with its theme.
lv_display_t* make_display(Panel panel, std::vector<uint8_t>& buffer) {
    const bool back = panel == Panel::Back;
    const int32_t w = back ? 160 : 72, h = back ? 80 : 16;
    lv_display_t* display = lv_display_create(w, h);
    lv_display_set_color_format(display, back ? LV_COLOR_FORMAT_L8 : LV_COLOR_FORMAT_RGB888);
    // Back needs 160 * 80 * 1 = 12800 bytes and front 72 * 16 * 3 = 3456. The caller's vector must
    // outlive the display, which draws into it.
    buffer.assign(size_t(w) * h * (back ? 1 : 3), 0);
    lv_display_set_buffers(display, buffer.data(), nullptr, (uint32_t)buffer.size(), LV_DISPLAY_RENDER_MODE_DIRECT);
    lv_display_set_flush_cb(display, flush);
    // Setting the theme here styles the display's layers; objects made later get styled as they
    // are initialised.
    lv_display_set_theme(display, back ? lv_theme_back_alloc(display) : lv_theme_front_alloc(display));
    return display;
}

// lv_obj_class_create_obj only allocates. lv_obj_class_init_obj runs the constructors and applies
// the theme, so both steps are needed before styles can be read.
lv_obj_t* make(const lv_obj_class_t* cls, lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(cls, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

// An object of cls holding a toolkit label with text.
lv_obj_t* with_text(const lv_obj_class_t* cls, lv_obj_t* parent, const char* text) {
    lv_obj_t* obj = make(cls, parent);
    lv_label_set_text(lv_label_create(obj), text);
    return obj;
}

// Prepares a card folder and, with card_fonts, copies lumo_bold_10 and lumo_regular_14 from
// CARD_FONT_DIR into apps_assets/shared/fonts. It then starts the toolkit, storage driver and font
// registry inside the fixture and runs body. Without card_fonts the font files are absent, which
// the class test relies on for its fallback.
void with_toolkit(const std::function<void()>& body, bool card_fonts = false) {
    CardFolder card;
    if(card_fonts) {
        for(const char* name : {"lumo_bold_10", "lumo_regular_14"}) {
            storage_test::write_host_file(card.ext() / "apps_assets/shared/fonts" / (std::string(name) + ".font"),
                                          read_host_file(std::string(CARD_FONT_DIR) + "/" + name + ".font"));
        }
    }
    auto result = run_with_storage([&](Storage*) {
        lv_init();
        lv_storage_driver_init();
        font_registry_startup();
        body();
    });
    // The stop reason is not checked here; the console is printed only when a failure has been
    // recorded.
    if(::testing::Test::HasFailure()) std::fprintf(stderr, "%s\n", result.console.c_str());
}

uint32_t text_color(lv_obj_t* obj, lv_part_t part = LV_PART_MAIN) {
    // Drops the alpha byte that lv_color_to_u32 puts above RGB, so the tests compare plain
    // 0xRRGGBB values.
    return lv_color_to_u32(lv_obj_get_style_text_color(obj, part)) & 0xFFFFFF;
}

uint32_t bg_color(lv_obj_t* obj, lv_part_t part = LV_PART_MAIN) {
    return lv_color_to_u32(lv_obj_get_style_bg_color(obj, part)) & 0xFFFFFF;
}

} // namespace

TEST(Themes, ObjectsGetTheStylesOfTheirExactClass) {
    with_toolkit([] {
        std::vector<uint8_t> back_buffer, front_buffer;
        lv_display_t* back = make_display(Panel::Back, back_buffer);
        lv_obj_t* back_screen = lv_display_get_screen_active(back);
        // The bottom layer is the one screen object styled when the theme is set.
        lv_obj_t* bottom = lv_display_get_layer_bottom(back);
        // The bottom layer is opaque black, while the active screen stays transparent above it.
        EXPECT_EQ(lv_obj_get_style_bg_opa(bottom, LV_PART_MAIN), LV_OPA_COVER);
        EXPECT_EQ(bg_color(bottom), 0x000000u);
        EXPECT_EQ(lv_obj_get_style_bg_opa(back_screen, LV_PART_MAIN), LV_OPA_TRANSP);

        lv_obj_t* plain = lv_obj_create(back_screen);
        EXPECT_EQ(text_color(plain), 0xAAAAAAu);
        EXPECT_EQ(lv_obj_get_style_text_font(plain, LV_PART_MAIN), &lv_font_lumo_regular_9);
        EXPECT_EQ(lv_obj_get_style_width(plain, LV_PART_SCROLLBAR), 3);
        lv_obj_t* label = make(&label_lvgl_class, back_screen);
        // The label gets the widget style first and then the label style, whose white text wins
        // over the grey.
        EXPECT_EQ(text_color(label), 0xFFFFFFu); // the widget row, then the label row
        EXPECT_EQ(lv_obj_get_style_text_font(label, LV_PART_MAIN), &lv_font_lumo_regular_9);
        lv_obj_t* bar = make(&progress_bar_lvgl_class, back_screen);
        // 51 of 255 is a 20% background for the bar's track.
        EXPECT_EQ(lv_obj_get_style_bg_opa(bar, LV_PART_MAIN), 51);
        EXPECT_EQ(lv_obj_get_style_radius(bar, LV_PART_MAIN), 3);
        lv_obj_t* fill = make(&progress_bar_fill_lvgl_class, bar);
        EXPECT_EQ(lv_obj_get_style_bg_opa(fill, LV_PART_MAIN), LV_OPA_COVER);
        EXPECT_EQ(bg_color(fill), 0xFFFFFFu);
        EXPECT_EQ(lv_obj_get_style_radius(fill, LV_PART_MAIN), 3);
        lv_obj_t* item = make(&menu_item_lvgl_class, back_screen);
        EXPECT_EQ(lv_obj_get_style_radius(item, LV_PART_MAIN), 4);
        lv_obj_add_state(item, LV_STATE_FOCUSED);
        // A focused item is drawn inverted: a white background with black text.
        EXPECT_EQ(bg_color(item), 0xFFFFFFu);
        EXPECT_EQ(text_color(item), 0x000000u);
        lv_obj_t* derived = make(&derived_menu_item_class, back_screen);
        // The derived class gets none of the menu item's styles, so the radius stays at the
        // default 0.
        EXPECT_EQ(lv_obj_get_style_radius(derived, LV_PART_MAIN), 0);
        // The dialog texts and the title card use fonts of their own; the
        // missing lumo_regular_14 file falls back to the default font.
        lv_obj_t* text = make(&dialog_text_lvgl_class, back_screen);
        EXPECT_EQ(lv_obj_get_style_text_font(text, LV_PART_MAIN), &lv_font_lumo_regular_7);
        lv_obj_t* title = make(&title_card_label_lvgl_class, back_screen);
        EXPECT_EQ(lv_obj_get_style_text_font(title, LV_PART_MAIN), &lv_font_lumo_regular_5);

        // A second display gets the front theme, with its own colours and smaller font.
        lv_display_t* front = make_display(Panel::Front, front_buffer);
        lv_obj_t* front_screen = lv_display_get_screen_active(front);
        plain = lv_obj_create(front_screen);
        EXPECT_EQ(text_color(plain), 0x666666u);
        EXPECT_EQ(lv_obj_get_style_text_font(plain, LV_PART_MAIN), &lv_font_lumo_regular_5);
        label = make(&label_lvgl_class, front_screen);
        EXPECT_EQ(text_color(label), 0xFFFFFFu);
        bar = make(&progress_bar_lvgl_class, front_screen);
        EXPECT_EQ(bg_color(bar), 0x333333u);
        fill = make(&progress_bar_fill_lvgl_class, bar);
        EXPECT_EQ(bg_color(fill), 0x104224u);
        // The fill is a horizontal gradient from 0x104224 to 0x16A34A.
        EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_grad_color(fill, LV_PART_MAIN)) & 0xFFFFFF, 0x16A34Au);
        EXPECT_EQ(lv_obj_get_style_bg_grad_dir(fill, LV_PART_MAIN), LV_GRAD_DIR_HOR);
        lv_obj_t* menu = make(&menu_lvgl_class, front_screen);
        // The front theme makes menus snap their scrolled children to the centre vertically.
        EXPECT_EQ(lv_obj_get_scroll_snap_y(menu), LV_SCROLL_SNAP_CENTER);
        lv_obj_t* card = make(&anim_title_card_lvgl_class, front_screen);
        EXPECT_EQ(lv_obj_get_style_text_font(card, LV_PART_MAIN), &lv_font_lumo_regular_7);
    });
}

// Renders the panel's scene and compares it with its golden picture;
// VORA_UPDATE_GOLDEN=1 writes the picture instead (look at it before
// committing it).
void check_golden(Panel panel) {
    // The golden comes from GOLDEN_DIR. The rendered file goes to the temp directory under the
    // process id, so parallel runs do not overwrite each other.
    const std::string name = "theme_" + panel_name(panel) + ".png";
    const std::string golden = std::string(GOLDEN_DIR) + "/" + name;
    const std::string rendered =
        (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_" + name)).string();
    with_toolkit(
        [&] {
            std::vector<uint8_t> buffer;
            lv_display_t* display = make_display(panel, buffer);
            lv_obj_t* screen = lv_display_get_screen_active(display);
            lv_obj_t* column = lv_obj_create(screen);
            lv_obj_remove_style_all(column);
            lv_obj_set_size(column, LV_PCT(100), LV_PCT(100));
            // The 16-pixel-high front panel lays items out in wrapping rows, the back panel in a
            // column.
            lv_obj_set_flex_flow(column, panel == Panel::Back ? LV_FLEX_FLOW_COLUMN : LV_FLEX_FLOW_ROW_WRAP);
            with_text(&label_lvgl_class, column, "Label");
            with_text(&menu_item_lvgl_class, column, "Item");
            lv_obj_add_state(with_text(&menu_item_lvgl_class, column, "Focused"), LV_STATE_FOCUSED);
            lv_obj_add_state(with_text(&var_item_arrow_lvgl_class, column, "Off"), LV_STATE_DISABLED);
            lv_obj_t* bar = make(&progress_bar_lvgl_class, column);
            lv_obj_set_size(bar, panel == Panel::Back ? 60 : 30, 4);
            lv_obj_t* fill = make(&progress_bar_fill_lvgl_class, bar);
            // The fill covers half the bar's width and all its height, so the picture shows a
            // half-full bar.
            lv_obj_set_size(fill, LV_PCT(50), LV_PCT(100));
            // Renders at once into the direct-mode buffer, so the snapshot sees the finished
            // frame.
            lv_refr_now(display);
            // Inside the lambda a failed ASSERT returns only from the lambda; the comparison below
            // still runs.
            ASSERT_TRUE(lv_snapshot_png_write(display, rendered.c_str()));
        },
        true);
    if(std::getenv("VORA_UPDATE_GOLDEN")) {
        // After the copy the comparison below compares the file with itself and passes.
        std::filesystem::copy_file(rendered, golden, std::filesystem::copy_options::overwrite_existing);
    }
    // Compares the two PNG files byte for byte.
    EXPECT_EQ(read_host_file(rendered), read_host_file(golden)) << rendered << " differs from " << golden;
}

TEST(Themes, BackDisplayGolden) {
    // Renders the 160 x 80 back panel with the back theme.
    check_golden(Panel::Back);
}

TEST(Themes, FrontDisplayGolden) {
    // Renders the 72 x 16 front panel with the front theme.
    check_golden(Panel::Front);
}
