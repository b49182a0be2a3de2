// SPI1 of the desktop board at register level, as a polled master in front
// of the devices of board/spi_bus.h.
//
// A transfer starts with CSTART on an enabled peripheral and counts TSIZE
// frames of eight bits; each byte written to TXDR takes eight clocks of the
// rate CFG1's divider makes of the kernel clock. TXP shows while the FIFO
// has room, RXP while a received byte waits (full duplex), EOT once the last
// frame has left. A transmit-only transfer reaches the device selected by its
// chip-select pin as one exchange when it ends; a full-duplex one byte by
// byte. Configuration is taken only while the peripheral is off, and a
// peripheral whose bus clock is off does not respond. A read of SR that
// would see nothing new spends the time until the next change.
#include <algorithm>
#include <deque>
#include <vector>

#include "board/board.h"
#include "board/clock_gates.h"
#include "board/gpio_lines.h"
#include "board/register_bus.h"
#include "board/spi_bus.h"
#include "sim/sim_clock.h"
#include "vora_hal/regs/spi.h"

namespace host {
namespace {

constexpr size_t kCr1 = offsetof(VoraHalSpiRegs, CR1);
constexpr size_t kCr2 = offsetof(VoraHalSpiRegs, CR2);
constexpr size_t kCfg1 = offsetof(VoraHalSpiRegs, CFG1);
constexpr size_t kCfg2 = offsetof(VoraHalSpiRegs, CFG2);
constexpr size_t kSr = offsetof(VoraHalSpiRegs, SR);
constexpr size_t kIfcr = offsetof(VoraHalSpiRegs, IFCR);
constexpr size_t kTxdr = offsetof(VoraHalSpiRegs, TXDR);
constexpr size_t kRxdr = offsetof(VoraHalSpiRegs, RXDR);
constexpr size_t kRegisters = sizeof(VoraHalSpiRegs) / 4;
constexpr uint32_t kFifoBytes = 8;

struct Attached {
    GpioPin cs;
    SpiDevice* device;
};

class Spi1Model : public RegisterModel, public PolledStatus<Spi1Model> {
    friend class PolledStatus<Spi1Model>;

public:
    void start() {
        *this = Spi1Model();
        reset_registers();
        register_block_attach(VORA_HAL_SPI1, sizeof(VoraHalSpiRegs), this);
        bus_on_reset(VoraHalBusSPI1, [this] {
            abort();
            reset_registers();
        });
    }

    void attach(const GpioPin& cs, SpiDevice* device) {
        devices_.push_back({cs, device});
    }

    uint32_t reg_read(size_t offset) override {
        if(offset / 4 >= kRegisters) return 0;
        if(!bus_clock_enabled(VoraHalBusSPI1)) {
            // Polling a peripheral without its clock: nothing changes while
            // time passes.
            if(offset == kSr) register_poll_wait(sim::kNever);
            return 0;
        }
        switch(offset) {
        case kSr: return poll();
        case kRxdr: return receive();
        case kTxdr:
        case kIfcr: return 0;
        default: return regs_[offset / 4];
        }
    }

    void reg_write(size_t offset, uint32_t value) override {
        if(!bus_clock_enabled(VoraHalBusSPI1) || offset / 4 >= kRegisters) return;
        update();
        const bool enabled = regs_[kCr1 / 4] & SPI_CR1_SPE;
        switch(offset) {
        case kCr1: write_cr1(value); return;
        case kTxdr: transmit((uint8_t)value); return;
        case kIfcr: flags_ &= ~(value & (SPI_IFCR_EOTC | SPI_IFCR_TXTFC | SPI_IFCR_OVRC)); return;
        case kSr:
        case kRxdr: return;
        case kCfg1:
        case kCfg2:
        case kCr2:
            if(!enabled) regs_[offset / 4] = value;
            return;
        default: regs_[offset / 4] = value; return;
        }
    }

    void reg_write_address(size_t, const volatile void*) override {}

private:
    struct RxByte {
        uint8_t value;
        uint64_t ready_ns;
    };

    void reset_registers() {
        std::fill(std::begin(regs_), std::end(regs_), 0U);
        regs_[kCfg1 / 4] = 7; // eight-bit frames
        flags_ = 0;
    }

    uint64_t byte_ns() const {
        const uint32_t kernel_hz = kernel_clock_hz(VoraHalBusSPI1);
        if(!kernel_hz) return sim::kNever / 4;
        const uint64_t divider = 2ULL << ((regs_[kCfg1 / 4] & SPI_CFG1_MBR_Msk) >> SPI_CFG1_MBR_Pos);
        const uint64_t bits = (regs_[kCfg1 / 4] & SPI_CFG1_DSIZE_Msk) + 1;
        return bits * divider * 1000000000ULL / kernel_hz;
    }

