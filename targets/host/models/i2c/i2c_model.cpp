// I2C1 register model: a master transfer as the peripheral runs it, timed by
// TIMINGR on the kernel clock, in front of the devices on the bus.
//
// Time is kept as the moments things happen on the bus (the end of the
// address, of each byte, of a chunk, the NACK, the stop condition); ISR
// shows what has happened by now. A CPU that polls ISR spends the time until
// the next of those moments (a kernel tick when nothing is under way), so a
// transfer takes its bus time and a driver's time-out passes on a held bus.
#include "models/i2c/i2c_model.h"

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

#include "board/board.h"
#include "board/clock_gates.h"
#include "board/register_bus.h"
#include "sim/sim_clock.h"
#include "vora_hal/i2c.h"
#include "vora_hal/regs/i2c.h"

VoraHalI2cRegs vora_hal_i2c1_block;

namespace host {
namespace {

constexpr size_t kCr1 = offsetof(VoraHalI2cRegs, CR1);
constexpr size_t kCr2 = offsetof(VoraHalI2cRegs, CR2);
constexpr size_t kTimingr = offsetof(VoraHalI2cRegs, TIMINGR);
constexpr size_t kIsr = offsetof(VoraHalI2cRegs, ISR);
constexpr size_t kIcr = offsetof(VoraHalI2cRegs, ICR);
constexpr size_t kRxdr = offsetof(VoraHalI2cRegs, RXDR);
constexpr size_t kTxdr = offsetof(VoraHalI2cRegs, TXDR);
constexpr size_t kRegisters = sizeof(VoraHalI2cRegs) / 4;
constexpr uint64_t kPsPerNs = 1000;

constexpr struct {
    uint32_t clear;
    uint32_t flag;
} kClears[] = {
    {I2C_ICR_NACKCF, I2C_ISR_NACKF},
    {I2C_ICR_STOPCF, I2C_ISR_STOPF},
    {I2C_ICR_BERRCF, I2C_ISR_BERR},
    {I2C_ICR_ARLOCF, I2C_ISR_ARLO},
    {I2C_ICR_OVRCF, I2C_ISR_OVR},
    {I2C_ICR_TIMOUTCF, I2C_ISR_TIMEOUT},
};

class I2cModel : public RegisterModel, public PolledStatus<I2cModel> {
    friend class PolledStatus<I2cModel>;

public:
    void start() {
        *this = I2cModel();
        register_block_attach(VORA_HAL_I2C1, sizeof(VoraHalI2cRegs), this);
        bus_on_reset(VoraHalBusI2C1, [this] { reset(); });
    }

    void attach(uint8_t address, I2cDevice* device) {
        if(device) {
            devices_[address] = device;
        } else {
            devices_.erase(address);
        }
    }

    void hold(bool held) {
        // A bus let go resumes where it stopped.
        const uint64_t now = sim::clock_now_ns();
        if(held && !held_) held_since_ = now;
        if(!held && held_) shift_times(now - held_since_);
        held_ = held;
    }

    // Nine SCL periods: the period is the low and high counts of prescaled
    // kernel clock ticks plus the peripheral's synchronisation.
    uint64_t byte_ns() const {
        return 9 * period_ps() / kPsPerNs;
    }

    uint32_t reg_read(size_t offset) override {
        if(offset / 4 >= kRegisters) return 0;
        if(!bus_clock_enabled(VoraHalBusI2C1)) {
            // Polling a peripheral without its clock: nothing changes while
            // time passes.
            if(offset == kIsr) register_poll_wait(sim::kNever);
            return 0;
        }
        switch(offset) {
        case kIsr: return poll();
        case kRxdr: return receive();
        case kTxdr:
        case kIcr: return 0;
        default: return regs_[offset / 4];
        }
    }

    void reg_write(size_t offset, uint32_t value) override {
        if(!bus_clock_enabled(VoraHalBusI2C1) || offset / 4 >= kRegisters) return;
        update();
        switch(offset) {
        case kCr1: write_cr1(value); return;
        case kCr2: write_cr2(value); return;
        case kTimingr:
            // Taken only while the peripheral is off.
            if(!enabled()) regs_[kTimingr / 4] = value;
            return;
        case kTxdr: transmit((uint8_t)value); return;
        case kIcr:
            for(const auto& row : kClears) {
                if(value & row.clear) flags_ &= ~row.flag;
            }
            return;
        case kIsr:
        case kRxdr: return; // TXE's flush has nothing to drop: TXDR never waits here
        default: regs_[offset / 4] = value; return;
        }
    }

