// Style records and gradients.
#include "lv_internal.h"

// Zeroes every field, including the prop and value pointers, so it must only run on a style that
// owns no arrays. lv_style_reset frees them first.
void lv_style_init(lv_style_t* style) {
    lv_memzero(style, sizeof(*style));
    style->initialized = 1;
}

void lv_style_reset(lv_style_t* style) {
    lv_free(style->props);
    lv_free(style->values);
    lv_style_init(style);
}

// Replaces the value if prop is present, otherwise appends. Both arrays grow by one entry so
// props[i] and values[i] stay paired.
void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value) {
    for(uint32_t i = 0; i < style->prop_cnt; i++) {
        if(style->props[i] == prop) {
            style->values[i] = value;
            return;
        }
    }
    uint32_t n = style->prop_cnt + 1u;
    style->props = (lv_style_prop_t*)lv_realloc(style->props, n * sizeof(lv_style_prop_t));
    style->values = (lv_style_value_t*)lv_realloc(style->values, n * sizeof(lv_style_value_t));
    style->props[n - 1] = prop;
    style->values[n - 1] = value;
    style->prop_cnt = (uint8_t)n;
}

// Linear search returning LV_RESULT_INVALID when prop is absent; get_prop_core reads that as not
// set.
lv_result_t lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value) {
    for(uint32_t i = 0; i < style->prop_cnt; i++) {
        if(style->props[i] == prop) {
            *value = style->values[i];
            return LV_RESULT_OK;
        }
    }
    return LV_RESULT_INVALID;
}

// Shifts later entries down in both arrays to keep them paired. The arrays keep their size, and
// the next append reallocates to prop_cnt + 1.
bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop) {
    for(uint32_t i = 0; i < style->prop_cnt; i++) {
        if(style->props[i] == prop) {
            for(uint32_t j = i + 1; j < style->prop_cnt; j++) {
                style->props[j - 1] = style->props[j];
                style->values[j - 1] = style->values[j];
            }
            style->prop_cnt--;
            return true;
        }
    }
    return false;
}

bool lv_style_is_empty(const lv_style_t* style) {
    return style->prop_cnt == 0;
}

// Props not listed below read as zero: num 0 or a null ptr.
lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop) {
    lv_style_value_t v;
    lv_memzero(&v, sizeof(v));
    switch(prop) {
        case LV_STYLE_BG_COLOR: v.color = lv_color_white(); break;
        case LV_STYLE_BG_GRAD_COLOR:
        case LV_STYLE_BORDER_COLOR:
        case LV_STYLE_TEXT_COLOR:
        case LV_STYLE_IMAGE_RECOLOR: v.color = lv_color_black(); break;
        case LV_STYLE_OPA:
        case LV_STYLE_BORDER_OPA:
        case LV_STYLE_TEXT_OPA:
        case LV_STYLE_IMAGE_OPA:
        case LV_STYLE_BG_MAIN_OPA:
        case LV_STYLE_BG_GRAD_OPA:
        case LV_STYLE_BG_GRAD_STOP: v.num = LV_OPA_COVER; break;
        case LV_STYLE_MAX_WIDTH:
        case LV_STYLE_MAX_HEIGHT: v.num = LV_COORD_MAX; break;
        case LV_STYLE_BORDER_SIDE: v.num = LV_BORDER_SIDE_FULL; break;
        case LV_STYLE_TEXT_FONT: v.ptr = LV_FONT_DEFAULT; break;
        case LV_STYLE_WIDTH:
        case LV_STYLE_HEIGHT: v.num = LV_SIZE_CONTENT; break;
        default: break;
    }
    return v;
}

// Only these text props and the base direction are looked up on ancestors by
// lv_obj_get_style_prop, and only they push refreshes to children in lv_obj_refresh_style.
bool lv_style_prop_is_inheritable(lv_style_prop_t prop) {
    switch(prop) {
        case LV_STYLE_TEXT_COLOR:
        case LV_STYLE_TEXT_OPA:
        case LV_STYLE_TEXT_FONT:
        case LV_STYLE_TEXT_LETTER_SPACE:
        case LV_STYLE_TEXT_LINE_SPACE:
        case LV_STYLE_TEXT_ALIGN:
        case LV_STYLE_BASE_DIR: return true;
        default: return false;
    }
}