    bool full_duplex() const {
        return (regs_[kCfg2 / 4] & SPI_CFG2_COMM_Msk) == SPI_CFG2_COMM_FULL_DUPLEX;
    }

    SpiDevice* selected() const {
        for(const Attached& attached : devices_) {
            if(!gpio_line_level(attached.cs)) return attached.device;
        }
        return nullptr;
    }

    void abort() {
        active_ = false;
        left_ = 0;
        sent_.clear();
        rx_.clear();
        eot_ns_ = sim::kNever;
    }

    void write_cr1(uint32_t value) {
        const bool was_on = regs_[kCr1 / 4] & SPI_CR1_SPE;
        regs_[kCr1 / 4] = value & ~SPI_CR1_CSTART;
        if(was_on && !(value & SPI_CR1_SPE)) abort();
        if((value & SPI_CR1_SPE) && (value & SPI_CR1_CSTART) && !active_) {
            active_ = (regs_[kCfg2 / 4] & SPI_CFG2_MASTER) != 0;
            left_ = regs_[kCr2 / 4] & SPI_CR2_TSIZE_Msk;
            sent_.clear();
            line_ns_ = std::max(line_ns_, sim::clock_now_ns());
            if(active_) regs_[kCr1 / 4] |= SPI_CR1_CSTART;
        }
    }

    void transmit(uint8_t value) {
        if(!active_ || left_ == 0) return;
        left_--;
        line_ns_ = std::max(line_ns_, sim::clock_now_ns()) + byte_ns();
        if(full_duplex()) {
            uint8_t in = 0xFF; // nothing drives MISO
            if(SpiDevice* device = selected()) device->exchange(&value, &in, 1);
            if(rx_.size() >= kFifoBytes) {
                flags_ |= SPI_SR_OVR;
            } else {
                rx_.push_back({in, line_ns_});
            }
        } else {
            sent_.push_back(value);
        }
        if(left_ == 0) eot_ns_ = line_ns_;
    }

    // What has happened by now: the end of the transfer hands a transmit-only
    // transfer to its device.
    void update() {
        if(eot_ns_ > sim::clock_now_ns()) return;
        eot_ns_ = sim::kNever;
        active_ = false;
        regs_[kCr1 / 4] &= ~SPI_CR1_CSTART;
        flags_ |= SPI_SR_EOT | SPI_SR_TXTF;
        if(sent_.empty()) return;
        if(SpiDevice* device = selected()) {
            device->exchange(sent_.data(), nullptr, sent_.size());
        } else {
            for(const Attached& attached : devices_) attached.device->exchange_unselected(sent_.size());
        }
        sent_.clear();
    }

    uint32_t status() const {
        const uint64_t now = sim::clock_now_ns();
        uint32_t sr = flags_;
        // Room in the FIFO: fewer than its depth of bytes still to go out.
        if(active_ && left_ > 0 && line_ns_ <= now + kFifoBytes * byte_ns()) sr |= SPI_SR_TXP;
        if(!rx_.empty() && rx_.front().ready_ns <= now) sr |= SPI_SR_RXP;
        if(!active_ || line_ns_ <= now) sr |= SPI_SR_TXC;
        return sr;
    }


    // The next moment the transfer changes what SR shows.
    uint64_t next_change() const {
        const uint64_t now = sim::clock_now_ns();
        uint64_t next = sim::kNever;
        for(uint64_t t : {eot_ns_, line_ns_, line_ns_ - std::min(line_ns_, kFifoBytes * byte_ns())}) {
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

    uint32_t regs_[kRegisters] = {};
    uint32_t flags_ = 0;
    std::vector<Attached> devices_;
    bool active_ = false;
    uint32_t left_ = 0;
    std::vector<uint8_t> sent_;
    std::deque<RxByte> rx_;
    uint64_t line_ns_ = 0;
    uint64_t eot_ns_ = sim::kNever;
};

Spi1Model model;
uint64_t model_run = 0;

Spi1Model& current() {
    if(model_run != board_run_id()) {
        model_run = board_run_id();
        model.start();
    }
    return model;
}

} // namespace

void spi1_model_attach() {
    current();
}

void spi_attach(const GpioPin& cs, SpiDevice* device) {
    current().attach(cs, device);
}

} // namespace host
