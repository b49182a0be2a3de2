// What a crash ends in: halt for a debugger, or reboot.
#include "vora_hal/crash.h"
#include "vora_hal/nvm.h"

bool vora_crash_handler(bool debug) {
    if(debug) return false;
    return !vora_hal_nvm_is_flag_set(VoraHalNvmFlagDebug);
}
