// The desktop's register accessors and the register blocks of UCPD1, the
// power controller's UCPD register and the GPDMA1 channels.
#include "ucpd/register_bus.h"

#include <vector>

#include "board/board.h"
#include "kernel_port/host_port.h"
#include "sdmmc/sdmmc_host_model.h"
#include "vora_hal/regs/gpdma.h"
#include "vora_hal/regs/ucpd.h"

VoraHalUcpdRegs vora_hal_ucpd1_block;
VoraHalPwrUcpdRegs vora_hal_pwr_ucpd_block;
VoraHalGpdmaChannelRegs vora_hal_gpdma1_channel_blocks[VORA_HAL_GPDMA1_CHANNEL_COUNT];

namespace host {

namespace {

// The address range [base, base + size) served by one model.
struct Block {
    uintptr_t base;
    size_t size;
    RegisterModel* model;
};

std::vector<Block> blocks;
// The run id the list belongs to. A different id means a new power-on.
uint64_t blocks_run = 0;

Block* find(const volatile void* address) {
    // blocks_run is updated before SdmmcHostModel::instance() runs. Any register_block_attach made
    // from there re-enters find without clearing the list again.
    if(blocks_run != board_run_id()) {
        blocks.clear();
        blocks_run = board_run_id();
        // RAM starts afresh at each power-on: so do the plain blocks.
        vora_hal_ucpd1_block = {};
        vora_hal_pwr_ucpd_block = {};
        for(auto& channel : vora_hal_gpdma1_channel_blocks) channel = {};
        // The SDMMC host is part of the chip: its model answers from the start.
        SdmmcHostModel::instance();
    }
    const uintptr_t at = (uintptr_t)address;
    for(Block& block : blocks) {
        // The first attached block containing the address wins. Overlapping ranges are not
        // checked.
        if(at >= block.base && at < block.base + block.size) return &block;
    }
    return nullptr;
}

} // namespace

void register_block_attach(volatile void* base, size_t size, RegisterModel* model) {
    // Called for its side effect: a list left over from an earlier run is dropped before the new
    // block is appended.
    find(base);
    blocks.push_back({(uintptr_t)base, size, model});
}

uint8_t bus_read_byte(const volatile void* address) {
    Block* block = find(address);
    // The offset is rounded down to the register's word. Example: byte base+0x25 reaches the
    // register at 0x24, and the result is that register's low byte.
    if(block) return (uint8_t)block->model->reg_read(((uintptr_t)address - block->base) & ~(uintptr_t)3);
    // An address outside every attached block is accessed as plain memory.
    return *(const volatile uint8_t*)address;
}

void bus_write_byte(volatile void* address, uint8_t value) {
    Block* block = find(address);
    if(block) {
        block->model->reg_write(((uintptr_t)address - block->base) & ~(uintptr_t)3, value);
        return;
    }
    *(volatile uint8_t*)address = value;
}

} // namespace host

uint32_t vora_hal_reg_read(const volatile uint32_t* reg) {
    // checkpoint() comes before the lookup in each of the three word accessors.
    host::checkpoint();
    host::Block* block = host::find(reg);
    if(!block) return *reg;
    // Word accesses pass the offset unrounded.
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

void vora_hal_reg_write_address(volatile uint32_t* reg, const volatile void* address) {
    host::checkpoint();
    host::Block* block = host::find(reg);
    if(!block) {
        *reg = (uint32_t)(uintptr_t)address;
        return;
    }
    // Models receive the whole pointer. Only the plain-memory path narrows it to 32 bits.
    block->model->reg_write_address((uintptr_t)reg - block->base, address);
}
