#pragma once
// The interrupt controller under the dispatch: enabling a line at a
// pre-emption level, disabling it and clearing its pending state. The chip
// writes the NVIC; the desktop board drives its interrupt model.
#include <cstdint>

void vora_hal_nvic_enable(uint32_t line, uint8_t level);
void vora_hal_nvic_disable(uint32_t line);
void vora_hal_nvic_clear_pending(uint32_t line);
bool vora_hal_nvic_is_enabled(uint32_t line);
uint8_t vora_hal_nvic_get_level(uint32_t line);
