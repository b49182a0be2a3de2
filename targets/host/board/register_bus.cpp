// The desktop's register accessors, bus addresses and the register blocks
// of the peripherals that have register-level models.
#include "board/register_bus.h"

#include <algorithm>
#include <array>
#include <vector>

#include "board/board.h"
#include "board/gpdma_model.h"
#include "board/gpio_lines.h"
#include "board/rtc.h"
#include "board/spi_bus.h"
#include "kernel_port/host_port.h"
#include "models/flash/flash_controller_model.h"
#include "models/i2c/i2c_model.h"
#include "models/icache/icache_model.h"
#include "models/pwr/pwr_model.h"
#include "models/rcc/rcc_model.h"
#include "models/sdmmc/sdmmc_host_model.h"
#include "models/tamp/tamp_model.h"
#include "models/uart/usart_model.h"
#include "sim/sim_clock.h"
#include "vora_hal/regs/gpdma.h"
#include "vora_hal/regs/octospi.h"
#include "vora_hal/regs/spi.h"
#include "vora_hal/regs/tim.h"
#include "vora_hal/regs/ucpd.h"

VoraHalUcpdRegs vora_hal_ucpd1_block;
VoraHalPwrUcpdRegs vora_hal_pwr_ucpd_block;
VoraHalGpdmaChannelRegs vora_hal_gpdma1_channel_blocks[VORA_HAL_GPDMA1_CHANNEL_COUNT];
VoraHalOctospiRegs vora_hal_octospi1_block;
VoraHalOctospimRegs vora_hal_octospim_block;
VoraHalTimRegs vora_hal_tim5_block;
VoraHalTimRegs vora_hal_tim8_block;
VoraHalSpiRegs vora_hal_spi1_block;
VoraHalSpiRegs vora_hal_spi2_block;

