// The GUI service thread: start-up of the toolkit, both displays and their
// layers, the tick that drives the toolkit's timers, flushing and the log bridge.
#include <cstring>

#include "gui_i.h"
#include "lvgl_addons/fs/lv_storage_fs.h"
#include "lvgl_addons/themes/themes.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"
#include "vora/core/record.h"
#include "widget.h"

namespace {

const char* const kTag = "Gui";

// The user data is the GuiDisplay that gui_init_display stored on the toolkit display.
GuiDisplay* display_of(lv_display_t* display) {
    return (GuiDisplay*)lv_display_get_user_data(display);
}

// Direct mode renders every changed area into the one whole-screen buffer and
// flushes each; the panel gets the finished frame once, with the last area.
void gui_flush_front_callback(lv_display_t* display, const lv_area_t*, uint8_t* pixels) {
    GuiDisplay* gui_display = display_of(display);
    // The toolkit must render into the buffer that gui_init_display gave it, and the check fails
    // on any other pointer.
    vora_check(pixels == gui_display->draw_buffer);
    if(lv_display_flush_is_last(display)) {
        front_display_draw((FrontDisplaySrv*)gui_display->driver, gui_display->draw_buffer);
    }
    // Every flush, last or not, is acknowledged; without this the toolkit keeps waiting for the
    // flush to end.
    lv_display_flush_ready(display);
}

// Same as the front flush, but for the back panel's service.
void gui_flush_back_callback(lv_display_t* display, const lv_area_t*, uint8_t* pixels) {
    GuiDisplay* gui_display = display_of(display);
    vora_check(pixels == gui_display->draw_buffer);
    if(lv_display_flush_is_last(display)) {
        back_display_draw((BackDisplaySrv*)gui_display->driver, gui_display->draw_buffer);
    }
    lv_display_flush_ready(display);
}

// Runs for each object created on the display. Only objects of the widget class are styled, using
// the display id that gui_init_display packed into the callback's user data.
void gui_display_object_created_callback(lv_event_t* event) {
    lv_obj_t* object = (lv_obj_t*)lv_event_get_param(event);
    if(object && lv_obj_has_class(object, &widget_lvgl_class)) {
        widget_style(object, (GuiDisplayId)(uintptr_t)lv_event_get_user_data(event));
    }
}

struct DisplaySetup {
    uint32_t width;
    uint32_t height;
    const char* record;
    lv_display_flush_cb_t flush;
    lv_color_format_t format;
    uint32_t bytes_per_pixel;
    lv_theme_t* (*theme_alloc)(lv_display_t*);
};

void gui_init_display(Gui* gui, GuiDisplayId id, const DisplaySetup& setup) {
    GuiDisplay* display = &gui->displays[id];
    display->id = id;
    // The front needs 72 * 16 * 3 = 3456 bytes; the back needs width * height * 1.
    const uint32_t size = setup.width * setup.height * setup.bytes_per_pixel;
    display->draw_buffer = (uint8_t*)vora_malloc(size);
    display->lv_display = lv_display_create((int32_t)setup.width, (int32_t)setup.height);
    // The display service record is opened here and not closed anywhere in this code.
    display->driver = vora_record_open(setup.record);
    lv_display_set_user_data(display->lv_display, display);
    lv_display_set_flush_cb(display->lv_display, setup.flush);
    lv_display_set_color_format(display->lv_display, setup.format);
    // There is one buffer and no second one. In direct mode the toolkit redraws changed areas in
    // place, so the buffer always holds the whole frame.
    lv_display_set_buffers(
        display->lv_display, display->draw_buffer, nullptr, size, LV_DISPLAY_RENDER_MODE_DIRECT);
    lv_display_set_theme(display->lv_display, setup.theme_alloc(display->lv_display));
    // The display id travels as a pointer-sized integer, not as a pointer to anything.
    lv_display_add_event_cb(
        display->lv_display, gui_display_object_created_callback, LV_EVENT_CREATE, (void*)(uintptr_t)id);
}

void gui_init_front(Gui* gui) {
    const DisplaySetup setup = {GUI_FRONT_WIDTH, GUI_FRONT_HEIGHT, "front_display", gui_flush_front_callback,
                                LV_COLOR_FORMAT_RGB888, 3, lv_theme_front_alloc};
    gui_init_display(gui, GuiDisplayIdFront, setup);
}

void gui_init_back(Gui* gui) {
    const DisplaySetup setup = {(uint32_t)back_display_get_width(), (uint32_t)back_display_get_height(), "back_display",
                                gui_flush_back_callback, LV_COLOR_FORMAT_L8, 1, lv_theme_back_alloc};
    gui_init_display(gui, GuiDisplayIdBack, setup);
}

// Bottom, Top and System are the toolkit's own per-display layers. Main is the active screen on
// the front, but on the back it is a new child of that screen, narrower by
// GUI_BACK_MAIN_RIGHT_MARGIN.
lv_obj_t* gui_get_layer_root(Gui* gui, GuiDisplayId display_id, GuiLayerId layer) {
    lv_display_t* display = gui->displays[display_id].lv_display;
    lv_obj_t* root = nullptr;
    switch(layer) {
    case GuiLayerIdBottom:
        root = lv_display_get_layer_bottom(display);
        break;
    case GuiLayerIdMain: {
        lv_obj_t* screen = lv_display_get_screen_active(display);
        if(display_id == GuiDisplayIdBack) {
            // Each call creates another object, so this case must run once per display.
            root = lv_obj_create(screen);
            lv_obj_set_size(root, lv_display_get_horizontal_resolution(display) - GUI_BACK_MAIN_RIGHT_MARGIN,
                            lv_display_get_vertical_resolution(display));
        } else {
            root = screen;
        }
        break;
    }
    case GuiLayerIdTop:
        root = lv_display_get_layer_top(display);
        break;
    case GuiLayerIdSystem:
        root = lv_display_get_layer_sys(display);
        break;
    default:
        vora_crash();
    }
    // Scrolling is turned off on every root, so children reaching past a root do not make it
    // scroll.
    lv_obj_remove_flag(root, LV_OBJ_FLAG_SCROLLABLE);
    return root;
}

// Fills every (layer, display) slot, and a slot already set fails the check. It must run after
// both displays exist, because the roots are taken from them.
void gui_init_layers(Gui* gui) {
    for(uint8_t layer = 0; layer < GuiLayerIdMax; layer++) {
        for(uint8_t display = 0; display < GuiDisplayIdMax; display++) {
            vora_check(gui->layers[layer].root_objs[display] == nullptr);
            gui->layers[layer].root_objs[display] = gui_get_layer_root(gui, (GuiDisplayId)display, (GuiLayerId)layer);
        }
        gui->layers[layer].input_list = nullptr;
    }
}

} // namespace