    void reg_write_address(size_t, const volatile void*) override {}

private:
    enum class End { None, Tc, Tcr, Stop };

    struct RxByte {
        uint8_t value;
        uint64_t ready_ns;
    };

    bool enabled() const {
        return regs_[kCr1 / 4] & I2C_CR1_PE;
    }

    uint64_t period_ps() const {
        const uint32_t kernel_hz = kernel_clock_hz(VoraHalBusI2C1);
        if(!kernel_hz) return 0;
        const uint32_t t = regs_[kTimingr / 4];
        const uint64_t presc = ((t & I2C_TIMINGR_PRESC_Msk) >> I2C_TIMINGR_PRESC_Pos) + 1;
        const uint64_t low = ((t & I2C_TIMINGR_SCLL_Msk) >> I2C_TIMINGR_SCLL_Pos) + 1;
        const uint64_t high = ((t & I2C_TIMINGR_SCLH_Msk) >> I2C_TIMINGR_SCLH_Pos) + 1;
        const uint64_t cycles = (low + high) * presc + kVoraHalI2cSyncCycles;
        return cycles * 1000000000000ULL / kernel_hz;
    }

    uint64_t period_ns() const {
        return period_ps() / kPsPerNs;
    }

    void reset() {
        const std::map<uint8_t, I2cDevice*> devices = devices_;
        const bool held = held_;
        *this = I2cModel();
        devices_ = devices;
        held_ = held;
        held_since_ = sim::clock_now_ns();
    }

    // The peripheral's software reset: the transfer and the flags go, the
    // configuration stays.
    void stop_all() {
        active_ = false;
        flags_ = 0;
        rx_.clear();
        end_ = End::None;
        end_ns_ = nack_ns_ = stop_ns_ = sim::kNever;
        left_ = 0;
    }

    void shift_times(uint64_t by) {
        for(uint64_t* t : {&end_ns_, &nack_ns_, &stop_ns_}) {
            if(*t != sim::kNever) *t += by;
        }
        line_ns_ += by;
        for(RxByte& byte : rx_) byte.ready_ns += by;
    }

    // What has happened on the bus by now.
    void update() {
        if(held_) return;
        const uint64_t now = sim::clock_now_ns();
        if(nack_ns_ <= now) {
            flags_ |= I2C_ISR_NACKF;
            nack_ns_ = sim::kNever;
            end_ = End::None;
            end_ns_ = sim::kNever;
        }
        if(end_ns_ <= now) {
            if(end_ == End::Tc) flags_ |= I2C_ISR_TC;
            if(end_ == End::Tcr) flags_ |= I2C_ISR_TCR;
            if(end_ == End::Stop) stop_ns_ = end_ns_;
            end_ = End::None;
            end_ns_ = sim::kNever;
        }
        if(stop_ns_ <= now) {
            flags_ |= I2C_ISR_STOPF;
            stop_ns_ = sim::kNever;
            active_ = false;
        }
    }

    uint32_t status() const {
        const uint64_t now = sim::clock_now_ns();
        uint32_t isr = flags_;
        if(line_ns_ <= now || read_) isr |= I2C_ISR_TXE;
        const bool waiting_byte = active_ && !read_ && left_ > 0 && !(flags_ & I2C_ISR_NACKF) &&
                                  nack_ns_ == sim::kNever;
        if(waiting_byte && line_ns_ <= now && !held_) isr |= I2C_ISR_TXIS;
        if(!rx_.empty() && rx_.front().ready_ns <= now && !held_) isr |= I2C_ISR_RXNE;
        if(active_) isr |= I2C_ISR_BUSY;
        return isr;
    }


    // The next moment the bus changes what ISR shows; a held bus never does.
    uint64_t next_change() const {
        const uint64_t now = sim::clock_now_ns();
        uint64_t next = sim::kNever;
        if(held_) return next;
        for(uint64_t t : {end_ns_, nack_ns_, stop_ns_, line_ns_}) {
            if(t > now) next = std::min(next, t);
        }
        if(!rx_.empty() && rx_.front().ready_ns > now) next = std::min(next, rx_.front().ready_ns);
        return next;
    }

    uint8_t receive() {
        update();
        if(rx_.empty() || rx_.front().ready_ns > sim::clock_now_ns()) return 0;
        const uint8_t value = rx_.front().value;
        rx_.pop_front();
        return value;
    }

    void write_cr1(uint32_t value) {
        const bool was_on = enabled();
        regs_[kCr1 / 4] = value;
        if(was_on && !enabled()) stop_all();
    }