namespace host {

namespace {

struct Block {
    uintptr_t base;
    size_t size;
    RegisterModel* model;
};

std::vector<Block> blocks;
uint64_t blocks_run = 0;

template <typename T> void clear(T& block) {
    block = T{};
}

Block* find(const volatile void* address) {
    if(blocks_run != board_run_id()) {
        blocks.clear();
        blocks_run = board_run_id();
        // The flash controller is part of the chip: its model answers from
        // the start.
        flash_controller_attach();
        // RAM starts afresh at each power-on: so do the plain blocks.
        clear(vora_hal_ucpd1_block);
        clear(vora_hal_pwr_ucpd_block);
        for(auto& channel : vora_hal_gpdma1_channel_blocks) clear(channel);
        clear(vora_hal_octospi1_block);
        clear(vora_hal_octospim_block);
        clear(vora_hal_tim5_block);
        clear(vora_hal_tim8_block);
        clear(vora_hal_spi1_block);
        clear(vora_hal_spi2_block);
        // The SDMMC host, the clock, power and cache controllers, the RTC
        // and the backup registers are part of the chip: their models
        // answer from the start.
        SdmmcHostModel::instance();
        rcc_model_attach();
        pwr_model_attach();
        icache_model_attach();
        tamp_model_attach();
        rtc_model_attach();
        usart_models_attach();
        i2c_model_attach();
        gpio_model_attach();
        gpdma_model_attach();
        spi1_model_attach();
    }
    // Polling loops read one block over and over: the block found last is
    // looked at first (blocks are only ever added at the end, so it is still
    // the first that holds the address).
    static size_t last = 0;
    const uintptr_t at = (uintptr_t)address;
    if(last < blocks.size() && at >= blocks[last].base && at < blocks[last].base + blocks[last].size) {
        return &blocks[last];
    }
    for(size_t index = 0; index < blocks.size(); index++) {
        Block& block = blocks[index];
        if(at >= block.base && at < block.base + block.size) {
            last = index;
            return &block;
        }
    }
    return nullptr;
}

// Windows of 64 KiB of host memory, numbered from 1; a bus address is the
// window number in its upper half and the offset in its lower half.
std::vector<uintptr_t> windows;

} // namespace

void register_poll_wait(uint64_t change_ns) {
    const uint64_t now = sim::clock_now_ns();
    uint64_t next = (now / sim::kNsPerTick + 1) * sim::kNsPerTick;
    if(change_ns > now) next = std::min(next, change_ns);
    const uint64_t event = sim::event_next_ns();
    if(event > now) next = std::min(next, event);
    sim::clock_busy_step(next - now);
}

void register_block_attach(volatile void* base, size_t size, RegisterModel* model) {
    find(base);
    blocks.push_back({(uintptr_t)base, size, model});
}

uint8_t bus_read_byte(const volatile void* address) {
    Block* block = find(address);
    if(block) {
        const size_t offset = (uintptr_t)address - block->base;
        return (uint8_t)(block->model->reg_read(offset & ~(size_t)3) >> (8 * (offset & 3)));
    }
    return *(const volatile uint8_t*)address;
}

void bus_write_byte(volatile void* address, uint8_t value) {
    Block* block = find(address);
    if(block) {
        block->model->reg_write_byte((uintptr_t)address - block->base, value);
        return;
    }
    *(volatile uint8_t*)address = value;
}

uint32_t bus_read_word(const volatile void* address) {
    Block* block = find(address);
    if(block) return block->model->reg_read((uintptr_t)address - block->base);
    return *(const volatile uint32_t*)address;
}

void bus_copy_bytes(volatile void* destination, bool destination_increments, const volatile void* source,
    bool source_increments, size_t count) {
    if(count == 0) return;
    // The usual block: memory into one data register, or memory to memory.
    Block* to = find(destination);
    const bool memory_source = source_increments ? find(source) == nullptr && find((const volatile uint8_t*)source + count - 1) == nullptr
                                                 : find(source) == nullptr;
    if(memory_source && (!to || !destination_increments)) {
        const volatile uint8_t* from = (const volatile uint8_t*)source;
        const size_t offset = to ? (uintptr_t)destination - to->base : 0;
        volatile uint8_t* into = (volatile uint8_t*)destination;
        for(size_t i = 0; i < count; i++) {
            const uint8_t value = *from;
            if(to) {
                to->model->reg_write_byte(offset, value);
            } else {
                *into = value;
                if(destination_increments) into++;
            }
            if(source_increments) from++;
        }
        return;
    }
    volatile uint8_t* into = (volatile uint8_t*)destination;
    const volatile uint8_t* from = (const volatile uint8_t*)source;
    for(size_t i = 0; i < count; i++) {
        bus_write_byte(into, bus_read_byte(from));
        if(destination_increments) into++;
        if(source_increments) from++;
    }
}

volatile void* bus_pointer(uint32_t bus_address) {
    const uint32_t window = bus_address >> 16;
    if(window == 0 || window > windows.size()) return nullptr;
    return (volatile void*)(windows[window - 1] + (bus_address & 0xFFFFU));
}

} // namespace host

uint32_t vora_hal_reg_read(const volatile uint32_t* reg) {
    host::checkpoint();
    host::Block* block = host::find(reg);
    if(!block) return *reg;
    return block->model->reg_read((uintptr_t)reg - block->base);
}

void vora_hal_reg_write(volatile uint32_t* reg, uint32_t value) {
    host::checkpoint();
    host::Block* block = host::find(reg);
    if(!block) {
        *reg = value;
        return;
    }
    block->model->reg_write((uintptr_t)reg - block->base, value);
}

void vora_hal_reg_write_byte(volatile uint32_t* reg, uint8_t value) {
    host::checkpoint();
    host::Block* block = host::find(reg);
    if(!block) {
        *(volatile uint8_t*)reg = value;
        return;
    }
    block->model->reg_write_byte((uintptr_t)reg - block->base, value);
}

void vora_hal_reg_write_address(volatile uint32_t* reg, const volatile void* address) {
    host::checkpoint();
    host::Block* block = host::find(reg);
    if(!block) {
        *reg = vora_hal_bus_address(address);
        return;
    }
    block->model->reg_write_address((uintptr_t)reg - block->base, address);
}

uint32_t vora_hal_bus_address(const volatile void* address) {
    const uintptr_t at = (uintptr_t)address;
    const uintptr_t base = at & ~(uintptr_t)0xFFFF;
    size_t n = 0;
    while(n < host::windows.size() && host::windows[n] != base) n++;
    if(n == host::windows.size()) host::windows.push_back(base);
    return (uint32_t)((n + 1) << 16) | (uint32_t)(at & 0xFFFF);
}
