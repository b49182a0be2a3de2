// Where a board-layer function lands whose chip side is not written yet: the
// image's link points every such function here (the build lists them by
// name), and calling one stops the system instead of pretending to work.
#include "vora/core/check.h"

extern "C" [[noreturn]] void vora_hal_driver_missing(void) {
    vora_crash("chip driver missing");
}
