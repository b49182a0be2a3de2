// SDMMC1 host model.
#include "models/sdmmc/sdmmc_host_model.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "board/board.h"
#include "board/clock_gates.h"
#include "board/gpio_lines.h"
#include "board/interrupts.h"
#include "sim/sim_clock.h"
#include "board/register_bus.h"
#include "vora_hal/bus.h"
#include "vora_hal/regs/sdmmc.h"

// Models the SDMMC1 host controller behind a memory-mapped register block. Register accesses
// arrive through SdmmcRegisters and drive a command state machine and a data state machine, timed
// in card-clock cycles on the simulated clock. A command write asks the card in the slot at once,
// and an event finishes it after its bit time with response or time-out flags. A data command then
// starts block transfers into memory through the internal DMA or, for reads, through a word FIFO
// the driver drains. Every scheduled event carries its board run, and the model, card power and
// register attachment are renewed on each new run.
VoraHalSdmmcRegs vora_hal_sdmmc1_block;

namespace host {

namespace {

// Byte offset of a register in the block, matched against the offsets the register bus passes in.
#define OFF(reg) offsetof(VoraHalSdmmcRegs, reg)

// Card-clock counts: a command frame is 48 bits, and a response starts 8 clocks later with 48 bits
// (short) or 136 bits (long); with no answer the host waits 64 clocks.
constexpr uint32_t kCommandClocks = 48;
constexpr uint32_t kResponseDelayClocks = 8; // Ncr
constexpr uint32_t kResponseTimeoutClocks = 64;
constexpr uint32_t kBlockOverheadClocks = 16 + 2; // CRC, start and end bits
constexpr uint32_t kWriteStatusClocks = 2 + 8; // Nwr, CRC status token
// A chunk of 32 bytes is 8 words; fifo_chunk sends a chunk only when all 8 words fit.
constexpr uint32_t kChunkBytes = 32; // half the FIFO
constexpr uint32_t kFifoWords = SDMMC_FIFO_SIZE / 4;

// Forwards the bus accesses of the attached block to the model; instance() sets model before
// attaching.
struct SdmmcRegisters : RegisterModel {
    SdmmcHostModel* model = nullptr;
    uint32_t reg_read(size_t offset) override { return model->reg_read(offset); }
    void reg_write(size_t offset, uint32_t value) override { model->reg_write(offset, value); }
    void reg_write_address(size_t offset, const volatile void* address) override {
        model->reg_write_address(offset, address);
    }
};

// One model, one register adapter and one slot card per process; card_run is the board run in
// which the card was last powered on.
SdmmcHostModel the_model;
SdmmcRegisters registers;
std::unique_ptr<SdmmcCard> slot_card;
uint64_t card_run = 0;

// Schedules action delay_ns from now and returns its event id; the action is dropped if a new
// board run has begun, so events left from an earlier power-on never touch the reset model.
uint64_t after(uint64_t delay_ns, std::function<void()> action) {
    const uint64_t run = board_run_id();
    return sim::event_schedule_at(sim::clock_now_ns() + delay_ns, [run, action] {
        if(board_run_id() == run) action();
    });
}

// Id 0 means no event pending; zeroing after cancelling makes a second cancel do nothing.
void cancel(uint64_t& id) {
    if(id) sim::event_cancel(id);
    id = 0;
}

// The card hears commands only when both CK and CMD are in alternate-function push-pull mode;
// otherwise start_command keeps an empty reply and the command times out.
bool pins_connected() {
    return gpio_mode(gpio_sd_card_ck) == GpioModeAltFunctionPushPull &&
           gpio_mode(gpio_sd_card_cmd) == GpioModeAltFunctionPushPull;
}

} // namespace

// The new card replaces the slot's card only if it starts; on failure the slot keeps what it held.
// It counts as powered for the current run, so sdmmc_card does not power it on again in this run.
bool sdmmc_card_insert(const SdmmcCardOptions& options) {
    auto card = std::make_unique<SdmmcCard>();
    if(!card->start(options)) return false;
    slot_card = std::move(card);
    card_run = board_run_id();
    return true;
}

void sdmmc_card_remove() {
    slot_card.reset();
}

// A card inserted in an earlier run is powered on again at its first access in each later run.
SdmmcCard* sdmmc_card() {
    if(slot_card && card_run != board_run_id()) {
        card_run = board_run_id();
        slot_card->power_on();
    }
    return slot_card.get();
}

// On the first access in a new board run, all state of the last run is dropped and the register
// block is attached again.
SdmmcHostModel& SdmmcHostModel::instance() {
    if(the_model.run_ != board_run_id()) {
        the_model.reset();
        the_model.run_ = board_run_id();
        registers.model = &the_model;
        register_block_attach(VORA_HAL_SDMMC1, sizeof(VoraHalSdmmcRegs), &registers);
    }
    return the_model;
}

// Resets every field to its default but keeps run_, which instance() sets.
void SdmmcHostModel::reset() {
    const uint64_t run = run_;
    *this = SdmmcHostModel{};
    run_ = run;
}

// Card clock = kernel clock / (2 × CLKDIV), or the kernel clock itself when CLKDIV is 0: 160 MHz
// with CLKDIV 200 gives 400 kHz, with 2 gives 40 MHz. Zero unless power is fully on.
uint32_t SdmmcHostModel::card_clock_hz() const {
    if((power_ & SDMMC_POWER_PWRCTRL_Msk) != SDMMC_POWER_PWRCTRL_ON) return 0;
    const uint32_t clk = kernel_clock_hz(VoraHalBusSDMMC1);
    const uint32_t div = clkcr_ & SDMMC_CLKCR_CLKDIV_Msk;
    return div ? clk / (2 * div) : clk;
}

// WIDBUS values other than 4 and 8 bits read as a 1-bit bus.
uint32_t SdmmcHostModel::bus_width() const {
    switch(clkcr_ & SDMMC_CLKCR_WIDBUS_Msk) {
    case SDMMC_CLKCR_WIDBUS_4: return 4;
    case SDMMC_CLKCR_WIDBUS_8: return 8;
    default: return 1;
    }
}

// Converts card clocks to ns, rounding up: 48 clocks at 400 kHz give 120000 ns. With the clock off
// the delay is sim::kNever / 2, out of reach for any event.
uint64_t SdmmcHostModel::clocks_ns(uint64_t clocks) const {
    const uint32_t hz = card_clock_hz();
    if(hz == 0) return sim::kNever / 2;
    return (clocks * 1000000000ULL + hz - 1) / hz;
}

// A card clocked above its rating for its present timing takes and gives
// data with errors.
bool SdmmcHostModel::clock_rated() const {
    // No card counts as not rated.
    SdmmcCard* card = sdmmc_card();
    return card && card_clock_hz() <= card->max_clock_hz();
}

// Host and card must agree on both bus width and DDR; a difference, or no card, garbles blocks.
bool SdmmcHostModel::width_matches() const {
    SdmmcCard* card = sdmmc_card();
    return card && card->bus_width() == bus_width() && card->ddr() == ((clkcr_ & SDMMC_CLKCR_DDR) != 0);
}

// The internal DMA runs only with IDMAEN set and a base address written through IDMABASE.
bool SdmmcHostModel::dma_enabled() const {
    return (idmactrl_ & SDMMC_IDMACTRL_IDMAEN) && idmabase_ != nullptr;
}

// Only raises the line, never lowers it; a pending unmasked flag raises it again at each set_flags
// or MASK write.
void SdmmcHostModel::update_interrupt() {
    if(flags_ & mask_) interrupt_raise(VoraHalInterruptIdSdMmc1);
}

void SdmmcHostModel::set_flags(uint32_t flags) {
    flags_ |= flags;
    update_interrupt();
}

uint32_t SdmmcHostModel::reg_read(size_t offset) {
    switch(offset) {
    case OFF(POWER): return power_;
    case OFF(CLKCR): return clkcr_;
    case OFF(ARG): return arg_;
    case OFF(CMD): return cmd_;
    case OFF(RESPCMD): return respcmd_;
    case OFF(RESP1): return resp_[0];
    case OFF(RESP2): return resp_[1];
    case OFF(RESP3): return resp_[2];
    case OFF(RESP4): return resp_[3];
    case OFF(DTIMER): return dtimer_;
    case OFF(DLEN): return dlen_;
    case OFF(DCTRL): return dctrl_;
    // Bytes still to move; the min holds it at 0 instead of wrapping once done_ reaches dlen_.
    case OFF(DCOUNT): return dlen_ - std::min(done_, dlen_);
    case OFF(STA): {
        // An interrupt handler that waits for a response runs no device
        // events: a command whose time has come ends when it is looked at.
        if(cpsm_busy_ && sim::clock_now_ns() >= command_due_ns_) {
            // Cancelled so the pending event does not finish the command a second time.
            cancel(command_event_);
            finish_command();
        }
        uint32_t sta = flags_;
        if(cpsm_busy_) sta |= SDMMC_STA_CPSMACT;
        // DPSMACT shows both while the data path waits for the card and while data moves.
        if(dpsm_active_ || dpsm_armed_) sta |= SDMMC_STA_DPSMACT;
        if(fifo_.size() >= kFifoWords / 2) sta |= SDMMC_STA_RXFIFOHF;
        if(fifo_.size() >= kFifoWords) sta |= SDMMC_STA_RXFIFOF;
        // One FIFO serves reads, so an empty FIFO shows both receive-empty and transmit-empty.
        if(fifo_.empty()) sta |= SDMMC_STA_RXFIFOE | SDMMC_STA_TXFIFOE;
        SdmmcCard* card = sdmmc_card();
        if(card && card->state(sim::clock_now_ns()) == 7) sta |= SDMMC_STA_BUSYD0;
        return sta;
    }
    case OFF(MASK): return mask_;
    case OFF(IDMACTRL): return idmactrl_;
    case OFF(IDMABSIZE): return idmabsize_;
    case OFF(IDMABASE): return (uint32_t)(uintptr_t)idmabase_;
    default: break;
    }
    // Any word of the FIFO window pops the oldest word; an empty FIFO reads 0 and nothing changes.
    if(offset >= OFF(FIFO) && offset < OFF(FIFO) + sizeof(VoraHalSdmmcRegs::FIFO)) {
        if(fifo_.empty()) return 0;
        const uint32_t word = fifo_.front();
        fifo_.pop_front();
        // Resumes once a whole 8-word chunk fits again; fifo_chunk stalls again if the chunk still
        // does not fit.
        if(stalled_ && fifo_.size() + kChunkBytes / 4 <= kFifoWords) {
            // Flow control lets the card clock run again.
            stalled_ = false;
            fifo_chunk();
        }
        return word;
    }
    return 0;
}

void SdmmcHostModel::reg_write(size_t offset, uint32_t value) {
    switch(offset) {
    case OFF(POWER):
        // Only PWRCTRL is kept; any value but on aborts the command in flight and the data path,
        // and card_clock_hz drops to 0.
        power_ = value & SDMMC_POWER_PWRCTRL_Msk;
        if(power_ != SDMMC_POWER_PWRCTRL_ON) {
            cancel(command_event_);
            cpsm_busy_ = false;
            cancel_data();
        }
        break;
    case OFF(CLKCR): clkcr_ = value; break;
    case OFF(ARG): arg_ = value; break;
    case OFF(CMD):
        // CPSMEN is not stored, so CMD never reads it back; each write with it set starts a new
        // command.
        cmd_ = value & ~SDMMC_CMD_CPSMEN;
        if(value & SDMMC_CMD_CPSMEN) start_command(value);
        break;
    case OFF(DTIMER): dtimer_ = value; break;
    case OFF(DLEN): dlen_ = value & SDMMC_DLEN_DATALENGTH_Msk; break;
    case OFF(DCTRL): {
        const bool was_enabled = dctrl_ & SDMMC_DCTRL_DTEN;
        // FIFORST acts once and is not stored.
        dctrl_ = value & ~SDMMC_DCTRL_FIFORST;
        if(value & SDMMC_DCTRL_FIFORST) {
            fifo_.clear();
            stalled_ = false;
        }
        // Only a 0-to-1 change of DTEN arms the data path; cancel_data clears DTEN when a transfer
        // ends, so the next write with DTEN set arms again.
        if((value & SDMMC_DCTRL_DTEN) && !was_enabled && !dpsm_active_) arm_data();
        break;
    }
    case OFF(ICR):
        // Only static flags clear; the bits reg_read derives from live state are not touched.
        flags_ &= ~(value & SDMMC_STATIC_FLAGS);
        break;
    case OFF(MASK):
        // Unmasking a flag already set raises the interrupt at once.
        mask_ = value;
        update_interrupt();
        break;
    case OFF(IDMACTRL): idmactrl_ = value; break;
    case OFF(IDMABSIZE): idmabsize_ = value; break;
    default:
        // The transmit FIFO: this model sends data from the internal DMA only.
        break;
    }
}

void SdmmcHostModel::reg_write_address(size_t offset, const volatile void* address) {
    // Only IDMABASE takes an address; DMA copies use the pointer exactly as given.
    if(offset == OFF(IDMABASE)) idmabase_ = (volatile uint8_t*)address;
}

// Counts the command, replaces any command in flight, asks the card at once, and schedules
// finish_command after the command's bit time. With the card clock off the command is counted but
// no flag is ever set.
void SdmmcHostModel::start_command(uint32_t value) {
    const uint32_t index = value & SDMMC_CMD_CMDINDEX_Msk;
    const uint32_t waitresp = value & SDMMC_CMD_WAITRESP_Msk;
    const bool stop = value & SDMMC_CMD_CMDSTOP;
    commands_[index]++;
    if(cpsm_busy_) {
        cancel(command_event_);
        cpsm_busy_ = false;
    }
    if(card_clock_hz() == 0) return;
    cancel(command_event_);
    cpsm_busy_ = true;
    if(stop && (dpsm_active_ || dpsm_armed_)) {
        // The stop command ends the data path at once.
        cancel_data();
        flags_ |= SDMMC_STA_DABORT;
    }
    SdmmcCard* card = sdmmc_card();
    SdmmcCard::Reply reply;
    if(card && pins_connected()) reply = card->command(index, arg_, sim::clock_now_ns());
    // Recorded for any command the card answers with data, read back through last_data_argument.
    if(reply.data != SdmmcCard::Data::None) last_data_argument_ = arg_;
    uint64_t clocks = kCommandClocks;
    // At 40 MHz (25 ns a clock) a short response takes 48 + 8 + 48 = 104 clocks, 2600 ns; no
    // answer takes 48 + 64 = 112 clocks.
    if(waitresp != SDMMC_CMD_WAITRESP_NONE) {
        clocks += reply.responds ? kResponseDelayClocks + (reply.long_response ? 136 : 48) : kResponseTimeoutClocks;
    }
    command_index_ = index;
    command_reply_ = reply;
    // Lets a STA read at or after this time finish the command without waiting for the event.
    command_due_ns_ = sim::clock_now_ns() + clocks_ns(clocks);
    command_event_ = after(clocks_ns(clocks), [this] {
        command_event_ = 0;
        finish_command();
    });
}

// Sets one command flag: CMDSENT, CTIMEOUT, CCRCFAIL or CMDREND. The response type comes from cmd_
// as it stands when the command ends.
void SdmmcHostModel::finish_command() {
    cpsm_busy_ = false;
    const uint32_t index = command_index_;
    const SdmmcCard::Reply reply = command_reply_;
    const uint32_t waitresp = cmd_ & SDMMC_CMD_WAITRESP_Msk;
    SdmmcCard* card = sdmmc_card();
    if(waitresp == SDMMC_CMD_WAITRESP_NONE) {
        set_flags(SDMMC_STA_CMDSENT);
        return;
    }
    if(!reply.responds) {
        set_flags(SDMMC_STA_CTIMEOUT);
        return;
    }
    // A long response reports 0x3F in RESPCMD; a short one reports the command index and clears
    // RESP2 to RESP4.
    respcmd_ = reply.long_response ? 0x3F : index;
    for(int i = 0; i < 4; i++) resp_[i] = reply.long_response || i == 0 ? reply.response[i] : 0;
    // RESP4 of a long response always reads with bit 0 clear.
    if(reply.long_response) resp_[3] &= ~1U;
    const bool crc_checked = waitresp != SDMMC_CMD_WAITRESP_SHORT_NOCRC;
    // A bad response CRC ends any data the card was about to move, and the data path never starts.
    if(reply.crc_error && crc_checked) {
        if(reply.data != SdmmcCard::Data::None && card) card->end_data(sim::clock_now_ns());
        set_flags(SDMMC_STA_CCRCFAIL);
        return;
    }
    // Data flows if the command carries CMDTRANS or DTEN armed the data path before it.
    const bool with_data = (cmd_ & SDMMC_CMD_CMDTRANS) || dpsm_armed_;
    if(reply.data != SdmmcCard::Data::None) {
        if(with_data) {
            start_data(reply);
        } else if(card) {
            card->end_data(sim::clock_now_ns());
        }
    } else if((cmd_ & SDMMC_CMD_CMDTRANS) && !dpsm_armed_) {
        arm_data(); // the card sends nothing: the data path waits in vain
    }
    set_flags(SDMMC_STA_CMDREND);
}

// Waits for data that may never come: the data timer, in card clocks, runs from now until
// start_data stops it. DTIMER 40000 at 40 MHz times out after 1 ms.
void SdmmcHostModel::arm_data() {
    cancel(data_event_);
    cancel(timeout_event_);
    dpsm_armed_ = true;
    dpsm_active_ = false;
    from_card_ = dctrl_ & SDMMC_DCTRL_DTDIR;
    done_ = 0;
    timeout_event_ = after(clocks_ns(dtimer_), [this] {
        timeout_event_ = 0;
        data_error(SDMMC_STA_DTIMEOUT);
    });
}

void SdmmcHostModel::start_data(const SdmmcCard::Reply& reply) {
    cancel(timeout_event_);
    cancel(data_event_);
    dpsm_armed_ = false;
    dpsm_active_ = true;
    from_card_ = dctrl_ & SDMMC_DCTRL_DTDIR;
    // Block size is 2^DBLOCKSIZE bytes: 9 gives 512.
    block_size_ = 1U << ((dctrl_ & SDMMC_DCTRL_DBLOCKSIZE_Msk) >> SDMMC_DCTRL_DBLOCKSIZE_Pos);
    done_ = 0;
    chunk_offset_ = 0;
    stalled_ = false;
    // A zero DLEN also leaves the path armed, so both cases end in DTIMEOUT.
    if(from_card_ != (reply.data == SdmmcCard::Data::Read) || dlen_ == 0) {
        // Host and card disagree on the direction: nothing moves.
        dpsm_active_ = false;
        arm_data();
        return;
    }
    schedule_next_block();
}

// Moves one block, or the shorter rest of dlen_, per call, and chains itself through events until
// done_ reaches dlen_ or an error ends the data path.
void SdmmcHostModel::schedule_next_block() {
    SdmmcCard* card = sdmmc_card();
    const uint32_t size = std::min(block_size_, dlen_ - done_);
    // Bits over the data lines, halved in DDR: 512 bytes on 4 lines take 1024 clocks, 512 with
    // DDR.
    const uint64_t data_clocks = (uint64_t)size * 8 / bus_width() / ((clkcr_ & SDMMC_CLKCR_DDR) ? 2 : 1);
    const uint64_t now = sim::clock_now_ns();
    block_.assign(size, 0);
    bool crc_error = false;
    // A block that cannot move leaves only the data timer running, which ends in DTIMEOUT.
    auto timeout = [this] {
        timeout_event_ = after(clocks_ns(dtimer_), [this] {
            timeout_event_ = 0;
            data_error(SDMMC_STA_DTIMEOUT);
        });
    };
    if(from_card_) {
        // The first block waits the card's read access time, each later block its gap between
        // blocks.
        const uint32_t access_us =
            !card ? 0 : done_ == 0 ? card->options().read_access_us : card->options().read_gap_us;
        const uint64_t access_ns = card ? (uint64_t)access_us * 1000 : 0;
        // No card, an access slower than the whole data timer, or a failed card read all end in a
        // time-out.
        if(!card || access_ns > clocks_ns(dtimer_) || !card->read_block(block_.data(), size, &crc_error, now)) {
            timeout();
            return;
        }
        // A garbled block still moves; its DCRCFAIL is set only once the whole block has arrived.
        if(crc_error || !width_matches() || !clock_rated()) block_crc_error_ = true;
        else block_crc_error_ = false;
        if(dma_enabled()) {
            // With DMA the whole block lands in one event after access time, data clocks and the
            // 18 CRC, start and end clocks.
            data_event_ = after(access_ns + clocks_ns(data_clocks + kBlockOverheadClocks), [this] {
                data_event_ = 0;
                block_done();
            });
        } else {
            chunk_offset_ = 0;
            data_event_ = after(access_ns, [this] {
                data_event_ = 0;
                fifo_chunk();
            });
        }
        return;
    }
    // To the card: the internal DMA fetches the block as it goes out.
    if(!dma_enabled()) {
        data_error(SDMMC_STA_TXUNDERR);
        return;
    }
    // The internal DMA reaches memory only.
    memcpy(block_.data(), (const uint8_t*)idmabase_ + done_, size);
    const bool last = done_ + size >= dlen_;
    // The card programs each block but the last before taking the next; no programming time is
    // waited after the last block.
    const uint64_t program_ns = card && !last ? (uint64_t)card->options().program_block_us * 1000 : 0;
    if(program_ns > clocks_ns(dtimer_)) {
        timeout();
        return;
    }
    // The block reaches the card only after data, overhead and CRC status clocks have passed.
    data_event_ = after(clocks_ns(data_clocks + kBlockOverheadClocks + kWriteStatusClocks), [this, program_ns] {
        data_event_ = 0;
        SdmmcCard* card = sdmmc_card();
        // A width or clock mismatch garbles the block: the card is not written and DCRCFAIL
        // follows.
        bool crc = !width_matches() || !clock_rated();
        // No card, or a write the card refuses, leaves only the data timer to end the transfer.
        if(!card || (!crc && !card->write_block(block_.data(), (uint32_t)block_.size(), &crc, sim::clock_now_ns()))) {
            timeout_event_ = after(clocks_ns(dtimer_), [this] {
                timeout_event_ = 0;
                data_error(SDMMC_STA_DTIMEOUT);
            });
            return;
        }
        if(crc) {
            data_error(SDMMC_STA_DCRCFAIL);
            return;
        }
        done_ += (uint32_t)block_.size();
        if(done_ >= dlen_) {
            data_end();
            return;
        }
        // The card holds its data line low while it programs the block.
        data_event_ = after(program_ns, [this] {
            data_event_ = 0;
            schedule_next_block();
        });
    });
}

// Ends a DMA read block: a CRC failure, or the DMA turned off while the block was on the line,
// stops the transfer; otherwise the block is copied at offset done_ and the next is scheduled.
void SdmmcHostModel::block_done() {
    if(block_crc_error_) {
        data_error(SDMMC_STA_DCRCFAIL);
        return;
    }
    if(dma_enabled()) {
        memcpy((uint8_t*)idmabase_ + done_, block_.data(), block_.size());
    } else {
        // The DMA was stopped: the block has nowhere to go.
        data_error(SDMMC_STA_RXOVERR);
        return;
    }
    done_ += (uint32_t)block_.size();
    if(done_ >= dlen_) {
        data_end();
        return;
    }
    schedule_next_block();
}

void SdmmcHostModel::fifo_chunk() {
    if(!dpsm_active_) return;
    // Up to 32 bytes of the current block; a block's last chunk may be shorter.
    const uint32_t chunk = std::min<uint32_t>(kChunkBytes, (uint32_t)block_.size() - chunk_offset_);
    const uint32_t words = (chunk + 3) / 4;
    // Room is checked before the chunk travels: with flow control the clock stops until a FIFO
    // read makes room, without it the transfer ends in an overrun.
    if(fifo_.size() + words > kFifoWords) {
        if(clkcr_ & SDMMC_CLKCR_HWFC_EN) {
            stalled_ = true;
            return;
        }
        data_error(SDMMC_STA_RXOVERR);
        return;
    }
    // 32 bytes on a 4-bit bus take 64 clocks, 32 with DDR.
    const uint32_t data_clocks = chunk * 8 / bus_width() / ((clkcr_ & SDMMC_CLKCR_DDR) ? 2 : 1);
    data_event_ = after(clocks_ns(data_clocks), [this, chunk, words] {
        data_event_ = 0;
        for(uint32_t w = 0; w < words; w++) {
            uint32_t word = 0;
            // Bytes pack little-endian into each word; a short last word is zero-padded.
            for(uint32_t b = 0; b < 4 && w * 4 + b < chunk; b++) {
                word |= (uint32_t)block_[chunk_offset_ + w * 4 + b] << (8 * b);
            }
            fifo_.push_back(word);
        }
        chunk_offset_ += chunk;
        // done_ counts bytes placed in the FIFO, not bytes the driver has read.
        done_ += chunk;
        if(chunk_offset_ < block_.size()) {
            fifo_chunk();
            return;
        }
        // After a block's last chunk, its CRC and end bits take 18 more clocks before the outcome.
        data_event_ = after(clocks_ns(kBlockOverheadClocks), [this] {
            data_event_ = 0;
            if(block_crc_error_) {
                data_error(SDMMC_STA_DCRCFAIL);
            } else if(done_ >= dlen_) {
                data_end();
            } else {
                schedule_next_block();
            }
        });
    });
}

// The data path ends before the flag is set, so DTEN already reads clear once the flag shows.
void SdmmcHostModel::data_error(uint32_t flag) {
    cancel_data();
    set_flags(flag);
}

void SdmmcHostModel::data_end() {
    cancel_data();
    set_flags(SDMMC_STA_DATAEND);
}

// Drops the pending data event and timer; the FIFO keeps its words for the driver to read.
void SdmmcHostModel::cancel_data() {
    // The data path is idle again: the hardware clears its enable.
    dctrl_ &= ~SDMMC_DCTRL_DTEN;
    cancel(data_event_);
    cancel(timeout_event_);
    dpsm_active_ = false;
    dpsm_armed_ = false;
    stalled_ = false;
}

} // namespace host
