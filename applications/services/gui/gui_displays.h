#pragma once
// What the GUI needs of the two display services: a finished frame goes to
// the panel's service, which copies it (front) or converts and queues it (back).
#include <cstdint>

typedef struct FrontDisplaySrv FrontDisplaySrv;
typedef struct BackDisplaySrv BackDisplaySrv;

void front_display_draw(FrontDisplaySrv* display, const uint8_t* frame);
void back_display_draw(BackDisplaySrv* display, const uint8_t* frame);
uint32_t back_display_get_width(void);
uint32_t back_display_get_height(void);
