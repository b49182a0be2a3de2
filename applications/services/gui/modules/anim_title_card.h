#pragma once
// An animated icon and a title in a centred row, with a wave animation that
// can run behind them and makes them bob while it plays.
#include <cstdint>

#include "anim_player.h"
#include "services/gui/widget.h"

typedef struct AnimTitleCard AnimTitleCard;

#define ANIM_TITLE_CARD_BACKGROUND "/ext/apps_assets/shared/animations/wave_invitation_72x16.anim"

extern const lv_obj_class_t anim_title_card_lvgl_class;
extern const lv_obj_class_t anim_title_card_label_lvgl_class;

AnimTitleCard* anim_title_card_alloc(Widget* parent);
void anim_title_card_free(AnimTitleCard* card);
Widget* anim_title_card_get_base(AnimTitleCard* card);
// An ".anim" path for the icon player; false when it cannot be opened.
bool anim_title_card_set_icon(AnimTitleCard* card, const char* anim_path);
void anim_title_card_set_title(AnimTitleCard* card, const char* title);
// Shows the background wave and plays it once from its start; false when the
// wave file is missing.
bool anim_title_card_run_background_anim(AnimTitleCard* card);
// Plays the named section of the icon animation in a loop; false without an
// icon or section.
bool anim_title_card_run_icon_anim(AnimTitleCard* card, const char* section);
// Slides the title horizontally from start to stop pixels in duration ms.
void anim_title_card_run_title_anim(AnimTitleCard* card, int32_t start, int32_t stop, uint32_t duration);
