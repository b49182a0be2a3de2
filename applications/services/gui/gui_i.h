#pragma once
// The GUI service's record, shared by its source files and its tests.
#include "gui.h"
#include "gui_displays.h"
#include "lvgl.h"
#include "vora/core/event_loop.h"
#include "vora/core/message_queue.h"

#define GUI_INPUT_QUEUE_SIZE 16
#define GUI_TICK_INTERVAL_MS 8
// The back display's Main root leaves a column of this width free at the right.
#define GUI_BACK_MAIN_RIGHT_MARGIN 12
#define GUI_FRONT_WIDTH 72
#define GUI_FRONT_HEIGHT 16

typedef struct GuiInputItem {
    GuiInputCallback callback;
    void* context;
    struct GuiInputItem* next;
} GuiInputItem;

struct GuiLayer {
    GuiInputItem* input_list;
    lv_obj_t* root_objs[GuiDisplayIdMax];
};

typedef struct {
    lv_display_t* lv_display;
    uint8_t* draw_buffer;
    void* driver;
    GuiDisplayId id;
} GuiDisplay;

struct Gui {
    void* power;
    VoraEventLoop* event_loop;
    VoraMessageQueue* input_queue;
    GuiDisplay displays[GuiDisplayIdMax];
    GuiLayer layers[GuiLayerIdMax];
};

Gui* gui_alloc(void);
void gui_input_queue_callback(void* object, void* context);
void gui_tick_callback(void* context);
void gui_log_callback(lv_log_level_t level, const char* text);
