// OCTOSPI1 model.
#include "models/octospi/octospi_model.h"

#include "board/board.h"
#include "board/clock_gates.h"
#include "board/gpdma_model.h"
#include "board/register_bus.h"
#include "sim/sim_clock.h"
#include "models/timers/tim_model.h"
#include "vora_hal/regs/gpdma.h"
#include "vora_hal/regs/octospi.h"

namespace host {

namespace {
// Offsets into VoraHalOctospiRegs. regs_ holds one word per register, indexed by offset / 4, so
// each offset here is a multiple of four.
constexpr size_t kCr = offsetof(VoraHalOctospiRegs, CR);
constexpr size_t kDcr2 = offsetof(VoraHalOctospiRegs, DCR2);
constexpr size_t kSr = offsetof(VoraHalOctospiRegs, SR);
constexpr size_t kFcr = offsetof(VoraHalOctospiRegs, FCR);
constexpr size_t kDr = offsetof(VoraHalOctospiRegs, DR);
constexpr size_t kCcr = offsetof(VoraHalOctospiRegs, CCR);
} // namespace

// One adapter serves both register blocks. With `manager` set it stands for the I/O manager: only
// PCR1 is kept, in pcr1_. Any other manager offset reads 0 and drops its writes. Without
// `manager`, every access goes to the OCTOSPI's own read and write.
struct OctospiModel::Registers : RegisterModel {
    OctospiModel* owner;
    bool manager;
    Registers(OctospiModel* model, bool is_manager) : owner(model), manager(is_manager) {}
    uint32_t reg_read(size_t offset) override {
        if(manager) return offset == offsetof(VoraHalOctospimRegs, PCR1) ? owner->pcr1_ : 0;
        return owner->read(offset);
    }
    void reg_write(size_t offset, uint32_t value) override {
        if(manager) {
            if(offset == offsetof(VoraHalOctospimRegs, PCR1)) owner->pcr1_ = value;
            return;
        }
        owner->write(offset, value);
    }
    // A byte store to any of DR's four bytes is one byte on the wire and goes to write_byte as it
    // is. A byte store elsewhere is taken as a word write of that byte at the aligned offset.
    void reg_write_byte(size_t offset, uint8_t value) override {
        if(!manager && (offset & ~(size_t)3) == kDr) {
            owner->write_byte(value);
            return;
        }
        reg_write(offset & ~(size_t)3, value);
    }
    // Address writes have no effect on this model.
    void reg_write_address(size_t, const volatile void*) override {}
};

// One model lives for the whole process. ensure() on each call returns it to its reset state
// whenever the board has started a new run.
OctospiModel& OctospiModel::instance() {
    static OctospiModel model;
    model.ensure();
    return model;
}

// run_ records the board run that was last set up, so the reset below happens once per power-on.
// The event ids are only zeroed here, not cancelled.
void OctospiModel::ensure() {
    if(run_ == board_run_id()) return;
    run_ = board_run_id();
    for(uint32_t& r : regs_) r = 0;
    pcr1_ = OCTOSPIM_PCR1_RESET;
    wire_ = nullptr;
    bytes_sent_ = 0;
    slowdown_ = 1;
    stream_event_ = 0;
    idle_event_ = 0;
    idle_at_ = 0;
    in_stream_ = false;
    // The two adapters are created on the first run and reused. They are attached again on every
    // run.
    if(!registers_) {
        registers_ = new Registers(this, false);
        manager_ = new Registers(this, true);
    }
    register_block_attach(VORA_HAL_OCTOSPI1, sizeof(VoraHalOctospiRegs), registers_);
    register_block_attach(VORA_HAL_OCTOSPIM, sizeof(VoraHalOctospimRegs), manager_);
    // When the GPDMA enables a channel on OCTOSPI1's request line, stream() is tried.
    gpdma_on_enable(GPDMA1_REQUEST_OCTOSPI1, [this](uint32_t channel) { stream(channel); });
    // Resetting OCTOSPI1 clears its registers and drops a pending stream. pcr1_ belongs to the
    // manager, which has its own reset below.
    bus_on_reset(VoraHalBusOCTOSPI1, [this] {
        for(uint32_t& r : regs_) r = 0;
        if(stream_event_) sim::event_cancel(stream_event_);
        stream_event_ = 0;
    });
    bus_on_reset(VoraHalBusOCTOSPIM, [this] { pcr1_ = OCTOSPIM_PCR1_RESET; });
}

// Four DCLK cycles per byte. DCLK is kTimerClockHz / (PRESCALER + 1), and the slowdown factor
// stretches the result. With DCR2 = 7, as the tests set it, and slowdown 1, one byte takes 32
// periods of kTimerClockHz.
uint64_t OctospiModel::byte_ns() const {
    const uint64_t prescaler = (regs_[kDcr2 / 4] & OCTOSPI_DCR2_PRESCALER_Msk) + 1;
    return 4 * prescaler * slowdown_ * 1000000000ULL / kTimerClockHz;
}

// Bytes leave only when all of these hold: both bus clocks run, EN is set, FMODE is 0 (indirect
// write) and data runs on two lines. The manager must also enable port 1's clock and its low I/O
// lines, with source 0.
bool OctospiModel::writing() const {
    const uint32_t cr = regs_[kCr / 4];
    return bus_clock_enabled(VoraHalBusOCTOSPI1) && bus_clock_enabled(VoraHalBusOCTOSPIM) && (cr & OCTOSPI_CR_EN) &&
           (cr & OCTOSPI_CR_FMODE_Msk) == 0 &&
           (regs_[kCcr / 4] & OCTOSPI_CCR_DMODE_Msk) == OCTOSPI_CCR_DMODE_TWO_LINES &&
           (pcr1_ & OCTOSPIM_PCR_CLKEN) && (pcr1_ & OCTOSPIM_PCR_IOLEN) && (pcr1_ & OCTOSPIM_PCR_IOLSRC_Msk) == 0;
}

uint32_t OctospiModel::read(size_t offset) {
    // SR is made up on read, never stored. DR and FCR always read 0.
    if(offset == kSr) {
        // Undefined length: busy while enabled; the FIFO drains as fast as
        // the DMA fills it.
        return (regs_[kCr / 4] & OCTOSPI_CR_EN) ? (OCTOSPI_SR_BUSY | OCTOSPI_SR_FTF) : 0;
    }
    if(offset == kDr || offset == kFcr) return 0;
    return regs_[offset / 4];
}

void OctospiModel::write(size_t offset, uint32_t value) {
    if(offset == kDr) {
        // A word store to DR is four bytes, least significant first.
        for(int shift = 0; shift < 32; shift += 8) write_byte((uint8_t)(value >> shift));
        return;
    }
    if(offset == kFcr || offset == kSr) return;
    // ABORT cancels a stream that is waiting and is not kept in CR.
    if(offset == kCr && (value & OCTOSPI_CR_ABORT)) {
        if(stream_event_) sim::event_cancel(stream_event_);
        stream_event_ = 0;
        value &= ~OCTOSPI_CR_ABORT;
    }
    regs_[offset / 4] = value;
}

// Two paths lead here. Inside a stream, bytes come from gpdma_request_beats during the stream
// event, and writing() was sampled once for the whole stream. Outside one, each CPU byte is
// checked against the configuration and dropped if it does not drive the lines.
void OctospiModel::write_byte(uint8_t value) {
    if(in_stream_) {
        // The configuration cannot change within a stream: checked once.
        if(!stream_writing_) return;
        bytes_sent_++;
        if(wire_) wire_->octospi_byte(value);
        return;
    }
    if(!writing()) return;
    bytes_sent_++;
    if(wire_) wire_->octospi_byte(value);
    // Bytes the CPU writes back to back leave as one run: the clock stops
    // (and the lines fall idle) once the FIFO has drained.
    const uint64_t now = sim::clock_now_ns();
    // idle_at_ moves one byte time past the later of now and the previous idle time. Example:
    // three bytes written at t with byte_ns() = 100 give idle at t+100, t+200, then t+300.
    idle_at_ = (idle_at_ > now ? idle_at_ : now) + byte_ns();
    // Only the latest idle event survives, so a run of back-to-back bytes ends with a single
    // octospi_idle.
    if(idle_event_) sim::event_cancel(idle_event_);
    idle_event_ = sim::event_schedule_at(idle_at_, [this] {
        idle_event_ = 0;
        if(wire_) wire_->octospi_idle();
    });
}

void OctospiModel::stream(uint32_t) {
    // A stream needs DMAEN, and only one may be waiting at a time. Its length is the byte count
    // the GPDMA has pending.
    if(!(regs_[kCr / 4] & OCTOSPI_CR_DMAEN) || stream_event_) return;
    const uint32_t bytes = gpdma_request_pending(GPDMA1_REQUEST_OCTOSPI1);
    if(bytes == 0) return;
    // The whole stream is one event at its end. Example: 24 pending bytes at 100 ns each fire 2400
    // ns later. All beats are then pulled at once (SIZE_MAX), with in_stream_ set so write_byte
    // takes the stream path.
    stream_event_ = sim::event_schedule_at(sim::clock_now_ns() + bytes * byte_ns(), [this] {
        stream_event_ = 0;
        // DMAEN is checked again because it may have been cleared while the stream was waiting.
        if(!(regs_[kCr / 4] & OCTOSPI_CR_DMAEN)) return;
        in_stream_ = true;
        stream_writing_ = writing();
        gpdma_request_beats(GPDMA1_REQUEST_OCTOSPI1, SIZE_MAX);
        in_stream_ = false;
        if(wire_) wire_->octospi_idle();
    });
}

} // namespace host
