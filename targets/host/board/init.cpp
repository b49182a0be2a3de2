// The two initialisation phases of the desktop board.
#include "board/board.h"
#include "vora/core/log.h"
#include "vora_hal/init.h"
#include "vora_hal/nvm.h"

namespace {
void console_handler(const uint8_t* data, size_t size, void*) {
    host::board_console_write(data, size);
}
} // namespace

void vora_hal_init_early(void) {
    VORA_LOG_I("VoraHalOs", "Init OK");
    vora_hal_nvm_init_early();
}

void vora_hal_init(void) {
    vora_log_add_handler(VoraLogHandler{console_handler, nullptr});
    VORA_LOG_I("VoraHalClock", "Init OK");
    vora_hal_nvm_init();
    VORA_LOG_I("VoraHalInterrupt", "Init OK");
}
