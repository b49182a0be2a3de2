#pragma once
// The two initialisation phases of the board.
void vora_hal_init_early(void);
void vora_hal_init(void);
// Undoes the early phase before another image is started.
void vora_hal_deinit_early(void);

// The board's own first steps of the early phase, before the clocks: on the
// chip the trace unit and the cycle counter, on the desktop the routes of
// the firmware's heap.
void vora_hal_board_init_early(void);
