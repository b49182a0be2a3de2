// Input: the queue producers fill, and its dispatch through the layers.
#include "gui_i.h"
#include "vora/core/check.h"
#include "vora/core/memmgr.h"
#include "widget.h"

namespace {

// Every widget child of the layer's roots gets the event, front display first,
// whether or not an earlier one consumed it.
bool gui_layer_feed_input(GuiLayer* layer, const InputEvent* event) {
    bool consumed = false;
    for(uint8_t display = 0; display < GuiDisplayIdMax; display++) {
        lv_obj_t* root = layer->root_objs[display];
        // The count is taken once. Only direct children of the widget class are asked, not their
        // descendants.
        const uint32_t count = lv_obj_get_child_count(root);
        for(uint32_t i = 0; i < count; i++) {
            lv_obj_t* child = lv_obj_get_child(root, (int32_t)i);
            if(child && lv_obj_has_class(child, &widget_lvgl_class)) {
                consumed |= widget_input(child, event);
            }
        }
    }
    return consumed;
}

// Every registered callback is called in list order, even after one has consumed the event.
bool gui_layer_feed_user_input(GuiLayer* layer, const InputEvent* event) {
    bool consumed = false;
    for(GuiInputItem* item = layer->input_list; item; item = item->next) {
        consumed |= item->callback(event, item->context);
    }
    return consumed;
}

} // namespace

// Drains the queue without waiting, holding the toolkit lock for the whole batch. Each event
// visits the layers in order System, Top, Main, Bottom; within a layer, widgets go before
// callbacks. The first layer where either consumes ends the event's trip, so a layer whose widgets
// consume skips its own callbacks.
void gui_input_queue_callback(void* object, void* context) {
    Gui* gui = (Gui*)context;
    vora_check(gui);
    vora_check(object == gui->input_queue);
    lv_lock();
    InputEvent event;
    while(vora_message_queue_get(gui->input_queue, &event, 0) == VoraStatusOk) {
        for(uint8_t layer = 0; layer < GuiLayerIdMax; layer++) {
            if(gui_layer_feed_input(&gui->layers[layer], &event)) break;
            if(gui_layer_feed_user_input(&gui->layers[layer], &event)) break;
        }
    }
    lv_unlock();
}

bool gui_send_input(Gui* gui, const InputEvent* event) {
    vora_assert(gui);
    vora_assert(event);
    // With timeout 0, a full queue drops the event instead of blocking the producer.
    return vora_message_queue_put(gui->input_queue, event, 0) == VoraStatusOk;
}

void gui_layer_add_input_callback(GuiLayer* layer, GuiInputCallback callback, void* context) {
    vora_assert(layer);
    vora_assert(callback);
    GuiInputItem* item = (GuiInputItem*)vora_malloc(sizeof(GuiInputItem));
    item->callback = callback;
    item->context = context;
    // Appends at the tail, walking the whole list, so callbacks run in the order added.
    GuiInputItem** tail = &layer->input_list;
    while(*tail) tail = &(*tail)->next;
    *tail = item;
}

// Removes only the first item with that callback, whatever its context; an unknown callback
// changes nothing.
void gui_layer_remove_input_callback(GuiLayer* layer, GuiInputCallback callback) {
    vora_assert(layer);
    for(GuiInputItem** link = &layer->input_list; *link; link = &(*link)->next) {
        if((*link)->callback == callback) {
            GuiInputItem* item = *link;
            *link = item->next;
            vora_free(item);
            return;
        }
    }
}
