#pragma once
// The emulated board's own services to the checks.
#include "kernel/kn.h"

// A task whose control block the kernel took from the board's pool (its
// idle and timer tasks), by name; null when there is none.
KnTask* qemu_board_pool_task(const char* name);
