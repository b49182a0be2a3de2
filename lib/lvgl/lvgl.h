#pragma once
/* The graphics toolkit: an LVGL 9 compatible subset with a software renderer
 * for RGB888 and L8 displays. Include this header only. */
#include "src/lv_types.h"
#include "src/lv_mem.h"
#include "src/lv_os.h"
#include "src/lv_tick.h"
#include "src/lv_fs.h"
#include "src/lv_draw_buf.h"
#include "src/lv_image_decoder.h"
#include "src/lv_font.h"
#include "src/lv_style.h"
#include "src/lv_event.h"
#include "src/lv_obj.h"
#include "src/lv_layout.h"
#include "src/lv_draw.h"
#include "src/lv_display.h"
#include "src/lv_theme.h"
#include "src/lv_group.h"
#include "src/lv_widgets.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the toolkit: timers, the default file system table, the image
 * decoders and caches, the render thread "swdraw". Call once. */
void lv_init(void);
void lv_deinit(void);
bool lv_is_initialized(void);

#ifdef __cplusplus
}
#endif
