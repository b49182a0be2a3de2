/*
 * Implements an image widget: a container holding one LVGL image object whose source is set by
 * path or by descriptor. Setting a source loads it and checks its header size against the display
 * the widget is on. When the source cannot be taken, or is larger than that display, the built-in
 * 9 x 9 error picture is shown instead and false is returned. The no-cache variant first drops the
 * toolkit's cached copy of the source.
 */
#include "image.h"

#include "vora/core/check.h"
#include "vora/core/log.h"

#define TAG "Gui"

struct Image {
    lv_obj_t obj;
    lv_obj_t* image;
};

namespace {

// The inner image is the only child and the target of every source change below.
void image_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    ((Image*)obj)->image = lv_image_create(obj);
}

// 9 x 9, 1-bit indexed: a transparent and an opaque magenta palette entry,
// then the rows of a framed diagonal cross, 2 bytes each.
const uint8_t load_error_data[] = {
    0x4C, 0x70, 0x47, 0x00, 0xFF, 0x00, 0xFF, 0xFF, //
    0xFF, 0x80, 0x80, 0x80, 0xA2, 0x80, 0x94, 0x80, 0x88, 0x80,
    0x94, 0x80, 0xA2, 0x80, 0x80, 0x80, 0xFF, 0x80,
};

} // namespace

// data_size covers the whole array, palette included; the stride of 2 bytes per row is what the
// toolkit uses to step through the nine rows.
const lv_image_dsc_t I_load_error_9x9 = {
    .header = {.magic = LV_IMAGE_HEADER_MAGIC, .cf = LV_COLOR_FORMAT_I1, .flags = 0, .w = 9, .h = 9, .stride = 2},
    .data_size = sizeof(load_error_data),
    .data = load_error_data,
};

const lv_obj_class_t image_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = image_constructor,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "widget-image",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(Image),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

Image* image_alloc(Widget* parent) {
    vora_assert(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&image_lvgl_class, parent);
    lv_obj_class_init_obj(obj);
    return (Image*)obj;
}

void image_free(Image* image) {
    vora_assert(image);
    lv_obj_delete(&image->obj);
}

Widget* image_get_base(Image* image) {
    vora_assert(image);
    return &image->obj;
}

bool image_set_source(Image* image, const void* source) {
    vora_assert(image);
    vora_assert(source);
    // Clearing first means that if the toolkit does not take the new source, the source is left
    // null, so the check below catches it instead of seeing the previous picture.
    lv_image_set_src(image->image, nullptr);
    lv_image_set_src(image->image, source);
    if(lv_image_get_src(image->image) == nullptr) {
        lv_image_set_src(image->image, &I_load_error_9x9);
        return false;
    }
    // Only the header has been read: a picture larger than the panel it is
    // on is never decoded (it could not be shown, and its pixels could take
    // the heap).
    const lv_display_t* display = lv_obj_get_display(image->image);
    const int32_t width = lv_image_get_src_width(image->image);
    const int32_t height = lv_image_get_src_height(image->image);
    // A missing display skips the check. For example, on a 128 x 64 display a 200 x 50 picture
    // fails on its width and is replaced by the error picture.
    if(display && (width > lv_display_get_horizontal_resolution(display) ||
                   height > lv_display_get_vertical_resolution(display))) {
        // Only a file source is a string that can be printed.
        const bool is_file = lv_image_src_get_type(source) == LV_IMAGE_SRC_FILE;
        VORA_LOG_W(TAG, "Image %s of %ldx%ld is larger than its panel", is_file ? (const char*)source : "(built in)",
            (long)width, (long)height);
        lv_image_set_src(image->image, &I_load_error_9x9);
        return false;
    }
    return true;
}

bool image_set_source_no_cache(Image* image, const void* source) {
    vora_assert(image);
    vora_assert(source);
    // Dropping the cache entry first makes the following load read the file anew.
    lv_image_cache_drop(source);
    return image_set_source(image, source);
}