#define LV_STYLE_VALUE_N_(v) lv_style_value_t sv; sv.num = (int32_t)(v)
#define LV_STYLE_VALUE_C_(v) lv_style_value_t sv; sv.color = (v)
#define LV_STYLE_VALUE_P_(v) lv_style_value_t sv; sv.ptr = (const void*)(v)
// Expands once per property in LV_STYLE_PROPERTIES into lv_style_set_<name>, packing the value
// into num, color or ptr by kind.
#define LV_STYLE_SETTER_DEF_(name, NAME, type, kind)               \
    void lv_style_set_##name(lv_style_t* style, type value) {      \
        LV_STYLE_VALUE_##kind##_(value);                          \
        lv_style_set_prop(style, LV_STYLE_##NAME, sv);             \
    }
LV_STYLE_PROPERTIES(LV_STYLE_SETTER_DEF_)

void lv_style_set_size(lv_style_t* style, int32_t width, int32_t height) {
    // Shorthands set separate properties, so the style gains one entry per property.
    lv_style_set_width(style, width);
    lv_style_set_height(style, height);
}
void lv_style_set_pad_all(lv_style_t* style, int32_t value) {
    lv_style_set_pad_left(style, value);
    lv_style_set_pad_right(style, value);
    lv_style_set_pad_top(style, value);
    lv_style_set_pad_bottom(style, value);
}
void lv_style_set_pad_hor(lv_style_t* style, int32_t value) {
    lv_style_set_pad_left(style, value);
    lv_style_set_pad_right(style, value);
}
void lv_style_set_pad_ver(lv_style_t* style, int32_t value) {
    lv_style_set_pad_top(style, value);
    lv_style_set_pad_bottom(style, value);
}
void lv_style_set_pad_gap(lv_style_t* style, int32_t value) {
    lv_style_set_pad_row(style, value);
    lv_style_set_pad_column(style, value);
}
void lv_style_set_margin_all(lv_style_t* style, int32_t value) {
    lv_style_set_margin_left(style, value);
    lv_style_set_margin_right(style, value);
    lv_style_set_margin_top(style, value);
    lv_style_set_margin_bottom(style, value);
}
void lv_style_set_margin_hor(lv_style_t* style, int32_t value) {
    lv_style_set_margin_left(style, value);
    lv_style_set_margin_right(style, value);
}
void lv_style_set_margin_ver(lv_style_t* style, int32_t value) {
    lv_style_set_margin_top(style, value);
    lv_style_set_margin_bottom(style, value);
}

// Copies num_stops colors. A null opa array makes every stop opaque, and null fracs spread the
// stops evenly over 0..255; three stops get 0, 127 and 255.
void lv_grad_init_stops(lv_grad_dsc_t* grad, const lv_color_t colors[], const lv_opa_t opa[], const uint8_t fracs[],
                        int num_stops) {
    LV_ASSERT(num_stops <= LV_GRADIENT_MAX_STOPS);
    grad->stops_count = (uint8_t)num_stops;
    for(int i = 0; i < num_stops; i++) {
        grad->stops[i].color = colors[i];
        grad->stops[i].opa = opa ? opa[i] : (lv_opa_t)LV_OPA_COVER;
        grad->stops[i].frac = fracs ? fracs[i] : (uint8_t)(255 * i / (num_stops - 1));
    }
}
// Only the direction is set; the stops are left as they were.
void lv_grad_horizontal_init(lv_grad_dsc_t* dsc) {
    dsc->dir = LV_GRAD_DIR_HOR;
}
void lv_grad_vertical_init(lv_grad_dsc_t* dsc) {
    dsc->dir = LV_GRAD_DIR_VER;
}
