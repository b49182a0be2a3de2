/*
 * Builds one small widget scene per GUI module for golden-picture tests, and generates the
 * animation files that two of those scenes load. Each build_ function takes a parent and a display
 * id, picks fonts and sizes per display through front and small_font, and returns its top widget.
 * exhibits pairs every builder with a name and the keys to press once both displays are built.
 * spinner_anim writes an uncompressed RGB888 animation file, and card_files places two of them
 * below "/ext" at the paths GALLERY_SPINNER_FRONT and GALLERY_SPINNER_BACK name. Those files must
 * be on the card before the animated exhibits are built.
 */
#include "gallery.h"

#include "services/gui/modules/anim_player.h"
#include "services/gui/modules/anim_title_card.h"
#include "services/gui/modules/dialog.h"
#include "services/gui/modules/flex_box.h"
#include "services/gui/modules/flex_layout.h"
#include "services/gui/modules/image.h"
#include "services/gui/modules/label.h"
#include "services/gui/modules/menu.h"
#include "services/gui/modules/overlap_fader.h"
#include "services/gui/modules/progress_bar.h"
#include "services/gui/modules/qr_code.h"
#include "services/gui/modules/submenu.h"
#include "services/gui/modules/title_card.h"
#include "services/gui/modules/var_item_list.h"

