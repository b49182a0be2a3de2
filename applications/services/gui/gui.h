#pragma once
// The GUI service: owns the graphics toolkit, one toolkit display per panel
// (front LED matrix 72 x 16 RGB888, back OLED 160 x 80 L8), four stacked layers
// on each and the input queue. Published as the record "gui".
//
// Every call into the toolkit or a widget from a thread other than the GUI
// thread's own callbacks goes between gui_lock and gui_unlock. The lock is not
// recursive: taking it again from its owner stops the system.
#include <cstdint>

#include "input.h"

typedef struct Gui Gui;
typedef struct GuiLayer GuiLayer;
typedef struct _lv_obj_t Widget;

typedef enum : uint8_t {
    GuiDisplayIdFront = 0,
    GuiDisplayIdBack = 1,
    GuiDisplayIdMax = 2,
} GuiDisplayId;

// In the order input visits them; drawn in the reverse order.
typedef enum : uint8_t {
    GuiLayerIdSystem = 0,
    GuiLayerIdTop = 1,
    GuiLayerIdMain = 2,
    GuiLayerIdBottom = 3,
    GuiLayerIdMax = 4,
} GuiLayerId;

// True: the event is consumed.
typedef bool (*GuiInputCallback)(const InputEvent* event, void* context);

#define RECORD_GUI "gui"

void gui_lock(Gui* gui);
void gui_unlock(Gui* gui);

GuiLayer* gui_get_layer(Gui* gui, GuiLayerId layer);
// The layer's root object on that display: only to be used as a parent.
Widget* gui_layer_get_root_widget(GuiLayer* layer, GuiDisplayId display);
// Items are called in the order they were added.
void gui_layer_add_input_callback(GuiLayer* layer, GuiInputCallback callback, void* context);
void gui_layer_remove_input_callback(GuiLayer* layer, GuiInputCallback callback);

// For key producers: queues an event for dispatch on the GUI thread without
// waiting. False when the queue is full (the event is dropped).
bool gui_send_input(Gui* gui, const InputEvent* event);

int32_t gui_srv(void* context);
