#pragma once
// A register block of the chip whose model is part of the board from
// power-on (the clock, power and cache controllers, the RTC and its backup
// registers): one model per block, back in its reset state at each
// power-on and attached to its block before the firmware's first access.
#include <cstddef>

#include "board/board.h"
#include "board/register_bus.h"

namespace host {

struct ChipBlock : RegisterModel {
    uint64_t run = ~0ULL;
    void reg_write_address(size_t, const volatile void*) override {}
};

// The model of `Block` (a ChipBlock with power_on()) for the current
// power-on, attached to [base, base + size).
template <typename Block> Block& chip_block(volatile void* base, size_t size) {
    static Block model;
    if(model.run != board_run_id()) {
        model.run = board_run_id();
        model.power_on();
        register_block_attach(base, size, &model);
    }
    return model;
}

} // namespace host