namespace gui_gallery {
namespace {

// Stringizes the size token into the font path, so FONT(5) gives the path ending in
// lumo_regular_5.font; the argument must be a literal token, not a variable.
#define FONT(size) "/ext/apps_assets/shared/fonts/lumo_regular_" #size ".font"

bool front(GuiDisplayId display) {
    return display == GuiDisplayIdFront;
}

const char* small_font(GuiDisplayId display) {
    return front(display) ? FONT(5) : FONT(7);
}

Label* text(Widget* parent, const char* value, const char* font) {
    Label* label = label_alloc(parent);
    label_set_font(label, font);
    label_set_text(label, value);
    return label;
}

// A row of an icon and two labels, packed at the row's start and centred across it, 2 pixels apart
// on the front and 4 on the back; the box itself is centred in its parent.
Widget* build_flex_box(Widget* parent, GuiDisplayId display) {
    FlexBox* box = flex_box_alloc(parent);
    flex_box_set_flow(box, FlexBoxFlowRow);
    flex_box_set_align(box, FlexBoxAlignStart, FlexBoxAlignCenter);
    flex_box_set_spacing(box, front(display) ? 2 : 4);
    widget_set_align(flex_box_get_base(box), AlignCenter);
    image_set_source(image_alloc(flex_box_get_base(box)), &I_load_error_9x9);
    text(flex_box_get_base(box), "Box", small_font(display));
    text(flex_box_get_base(box), "row", small_font(display));
    return flex_box_get_base(box);
}

Widget* build_flex_layout(Widget* parent, GuiDisplayId display) {
    FlexLayout* layout = flex_layout_alloc(parent, FlexLayoutTypeColumn);
    flex_layout_set_spacing(layout, 1);
    flex_layout_set_align(layout, FlexLayoutAlignCenter, FlexLayoutAlignStart, FlexLayoutAlignCenter);
    text(flex_layout_get_base(layout), "Column", small_font(display));
    ProgressBar* bar = progress_bar_alloc(flex_layout_get_base(layout));
    widget_set_height(progress_bar_get_base(bar), 4);
    progress_bar_set_value(bar, 70);
    return flex_layout_get_base(layout);
}

// Two labels on the front and three on the back: the label wrapped at width 40 is built only for
// the back, where FONT(7) is also what small_font picks. The faded label is sized to its content.
Widget* build_labels(Widget* parent, GuiDisplayId display) {
    FlexLayout* layout = flex_layout_alloc(parent, FlexLayoutTypeColumn);
    text(flex_layout_get_base(layout), "Plain label", small_font(display));
    Label* faded = text(flex_layout_get_base(layout), "Faded 88", small_font(display));
    label_set_text_color(faded, Color{0x00, 0xFF, 0xFF, 0x88});
    widget_set_width(label_get_base(faded), LV_SIZE_CONTENT);
    if(!front(display)) {
        Label* wrapped = text(flex_layout_get_base(layout), "Wraps at forty pixels", FONT(7));
        widget_set_width(label_get_base(wrapped), 40);
    }
    return flex_layout_get_base(layout);
}

// Points at an image path that card_files never writes, so the picture shows what the image module
// draws when loading fails.
Widget* build_image(Widget* parent, GuiDisplayId) {
    Image* image = image_alloc(parent);
    image_set_source(image, "/ext/apps_assets/shared/images/missing.image");
    widget_set_align(image_get_base(image), AlignCenter);
    return image_get_base(image);
}

// Returns a plain wrapper rather than the bar, so the bar is centred inside the wrapper; it is 4
// pixels high on the front, 6 on the back.
Widget* build_progress_bar(Widget* parent, GuiDisplayId display) {
    Widget* box = widget_alloc(parent);
    ProgressBar* bar = progress_bar_alloc(box);
    widget_set_height(progress_bar_get_base(bar), front(display) ? 4 : 6);
    widget_set_align(progress_bar_get_base(bar), AlignCenter);
    progress_bar_set_value(bar, 50);
    return box;
}

// A 9-pixel row: the left label grows into whatever width the percentage label, sized to its text,
// leaves over, and the 10-pixel fader is aligned against the percentage label's left side.
Widget* build_overlap_fader(Widget* parent, GuiDisplayId display) {
    FlexLayout* row = flex_layout_alloc(parent, FlexLayoutTypeRow);
    widget_set_height(flex_layout_get_base(row), 9);
    Label* left = text(flex_layout_get_base(row), "Text under the fader", small_font(display));
    flex_layout_set_child_widget_grow(row, label_get_base(left), 1);
    Label* right = text(flex_layout_get_base(row), "42%", small_font(display));
    widget_set_size_content(label_get_base(right));
    OverlapFader* fader = overlap_fader_alloc(flex_layout_get_base(row));
    widget_set_width(overlap_fader_get_base(fader), 10);
    overlap_fader_align_to(fader, label_get_base(right), OverlapFaderSideLeft);
    return flex_layout_get_base(row);
}

Widget* build_title_card(Widget* parent, GuiDisplayId) {
    TitleCard* card = title_card_alloc(parent);
    title_card_set_icon(card, &I_load_error_9x9);
    title_card_set_title(card, "Title");
    widget_set_align(title_card_get_base(card), AlignCenter);
    return title_card_get_base(card);
}

// The front gets the 8x8 spinner and the back the 16x16 one, both generated by card_files.
Widget* build_anim_title_card(Widget* parent, GuiDisplayId display) {
    AnimTitleCard* card = anim_title_card_alloc(parent);
    anim_title_card_set_icon(card, front(display) ? GALLERY_SPINNER_FRONT : GALLERY_SPINNER_BACK);
    anim_title_card_set_title(card, "Animated");
    return anim_title_card_get_base(card);
}

Widget* build_anim_player(Widget* parent, GuiDisplayId display) {
    AnimPlayer* player = anim_player_alloc(parent);
    anim_player_set_source(player, front(display) ? GALLERY_SPINNER_FRONT : GALLERY_SPINNER_BACK);
    widget_set_align(anim_player_get_base(player), AlignCenter);
    return anim_player_get_base(player);
}

// 16 pixels on the front, the full height of its 72x16 panel, and 50 on the back.
Widget* build_qr_code(Widget* parent, GuiDisplayId display) {
    QRCode* qr = qr_code_alloc(parent);
    qr_code_set_size(qr, front(display) ? 16 : 50);
    qr_code_set_data(qr, "vora");
    widget_set_align(qr_code_get_base(qr), AlignCenter);
    return qr_code_get_base(qr);
}

Widget* build_dialog(Widget* parent, GuiDisplayId) {
    Dialog* dialog = dialog_alloc(parent);
    dialog_set_text(dialog, "Apply update?");
    dialog_set_text_sub(dialog, "Takes a minute");
    dialog_set_options(dialog, "Yes", "No");
    return dialog_get_base(dialog);
}

// Odd indices (Second, Fourth, Sixth) get the subtitle "sub", and only the fifth item takes the
// animated spinner as its icon, the item exhibits scrolls to.
Widget* build_menu(Widget* parent, GuiDisplayId display) {
    Menu* menu = menu_alloc(parent);
    static const char* const names[] = {"First", "Second", "Third", "Fourth", "Fifth", "Sixth"};
    for(uint32_t i = 0; i < 6; i++) {
        const void* icon = i == 4 ? (const void*)(front(display) ? GALLERY_SPINNER_FRONT : GALLERY_SPINNER_BACK)
                                  : (const void*)&I_load_error_9x9;
        menu_add_item(menu, names[i], i % 2 ? "sub" : nullptr, icon, i, nullptr, nullptr);
    }
    return menu_get_base(menu);
}

Widget* build_submenu(Widget* parent, GuiDisplayId) {
    Submenu* submenu = submenu_alloc(parent);
    static const char* const names[] = {"Brightness", "Volume", "Language", "About"};
    for(uint32_t i = 0; i < 4; i++) submenu_add_item(submenu, names[i], i, nullptr, nullptr);
    return submenu_get_base(submenu);
}

// Four rows in order: a spin box, a time box moved to 90 after creation, a two-choice selector and
// a switch.
Widget* build_var_item_list(Widget* parent, GuiDisplayId) {
    VarItemList* list = var_item_list_alloc(parent);
    var_item_list_add_spinbox(list, "Level", "dB", 0, 12, 5);
    VarItem* timeout = var_item_list_add_timebox(list, "Sleep", 0, 240, 15);
    var_item_set_value(timeout, 90);
    static const char* const choices[] = {"Low", "High"};
    var_item_list_add_selector(list, "Mode", nullptr, choices, 2);
    var_item_list_add_switch(list, "Wi-Fi");
    return var_item_list_get_base(list);
}

} // namespace

// A function-local static built on first call, so the reference stays valid while
// INSTANTIATE_TEST_SUITE_P reads it. Names become test names and golden file prefixes, so they
// must be unique and made of letters, digits and underscores.
const std::vector<Exhibit>& exhibits() {
    static const std::vector<Exhibit> all = {
        {"flex_box", build_flex_box, {}},
        {"flex_layout", build_flex_layout, {}},
        {"label", build_labels, {}},
        {"image_load_error", build_image, {}},
        {"progress_bar", build_progress_bar, {}},
        {"overlap_fader", build_overlap_fader, {}},
        {"title_card", build_title_card, {}},
        {"anim_title_card", build_anim_title_card, {}},
        {"anim_player", build_anim_player, {}},
        {"qr_code", build_qr_code, {}},
        // The second option selected.
        {"dialog", build_dialog, {InputKeyUp}},
        // Scrolled to its fifth item.
        {"menu", build_menu, {InputKeyUp, InputKeyUp, InputKeyUp, InputKeyUp}},
        {"submenu", build_submenu, {InputKeyUp}},
        // The spin box (0..12, step 5) stepped past its maximum: 5, 10, 12, 12.
        {"var_item_list", build_var_item_list, {InputKeyOk, InputKeyUp, InputKeyUp, InputKeyUp, InputKeyUp}},
    };
    return all;
}

std::string spinner_anim(uint8_t size, uint8_t frames, uint8_t fps) {
    // Bytes per frame at 3 per pixel: 192 for size 8, 768 for size 16. size must be at least 2,
    // since size − 1 is a divisor below, and packed must fit the two length bytes of a frame
    // record.
    const size_t packed = (size_t)size * size * 3;
    std::string frame_chunk;
    for(uint8_t f = 0; f < frames; f++) {
        std::string image(packed, '\0');
        // The ring's cells in order around the square, lit dimly, with a bright
        // dot at position f of the walk.
        const uint32_t perimeter = 4u * (size - 1u);
        // The ring has 4 × (size − 1) cells, 28 for size 8, split into four sides: p 0–6 along the
        // top left to right, 7–13 down the right, 14–20 right to left along the bottom, 21–27 up
        // the left, so each corner is drawn once.
        for(uint32_t p = 0; p < perimeter; p++) {
            uint32_t x, y;
            const uint32_t side = p / (size - 1u), offset = p % (size - 1u);
            if(side == 0) {
                x = offset, y = 0;
            } else if(side == 1) {
                x = size - 1u, y = offset;
            } else if(side == 2) {
                x = size - 1u - offset, y = size - 1u;
            } else {
                x = 0, y = size - 1u - offset;
            }
            // Integer division cuts the walk into one run per frame, and each cell falls in
            // exactly one run: for size 8 with 8 frames, frame 0 lights p 0–3 and frame 1 p 4–6;
            // for size 16 with 12 frames each run is 5 cells.
            const bool lit = p * frames / perimeter == f;
            // Row-major at 3 bytes a pixel: cell (7, 1) of an 8x8 frame starts at (1 × 8 + 7) × 3
            // = 45.
            const size_t at = ((size_t)y * size + x) * 3;
            image[at + 0] = (char)(lit ? 0x30 : 0x20); // blue
            image[at + 1] = (char)(lit ? 0xE0 : 0x40); // green
            image[at + 2] = (char)(lit ? 0x40 : 0x20); // red
        }
        // Each frame record is a 4-byte head, its length low byte first, then the pixels: 196
        // bytes a record for size 8.
        frame_chunk.push_back(0); // raw
        frame_chunk.push_back(1); // one display frame
        frame_chunk.push_back((char)(packed & 0xFF));
        frame_chunk.push_back((char)(packed >> 8));
        frame_chunk += image;
    }
    auto put32 = [](std::string& out, uint32_t value) {
        for(int i = 0; i < 4; i++) out.push_back((char)(value >> (8 * i)));
    };
    // The single section: the values 0 and frames − 1, the first frame record's offset, a zero
    // byte and "default" with its terminator, 21 bytes in all.
    std::string sections;
    put32(sections, 0);
    put32(sections, frames - 1u);
    // 57 is the 36-byte file header plus the section's 13 fixed bytes plus the 8 of "default" with
    // its terminator; it holds only while there is this one section with this name.
    put32(sections, 36 + 13 + 8); // the first frame record, after the one section
    sections.push_back(0);
    sections += std::string("default") + '\0';
    std::string file = "bicycle0";
    file.push_back(0); // flags
    file.push_back((char)size);
    file.push_back((char)size);
    file.push_back(0); // RGB888
    file.push_back((char)fps);
    file.push_back(0); // no RLE frames
    file.push_back(0);
    file.push_back(0); // reserved
    // For spinner_anim(8, 8, 10) these lengths are 21 and 8 × 196 = 1568, making a 1625-byte file.
    put32(file, (uint32_t)sections.size());
    put32(file, (uint32_t)frame_chunk.size());
    put32(file, 1); // sections
    put32(file, frames); // stored frames
    put32(file, frames); // display frames
    return file + sections + frame_chunk;
}

// Paths are relative to "/ext" and must match GALLERY_SPINNER_FRONT and GALLERY_SPINNER_BACK
// without that prefix: 8 frames of 8x8 for the front, 12 frames of 16x16 for the back, both at 10
// frames a second.
std::vector<std::pair<std::string, std::string>> card_files() {
    return {
        {"apps_assets/shared/animations/spinner_front_8x8.anim", spinner_anim(8, 8, 10)},
        {"apps_assets/shared/animations/spinner_back_16x16.anim", spinner_anim(16, 12, 10)},
    };
}

} // namespace gui_gallery
