#pragma once
// A picture from a storage path (".image" files) or a built-in descriptor.
// A source that cannot be opened shows the load-error image (a 9 x 9 magenta
// cross).
#include "services/gui/widget.h"

typedef struct Image Image;

extern const lv_obj_class_t image_lvgl_class;
extern const lv_image_dsc_t I_load_error_9x9;

Image* image_alloc(Widget* parent);
void image_free(Image* image);
Widget* image_get_base(Image* image);
// source: a path such as "/ext/apps_assets/shared/images/checkmark_front_8x8.image"
// or a pointer to an lv_image_dsc_t. False when it could not be opened.
bool image_set_source(Image* image, const void* source);
// The same, but a path is read from the file again instead of the image cache.
bool image_set_source_no_cache(Image* image, const void* source);
