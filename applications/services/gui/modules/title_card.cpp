/*
 * Lays out an icon image and a title label side by side. The constructor builds both children
 * once, and the setters only change their content. Deleting the card deletes the children with it.
 */
#include "title_card.h"

#include "image.h"
#include "vora/core/check.h"

struct TitleCard {
    lv_obj_t obj;
    Image* icon_image;
    lv_obj_t* title_label;
};

namespace {

void title_card_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    TitleCard* card = (TitleCard*)obj;
    // Not scrollable, so an overlong title cannot make the card scroll.
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    // The image is created first, so it sits left of the title in the row.
    card->icon_image = image_alloc(obj);
    card->title_label = lv_obj_class_create_obj(&title_card_label_lvgl_class, obj);
    lv_obj_class_init_obj(card->title_label);
    // The static setter keeps a pointer to the literal instead of copying it, which works for a
    // string that lives for the whole program.
    lv_label_set_text_static(card->title_label, "");
    // White like the animated card's title: the front theme gives the card no
    // colours of its own.
    lv_obj_set_style_text_color(card->title_label, lv_color_white(), LV_PART_MAIN);
}

} // namespace

const lv_obj_class_t title_card_container_lvgl_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = title_card_constructor,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "title-card-container",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(TitleCard),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

const lv_obj_class_t title_card_label_lvgl_class = {
    .base_class = &lv_label_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "title-card-label",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = 0,
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

TitleCard* title_card_alloc(Widget* parent) {
    vora_assert(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&title_card_container_lvgl_class, parent);
    lv_obj_class_init_obj(obj);
    return (TitleCard*)obj;
}

void title_card_free(TitleCard* card) {
    vora_assert(card);
    lv_obj_delete(&card->obj);
}

Widget* title_card_get_base(TitleCard* card) {
    vora_assert(card);
    return &card->obj;
}

bool title_card_set_icon(TitleCard* card, const void* source) {
    vora_assert(card);
    // Passes image_set_source's result back unchanged.
    return image_set_source(card->icon_image, source);
}

void title_card_set_title(TitleCard* card, const char* title) {
    vora_assert(card);
    vora_assert(title);
    // Unlike the constructor's static text, this copies title, so the caller's buffer may be freed
    // afterwards.
    lv_label_set_text(card->title_label, title);
}
