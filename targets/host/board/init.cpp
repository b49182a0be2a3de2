// The desktop board's own first step of the early phase.
#include "board/board.h"
#include "vora_hal/init.h"

void vora_hal_board_init_early(void) {
    host::board_json_heap_route();
}
