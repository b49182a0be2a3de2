/*
 * Declares the exact widget classes that both themes key their rule tables on, so
 * theme_apply_rules can match an object with lv_obj_check_type. Each of these classes has one row
 * in the back table and one in the front table. Because matching is by exact class, a subclass
 * without a row of its own gets no theme styles.
 */
#pragma once
// The GUI's widget classes the themes style, by exact class. They are defined
// by the GUI's widget modules.
#include "lvgl.h"

extern const lv_obj_class_t widget_lvgl_class;
extern const lv_obj_class_t label_lvgl_class;
extern const lv_obj_class_t menu_lvgl_class;
extern const lv_obj_class_t menu_item_lvgl_class;
extern const lv_obj_class_t menu_icon_lvgl_class;
// Some rows are empty, such as this class on the back display: the object still matches and ends
// the search, so it gets no styles at all.
extern const lv_obj_class_t menu_icon_animated_lvgl_class;
extern const lv_obj_class_t menu_sublabel_lvgl_class;
extern const lv_obj_class_t menu_arrow_lvgl_class;
extern const lv_obj_class_t submenu_lvgl_class;
extern const lv_obj_class_t submenu_item_lvgl_class;
extern const lv_obj_class_t submenu_cursor_lvgl_class;
extern const lv_obj_class_t var_item_list_lvgl_class;
extern const lv_obj_class_t var_item_lvgl_class;
extern const lv_obj_class_t var_item_editor_lvgl_class;
extern const lv_obj_class_t var_item_cursor_lvgl_class;
extern const lv_obj_class_t var_item_arrow_lvgl_class;
extern const lv_obj_class_t dialog_lvgl_class;
extern const lv_obj_class_t dialog_text_lvgl_class;
extern const lv_obj_class_t dialog_text_sub_lvgl_class;
extern const lv_obj_class_t dialog_option_lvgl_class;
extern const lv_obj_class_t dialog_cursor_lvgl_class;
extern const lv_obj_class_t progress_bar_lvgl_class;
extern const lv_obj_class_t progress_bar_fill_lvgl_class;
extern const lv_obj_class_t title_card_label_lvgl_class;
extern const lv_obj_class_t title_card_container_lvgl_class;
extern const lv_obj_class_t qr_code_card_lvgl_class;
extern const lv_obj_class_t anim_title_card_lvgl_class;
