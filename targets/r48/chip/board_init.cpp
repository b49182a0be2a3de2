// The chip's own first steps of the early phase: the trace unit on, the
// cycle counter zeroed and running (the board's microsecond timers and the
// kernel's time stamps read it).
#include "core_regs.h"
#include "vora_hal/init.h"

using namespace chip;

void vora_hal_board_init_early(void) {
    reg32(kDemcr) = reg32(kDemcr) | kDemcrTraceEnable;
    reg32(kDwtCyccnt) = 0;
    reg32(kDwtCtrl) = reg32(kDwtCtrl) | kDwtCycCntEnable;
}
