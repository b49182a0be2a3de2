#pragma once
// Shows an ".anim" file in a canvas, one frame per tick of a toolkit timer at
// the file's frame rate, looping the section "default". A file that cannot be
// opened, or a frame that cannot be read, shows the load-error image; the
// player then has no file.
#include "anim_file/anim_file.h"
#include "services/gui/widget.h"

typedef struct AnimPlayer AnimPlayer;

// Called after every frame, on the GUI thread with the GUI lock held.
typedef void (*AnimPlayerFrameCallback)(AnimPlayer* player, const AnimFileFrameInfo* info, void* context);

extern const lv_obj_class_t anim_player_lvgl_class;

AnimPlayer* anim_player_alloc(Widget* parent);
void anim_player_free(AnimPlayer* player);
Widget* anim_player_get_base(AnimPlayer* player);
// Opens file_path and starts playing it; the same path again changes nothing.
// Null only stops and releases the current file. True when a file is open.
bool anim_player_set_source(AnimPlayer* player, const char* file_path);
// False without a file.
bool anim_player_set_section(AnimPlayer* player, AnimFilePlayFlag flags, const char* name);
bool anim_player_start(AnimPlayer* player);
bool anim_player_pause(AnimPlayer* player);
void anim_player_set_frame_callback(AnimPlayer* player, AnimPlayerFrameCallback callback, void* context);
