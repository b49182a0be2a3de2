/*
 * Plays an ".anim" file, read through the storage record, as a toolkit object of the widget class
 * with a canvas child. The constructor creates the canvas, opens storage and makes a paused timer.
 * anim_player_set_source opens a file, gives it the canvas buffer as output, sets the timer period
 * from the file's frame rate and starts it. Each timer tick asks the file for a frame, redraws the
 * canvas and reports to the frame callback; start, pause and section changes act only while a file
 * is open. The destructor frees the file, buffer, path and timer and closes storage.
 */
#include "anim_player.h"

#include <cstring>

#include "image.h"
#include "vora/core/check.h"
#include "vora/core/memmgr.h"
#include "vora/core/record.h"

struct AnimPlayer {
    // Must stay first, so AnimPlayer* and lv_obj_t* point at the same object.
    lv_obj_t obj;
    lv_obj_t* canvas;
    // Survives source changes and is resized with vora_realloc; only the destructor frees it.
    uint8_t* canvas_buf;
    lv_timer_t* timer;
    // Kept after a failed open or a damaged frame, so set_source can recognise the same path
    // again.
    char* file_path;
    Storage* storage;
    AnimFile* file;
    AnimPlayerFrameCallback frame_cb;
    void* frame_cb_context;
};

namespace {

void show_load_error(AnimPlayer* player) {
    lv_image_set_src(player->canvas, &I_load_error_9x9);
    lv_obj_invalidate(player->canvas);
}

void anim_player_timer_cb(lv_timer_t* timer) {
    AnimPlayer* player = (AnimPlayer*)lv_timer_get_user_data(timer);
    vora_assert(player);
    vora_assert(player->file);
    const AnimFileFrameInfo info = anim_file_frame(player->file);
    if(info.flags & AnimFileFrameFlagError) {
        // A damaged frame: the file is not played further (its path stays,
        // so that setting the same source again does not reopen it).
        lv_timer_pause(player->timer);
        anim_file_free(player->file);
        player->file = nullptr;
        show_load_error(player);
    } else {
        lv_obj_invalidate(player->canvas);
        if(info.flags & AnimFileFrameFlagFinished) lv_timer_pause(player->timer);
    }
    // Also called for a damaged frame, after the file is already released.
    if(player->frame_cb) player->frame_cb(player, &info, player->frame_cb_context);
}

void anim_player_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    AnimPlayer* player = (AnimPlayer*)obj;
    player->canvas = lv_canvas_create(obj);
    player->storage = (Storage*)vora_record_open("storage");
    // The period stays unused until set_source sets one. Repeats are unlimited, and the timer
    // waits paused.
    player->timer = lv_timer_create(anim_player_timer_cb, 0xFFFFFFFFU, player);
    lv_timer_set_repeat_count(player->timer, -1);
    lv_timer_pause(player->timer);
}

void anim_player_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    AnimPlayer* player = (AnimPlayer*)obj;
    lv_timer_delete(player->timer);
    player->timer = nullptr;
    vora_free(player->canvas_buf);
    player->canvas_buf = nullptr;
    vora_free(player->file_path);
    player->file_path = nullptr;
    if(player->file) anim_file_free(player->file);
    player->file = nullptr;
    vora_record_close("storage");
}

void release_file(AnimPlayer* player) {
    vora_free(player->file_path);
    player->file_path = nullptr;
    lv_timer_pause(player->timer);
    if(player->file) anim_file_free(player->file);
    player->file = nullptr;
}

} // namespace

const lv_obj_class_t anim_player_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = anim_player_constructor,
    .destructor_cb = anim_player_destructor,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "widget-anim-play",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(AnimPlayer),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

AnimPlayer* anim_player_alloc(Widget* parent) {
    vora_assert(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&anim_player_lvgl_class, parent);
    lv_obj_class_init_obj(obj);
    return (AnimPlayer*)obj;
}

void anim_player_free(AnimPlayer* player) {
    vora_assert(player);
    lv_obj_delete(&player->obj);
}

Widget* anim_player_get_base(AnimPlayer* player) {
    vora_assert(player);
    return &player->obj;
}

bool anim_player_set_source(AnimPlayer* player, const char* file_path) {
    vora_assert(player);
    if(player->file_path && file_path && strcmp(player->file_path, file_path) == 0) {
        return player->file != nullptr;
    }
    // Ends any earlier file, path and timer run first, but keeps the canvas buffer for reuse.
    release_file(player);
    if(!file_path) return false;

    player->file_path = vora_strdup(file_path);
    player->file = anim_file_alloc(player->storage, file_path);
    if(!player->file) {
        show_load_error(player);
        return false;
    }
    const AnimFileInfo info = anim_file_info(player->file);
    player->canvas_buf = (uint8_t*)vora_realloc(player->canvas_buf, info.out_buffer_size);
    anim_file_set_out_buf(player->file, player->canvas_buf);
    lv_canvas_set_buffer(
        player->canvas, player->canvas_buf, (int32_t)info.width, (int32_t)info.height, LV_COLOR_FORMAT_RGB888);
    anim_file_set_section(player->file, AnimFilePlayFlagLoop, "default");
    // 25 fps gives 40 ms, and 30 fps gives 33 ms by integer division. 0 fps gives period 0, which
    // means a frame at every timer pass.
    lv_timer_set_period(player->timer, info.fps ? (uint32_t)(1000 / info.fps) : 0);
    anim_player_start(player);
    return true;
}

bool anim_player_set_section(AnimPlayer* player, AnimFilePlayFlag flags, const char* name) {
    vora_assert(player);
    if(!player->file) return false;
    return anim_file_set_section(player->file, flags, name);
}

bool anim_player_start(AnimPlayer* player) {
    vora_assert(player);
    if(!player->file) return false;
    lv_timer_resume(player->timer);
    // Makes the first frame come at the next timer pass instead of a full period later.
    lv_timer_ready(player->timer);
    return true;
}

bool anim_player_pause(AnimPlayer* player) {
    vora_assert(player);
    if(!player->file) return false;
    lv_timer_pause(player->timer);
    return true;
}

void anim_player_set_frame_callback(AnimPlayer* player, AnimPlayerFrameCallback callback, void* context) {
    vora_assert(player);
    // A context without a callback is refused; a null callback turns reporting off.
    vora_assert(callback || !context);
    player->frame_cb = callback;
    player->frame_cb_context = context;
}
