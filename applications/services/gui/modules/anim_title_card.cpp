/*
 * Lays out an animated icon and a title in a centred flex row across its parent, with a wave
 * player stacked behind them that sits outside the layout, starts hidden and blends additively.
 * The constructor opens the wave file and pauses it at once. anim_title_card_run_background_anim
 * replays its "default" section once and shows it. While the wave plays, its frame callback moves
 * the icon and title vertically by a table, and on the last frame it hides and pauses the wave.
 * The title slide is a separate toolkit animation on the label's horizontal translation.
 */
#include "anim_title_card.h"

#include "vora/core/check.h"

struct AnimTitleCard {
    lv_obj_t obj;
    AnimPlayer* background_anim;
    AnimPlayer* icon_anim;
    lv_obj_t* title_label;
};

namespace {

// Vertical offset of the icon and title for the first frames of the wave.
constexpr int8_t card_offset_animation[30] = {
    0, 0, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1,
};

void anim_title_card_frame(AnimPlayer* player, const AnimFileFrameInfo* info, void* context) {
    AnimTitleCard* card = (AnimTitleCard*)context;
    // A damaged frame leaves the positions alone; the player has already released the wave by
    // then.
    if(info->flags & AnimFileFrameFlagError) return;
    // Frames 6 and 7 give 2 px, and any frame from 30 on gives 0.
    const int32_t offset = info->index < 30 ? card_offset_animation[info->index] : 0;
    lv_obj_set_style_translate_y(card->title_label, offset, LV_PART_MAIN);
    lv_obj_set_style_translate_y(anim_player_get_base(card->icon_anim), offset, LV_PART_MAIN);
    if(info->flags & AnimFileFrameFlagFinished) {
        // The offset stays at its value for the last frame (0 when that frame's index is 30 or
        // more).
        lv_obj_add_flag(anim_player_get_base(player), LV_OBJ_FLAG_HIDDEN);
        anim_player_pause(player);
    }
}

void anim_title_card_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    AnimTitleCard* card = (AnimTitleCard*)obj;
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    // Creation order sets the row order, so the icon sits left of the title. The background,
    // created last, does not take part in the layout.
    card->icon_anim = anim_player_alloc(obj);
    card->title_label = lv_obj_class_create_obj(&anim_title_card_label_lvgl_class, obj);
    lv_obj_class_init_obj(card->title_label);
    lv_label_set_text_static(card->title_label, "");
    lv_obj_set_style_text_color(card->title_label, lv_color_white(), LV_PART_MAIN);
    card->background_anim = anim_player_alloc(obj);
    lv_obj_t* background = anim_player_get_base(card->background_anim);
    lv_obj_add_flag(background, LV_OBJ_FLAG_IGNORE_LAYOUT);
    lv_obj_add_flag(background, LV_OBJ_FLAG_HIDDEN);
    lv_obj_set_style_blend_mode(background, LV_BLEND_MODE_ADDITIVE, LV_PART_MAIN);
    anim_player_set_frame_callback(card->background_anim, anim_title_card_frame, card);
    // set_source starts playback itself, so the wave is paused until a run is asked for. If the
    // file cannot be opened, the player shows the error image, which stays hidden.
    if(anim_player_set_source(card->background_anim, ANIM_TITLE_CARD_BACKGROUND)) {
        anim_player_pause(card->background_anim);
    }
}

void title_translate_x(void* object, int32_t value) {
    lv_obj_set_style_translate_x((lv_obj_t*)object, value, LV_PART_MAIN);
}

} // namespace

const lv_obj_class_t anim_title_card_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = anim_title_card_constructor,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "widget-anim-title-card",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(AnimTitleCard),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

// The title label's own class, a label with no added callbacks.
const lv_obj_class_t anim_title_card_label_lvgl_class = {
    .base_class = &lv_label_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "anim-title-card-label",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = 0,
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

AnimTitleCard* anim_title_card_alloc(Widget* parent) {
    vora_assert(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&anim_title_card_lvgl_class, parent);
    lv_obj_class_init_obj(obj);
    return (AnimTitleCard*)obj;
}

void anim_title_card_free(AnimTitleCard* card) {
    vora_assert(card);
    lv_obj_delete(&card->obj);
}

Widget* anim_title_card_get_base(AnimTitleCard* card) {
    vora_assert(card);
    return &card->obj;
}

bool anim_title_card_set_icon(AnimTitleCard* card, const char* anim_path) {
    vora_assert(card);
    vora_assert(anim_path);
    return anim_player_set_source(card->icon_anim, anim_path);
}

void anim_title_card_set_title(AnimTitleCard* card, const char* title) {
    vora_assert(card);
    vora_assert(title);
    // lv_label_set_text copies the string, so title need not outlive the call.
    lv_label_set_text(card->title_label, title);
}

bool anim_title_card_run_background_anim(AnimTitleCard* card) {
    vora_assert(card);
    // Fails when the wave file is not open. Without the loop flag the section plays once, and the
    // frame callback then hides it.
    if(!anim_player_set_section(card->background_anim, AnimFilePlayFlagNone, "default")) return false;
    lv_obj_remove_flag(anim_player_get_base(card->background_anim), LV_OBJ_FLAG_HIDDEN);
    return anim_player_start(card->background_anim);
}

bool anim_title_card_run_icon_anim(AnimTitleCard* card, const char* section) {
    vora_assert(card);
    vora_assert(section);
    // The icon player must hold a file, or this returns false.
    if(!anim_player_set_section(card->icon_anim, AnimFilePlayFlagLoop, section)) return false;
    return anim_player_start(card->icon_anim);
}

// lv_anim_start copies the descriptor, so a local one is enough. The offset is a style
// translation, so the label's place in the flex row does not move.
void anim_title_card_run_title_anim(AnimTitleCard* card, int32_t start, int32_t stop, uint32_t duration) {
    vora_assert(card);
    lv_anim_t anim;
    lv_anim_init(&anim);
    lv_anim_set_var(&anim, card->title_label);
    lv_anim_set_exec_cb(&anim, title_translate_x);
    lv_anim_set_values(&anim, start, stop);
    lv_anim_set_duration(&anim, duration);
    lv_anim_start(&anim);
}
