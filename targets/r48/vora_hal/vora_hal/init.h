#pragma once
// The two initialisation phases of the board.
void vora_hal_init_early(void);
void vora_hal_init(void);
