#pragma once
// The two initialisation phases of the board.
void vora_hal_init_early(void);
void vora_hal_init(void);
// Undoes the early phase before another image is started.
void vora_hal_deinit_early(void);
