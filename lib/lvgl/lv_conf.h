#pragma once
/* Build-time settings of the toolkit. The firmware's GUI relies on these. */

/* Native colour depth: a new display's default format is RGB888. */
#define LV_COLOR_DEPTH 24
/* Refresh period of every display's own refresh timer, in ms. */
#define LV_DEF_REFR_PERIOD 16
/* Default dots per inch of a new display. */
#define LV_DPI_DEF 2
/* Drive letter of a path that does not start with "X:". */
#define LV_FS_DEFAULT_DRIVER_LETTER 'C'
/* Image cache: bytes of decoded images and number of cached headers. */
#define LV_CACHE_DEF_SIZE (1024 * 1024)
#define LV_IMAGE_HEADER_CACHE_DEF_CNT 100
/* One software draw unit with its own render thread. */
#define LV_DRAW_SW_DRAW_UNIT_CNT 1
#define LV_DRAW_THREAD_STACK_SIZE 4096
#define LV_DRAW_THREAD_PRIO LV_THREAD_PRIO_HIGH
/* Size of the temporary text buffer of lv_label_set_text_fmt and the log. */
#define LV_LOG_BUF_SIZE 256
