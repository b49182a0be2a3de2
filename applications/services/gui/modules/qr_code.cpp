/*
 * Wraps an lv_qrcode in a card object. The data and size setters act on the inner code, not the
 * card, and the card sizes itself to that content.
 */
#include "qr_code.h"

#include <cstring>

#include "interactive.h"
#include "vora/core/check.h"

struct QRCode {
    lv_obj_t obj;
    lv_obj_t* qr_code;
};

namespace {

void qr_code_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    ((QRCode*)obj)->qr_code = interactive_create(&qr_code_qr_lvgl_class, obj);
}

} // namespace

const lv_obj_class_t qr_code_card_lvgl_class = GUI_CLASS(
    &widget_lvgl_class, qr_code_constructor, nullptr, nullptr, nullptr, "widget-qr_code", LV_SIZE_CONTENT,
    LV_SIZE_CONTENT, sizeof(QRCode));
const lv_obj_class_t qr_code_qr_lvgl_class = GUI_CLASS(
    &lv_qrcode_class, nullptr, nullptr, nullptr, nullptr, "qr_code-qr", LV_SIZE_CONTENT, LV_SIZE_CONTENT, 0);

QRCode* qr_code_alloc(Widget* parent) {
    vora_assert(parent);
    return (QRCode*)interactive_create(&qr_code_card_lvgl_class, parent);
}

void qr_code_free(QRCode* qr_code) {
    vora_assert(qr_code);
    lv_obj_delete(&qr_code->obj);
}

Widget* qr_code_get_base(QRCode* qr_code) {
    vora_assert(qr_code);
    return &qr_code->obj;
}

bool qr_code_set_data(QRCode* qr_code, const char* text) {
    vora_assert(qr_code);
    vora_assert(text);
    // Encodes the bytes before the terminating NUL, and reports success only for LV_RESULT_OK.
    return lv_qrcode_update(qr_code->qr_code, text, (uint32_t)strlen(text)) == LV_RESULT_OK;
}

void qr_code_set_size(QRCode* qr_code, int32_t size) {
    vora_assert(qr_code);
    // Resizes only the inner code; the card follows because both classes size to content.
    lv_qrcode_set_size(qr_code->qr_code, size);
}
