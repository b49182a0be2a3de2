#pragma once
// SDMMC1 of the desktop board at register level: the command path with its
// response timing and flags, the data path with block timing on the card
// clock, the FIFO (with hardware flow control), the internal DMA into
// simulated memory, data time-outs, CRC and overrun errors, and the
// interrupt. A card model sits in the slot, or nothing. Data to the card
// comes from the internal DMA (the way the driver sends it); the FIFO
// serves data from the card.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "models/sdmmc/sdmmc_card.h"

namespace host {

// Puts a card in the slot (from now on, and at every later power-on of
// this process until removed). False when its image cannot be opened.
bool sdmmc_card_insert(const SdmmcCardOptions& options);
// Empties the slot.
void sdmmc_card_remove();
// The card in the slot for the current power-on, or null.
SdmmcCard* sdmmc_card();

class SdmmcHostModel {
public:
    // The model of the current board run (register block attached).
    static SdmmcHostModel& instance();

    uint32_t reg_read(size_t offset);
    void reg_write(size_t offset, uint32_t value);
    void reg_write_address(size_t offset, const volatile void* address);

    // The card clock the host drives now, in Hz (0 while off).
    uint32_t card_clock_hz() const;
    uint32_t bus_width() const;
    // Commands sent since power-on, by index (for tests).
    uint32_t commands_sent(uint32_t index) const { return index < 64 ? commands_[index] : 0; }
    // The card argument of the last data command.
    uint32_t last_data_argument() const { return last_data_argument_; }

private:
    void reset();
    void start_command(uint32_t value);
    void finish_command();
    void arm_data();
    void start_data(const SdmmcCard::Reply& reply);
    void schedule_next_block();
    void block_done();
    void fifo_chunk();
    void data_error(uint32_t flag);
    void data_end();
    void cancel_data();
    void set_flags(uint32_t flags);
    void update_interrupt();
    uint64_t clocks_ns(uint64_t clocks) const;
    bool width_matches() const;
    bool clock_rated() const;
    bool dma_enabled() const;

    uint32_t power_ = 0, clkcr_ = 0, arg_ = 0, cmd_ = 0, respcmd_ = 0;
    uint32_t resp_[4] = {};
    uint32_t dtimer_ = 0, dlen_ = 0, dctrl_ = 0, dcount_ = 0, flags_ = 0, mask_ = 0;
    uint32_t idmactrl_ = 0, idmabsize_ = 0;
    volatile uint8_t* idmabase_ = nullptr;
    std::deque<uint32_t> fifo_;
    bool cpsm_busy_ = false;
    uint64_t command_event_ = 0;
    // The command on the line: its end, and what the card answered.
    uint64_t command_due_ns_ = 0;
    uint32_t command_index_ = 0;
    SdmmcCard::Reply command_reply_;
    // Data path.
    bool dpsm_armed_ = false; // DTEN written: waits for the card
    bool dpsm_active_ = false;
    bool from_card_ = false;
    uint32_t block_size_ = 512;
    uint32_t done_ = 0; // bytes moved
    uint32_t chunk_offset_ = 0; // bytes of the current block in the FIFO
    std::vector<uint8_t> block_;
    bool stalled_ = false; // flow control holds the clock
    bool block_crc_error_ = false;
    uint64_t data_event_ = 0;
    uint64_t timeout_event_ = 0;
    uint32_t commands_[64] = {};
    uint32_t last_data_argument_ = 0;
    uint64_t run_ = 0;
    friend struct SdmmcRegisters;
};

} // namespace host
