#pragma once
// GPDMA channel allocation. Channels 0 to 11 are handed out, highest first;
// 12 to 15 are kept for the board.
#include <cstdint>

#include "vora_hal/interrupt.h"

bool vora_hal_dma_allocate_gpdma_channel(uint32_t* channel);
void vora_hal_dma_free_gpdma_channel(uint32_t channel);
VoraHalInterruptId vora_hal_dma_get_gpdma_interrupt_id(uint32_t channel);
// Early init: the GPDMA1 and LPDMA1 clocks.
void vora_hal_dma_init_early(void);
void vora_hal_dma_deinit_early(void);
// Puts a channel back to its reset state (the chip clears its registers).
void vora_hal_dma_channel_deinit(uint32_t channel);