    void write_cr2(uint32_t value) {
        if(!enabled()) {
            regs_[kCr2 / 4] = value & ~(I2C_CR2_START | I2C_CR2_STOP);
            return;
        }
        const bool reloading = flags_ & I2C_ISR_TCR;
        regs_[kCr2 / 4] = value & ~(I2C_CR2_START | I2C_CR2_STOP);
        left_ = (value & I2C_CR2_NBYTES_Msk) >> I2C_CR2_NBYTES_Pos;
        reload_ = value & I2C_CR2_RELOAD;
        autoend_ = value & I2C_CR2_AUTOEND;
        if(value & I2C_CR2_START) {
            // A start on an idle bus or a repeated start after TC.
            if(!active_ || (flags_ & I2C_ISR_TC)) begin(value);
            return;
        }
        if(reloading) {
            flags_ &= ~I2C_ISR_TCR;
            if(read_) read_chunk(std::max(sim::clock_now_ns(), line_ns_));
        }
        if((value & I2C_CR2_STOP) && active_) {
            stop_ns_ = std::max(sim::clock_now_ns(), line_ns_) + period_ns();
        }
    }

    void begin(uint32_t cr2) {
        flags_ &= ~(I2C_ISR_TC | I2C_ISR_TCR);
        if(!active_) written_.clear();
        active_ = true;
        read_ = cr2 & I2C_CR2_RD_WRN;
        const uint8_t address = (uint8_t)(cr2 & 0xFEU);
        auto found = devices_.find(address);
        device_ = found == devices_.end() ? nullptr : found->second;
        const uint64_t address_end = std::max(sim::clock_now_ns(), line_ns_) + byte_ns();
        line_ns_ = address_end;
        if(!device_) {
            nack(address_end);
        } else if(read_) {
            read_chunk(address_end);
        } else if(left_ == 0) {
            chunk_done(address_end);
        }
    }

    void nack(uint64_t at) {
        nack_ns_ = at;
        // The peripheral ends a refused transfer with a stop condition.
        stop_ns_ = at + period_ns();
        left_ = 0;
    }

    void read_chunk(uint64_t from) {
        std::vector<uint8_t> bytes(left_);
        if(!device_->read(bytes.data(), bytes.size())) {
            nack(from);
            return;
        }
        uint64_t at = from;
        for(uint8_t value : bytes) {
            at += byte_ns();
            rx_.push_back({value, at});
        }
        line_ns_ = at;
        left_ = 0;
        chunk_done(at);
    }

    void transmit(uint8_t value) {
        if(!active_ || read_ || left_ == 0 || nack_ns_ != sim::kNever) return;
        written_.push_back(value);
        left_--;
        line_ns_ = std::max(sim::clock_now_ns(), line_ns_) + byte_ns();
        if(left_ == 0) chunk_done(line_ns_);
    }

    // The last byte of a chunk ends at `at`: a reload waits for the next
    // count; the end of a write part hands the bytes to the device, whose
    // refusal is the NACK of the last byte.
    void chunk_done(uint64_t at) {
        if(reload_) {
            end_ = End::Tcr;
            end_ns_ = at;
            return;
        }
        if(!read_ && !device_->write(written_.data(), written_.size())) {
            nack(at);
            return;
        }
        written_.clear();
        end_ = autoend_ ? End::Stop : End::Tc;
        end_ns_ = autoend_ ? at + period_ns() : at;
    }

    uint32_t regs_[kRegisters] = {};
    std::map<uint8_t, I2cDevice*> devices_;
    bool held_ = false;
    uint64_t held_since_ = 0;
    uint32_t flags_ = 0;
    bool active_ = false;
    bool read_ = false;
    I2cDevice* device_ = nullptr;
    size_t left_ = 0;
    bool reload_ = false;
    bool autoend_ = false;
    std::vector<uint8_t> written_;
    std::deque<RxByte> rx_;
    uint64_t line_ns_ = 0;
    End end_ = End::None;
    uint64_t end_ns_ = sim::kNever;
    uint64_t nack_ns_ = sim::kNever;
    uint64_t stop_ns_ = sim::kNever;
};

I2cModel model;
uint64_t model_run = 0;

// Devices attach at power-on, possibly before the firmware's first register
// access: the model starts with whichever comes first.
I2cModel& current() {
    if(model_run != board_run_id()) {
        model_run = board_run_id();
        model.start();
    }
    return model;
}

} // namespace

void i2c_model_attach() {
    current();
}

void i2c_attach(uint8_t address, I2cDevice* device) {
    current().attach(address, device);
}

void i2c_hold_bus(bool held) {
    current().hold(held);
}

uint64_t i2c_byte_ns() {
    return current().byte_ns();
}

} // namespace host