// The event loop calls this every GUI_TICK_INTERVAL_MS (8 ms). It runs the toolkit's timers,
// rendering and anim-player frames among them, on the GUI thread.
void gui_tick_callback(void*) {
    lv_timer_periodic_handler();
}

void gui_log_callback(lv_log_level_t level, const char* text) {
    // The text is const, so a copy is trimmed instead.
    char* copy = vora_strdup(text);
    const size_t length = strlen(copy);
    if(length > 0 && copy[length - 1] == '\n') copy[length - 1] = '\0'; // only the toolkit's trailing newline
    VoraLogLevel vora_level = VoraLogLevelDebug;
    // Trace, user and any other level go out as debug.
    switch(level) {
    case LV_LOG_LEVEL_INFO:
        vora_level = VoraLogLevelInfo;
        break;
    case LV_LOG_LEVEL_WARN:
        vora_level = VoraLogLevelWarn;
        break;
    case LV_LOG_LEVEL_ERROR:
        vora_level = VoraLogLevelError;
        break;
    default:
        break;
    }
    vora_log_print_format(vora_level, kTag, "%s", copy);
    vora_free(copy);
}

// The order matters. lv_init precedes every toolkit call, both displays must exist before
// gui_init_layers reads their layers, and the record is created last, so a thread that opens "gui"
// finds it fully set up.
Gui* gui_alloc(void) {
    Gui* gui = (Gui*)vora_malloc(sizeof(Gui));
    gui->power = vora_record_open("power");
    gui->event_loop = vora_event_loop_alloc();
    gui->input_queue = vora_message_queue_alloc(GUI_INPUT_QUEUE_SIZE, sizeof(InputEvent));
    // Events put on the queue are dispatched by gui_input_queue_callback on this loop's thread.
    vora_event_loop_subscribe_message_queue(
        gui->event_loop, gui->input_queue, VoraEventLoopEventIn, gui_input_queue_callback, gui);
    vora_event_loop_tick_set(gui->event_loop, GUI_TICK_INTERVAL_MS, gui_tick_callback, gui);

    lv_init();
    lv_storage_driver_init();
    // The toolkit takes its time and delays from the system.
    lv_tick_set_cb(vora_get_tick);
    lv_delay_set_cb(vora_delay_ms);
    lv_log_register_print_cb(gui_log_callback);

    gui_init_front(gui);
    gui_init_back(gui);
    gui_init_layers(gui);
    vora_record_create(RECORD_GUI, gui);
    return gui;
}

// Builds the service and runs its event loop on the calling thread, which becomes the GUI thread.
// It returns 0 only once the loop ends.
int32_t gui_srv(void*) {
    Gui* gui = gui_alloc();
    vora_event_loop_run(gui->event_loop);
    return 0;
}

void gui_lock(Gui* gui) {
    vora_assert(gui);
    // The lock is the toolkit's single global one; gui is only checked.
    lv_lock();
}

void gui_unlock(Gui* gui) {
    vora_assert(gui);
    lv_unlock();
}

GuiLayer* gui_get_layer(Gui* gui, GuiLayerId layer) {
    vora_assert(gui);
    // Accepts 0 to 3, System through Bottom.
    vora_assert(layer <= GuiLayerIdBottom);
    return &gui->layers[layer];
}

Widget* gui_layer_get_root_widget(GuiLayer* layer, GuiDisplayId display) {
    vora_assert(layer);
    // Accepts 0 or 1, front or back.
    vora_assert(display <= GuiDisplayIdBack);
    return layer->root_objs[display];
}
