#pragma once
// A QR code on a card (white with a rounded border on the back display).
#include <cstdint>

#include "services/gui/widget.h"

typedef struct QRCode QRCode;

extern const lv_obj_class_t qr_code_card_lvgl_class;
extern const lv_obj_class_t qr_code_qr_lvgl_class;

QRCode* qr_code_alloc(Widget* parent);
void qr_code_free(QRCode* qr_code);
Widget* qr_code_get_base(QRCode* qr_code);
// Encodes text; false when it does not fit in a QR code.
bool qr_code_set_data(QRCode* qr_code, const char* text);
// The code's side in pixels.
void qr_code_set_size(QRCode* qr_code, int32_t size);
