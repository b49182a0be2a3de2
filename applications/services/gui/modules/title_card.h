#pragma once
// An icon followed by a title, in a row centred on the cross axis.
#include "services/gui/widget.h"

typedef struct TitleCard TitleCard;

extern const lv_obj_class_t title_card_container_lvgl_class;
extern const lv_obj_class_t title_card_label_lvgl_class;

TitleCard* title_card_alloc(Widget* parent);
void title_card_free(TitleCard* card);
Widget* title_card_get_base(TitleCard* card);
// source: an image path or descriptor as for image_set_source; false (and the
// load-error image) when it cannot be opened.
bool title_card_set_icon(TitleCard* card, const void* source);
void title_card_set_title(TitleCard* card, const char* title);
