// GPIO ports A to J and the EXTI of the desktop board at register level,
// with the outside world of board/gpio_lines.h.
//
// Each pin's level on the wire follows its registers: an output drives its
// ODR bit (open drain only low, high when nothing outside pulls it low), any
// other mode reads what the outside drives. IDR reads the wire; ODR, BSRR
// and BRR set the latches. Every change of a level is an edge for the EXTI:
// a line routed to the pin's port (EXTICR) with that edge selected (RTSR1,
// FTSR1) sets its pending bit (RPR1, FPR1; write one to clear), and a pending
// line whose IMR1 bit is set raises its interrupt. With its bus clock off a
// port does not respond.
#include <array>
#include <vector>

#include "board/board.h"
#include "board/clock_gates.h"
#include "board/gpio_lines.h"
#include "board/interrupts.h"
#include "board/register_bus.h"
#include "kernel_port/host_port.h"
#include "vora_hal/regs/exti.h"
#include "vora_hal/regs/gpio.h"

VoraHalGpioRegs vora_hal_gpio_blocks[VORA_HAL_GPIO_PORT_COUNT];
VoraHalExtiRegs vora_hal_exti_block;

namespace host {
namespace {

constexpr uint32_t kPins = 16;
constexpr uint32_t kPinMask = 0xFFFFU;

constexpr size_t kModer = offsetof(VoraHalGpioRegs, MODER);
constexpr size_t kOtyper = offsetof(VoraHalGpioRegs, OTYPER);
constexpr size_t kIdr = offsetof(VoraHalGpioRegs, IDR);
constexpr size_t kOdr = offsetof(VoraHalGpioRegs, ODR);
constexpr size_t kBsrr = offsetof(VoraHalGpioRegs, BSRR);
constexpr size_t kBrr = offsetof(VoraHalGpioRegs, BRR);
constexpr size_t kGpioRegisters = sizeof(VoraHalGpioRegs) / 4;

constexpr size_t kRtsr = offsetof(VoraHalExtiRegs, RTSR1);
constexpr size_t kFtsr = offsetof(VoraHalExtiRegs, FTSR1);
constexpr size_t kSwier = offsetof(VoraHalExtiRegs, SWIER1);
constexpr size_t kRpr = offsetof(VoraHalExtiRegs, RPR1);
constexpr size_t kFpr = offsetof(VoraHalExtiRegs, FPR1);
constexpr size_t kExticr = offsetof(VoraHalExtiRegs, EXTICR);
constexpr size_t kImr = offsetof(VoraHalExtiRegs, IMR1);
constexpr size_t kExtiRegisters = sizeof(VoraHalExtiRegs) / 4;

class Exti : public RegisterModel {
public:
    void start() {
        regs_.fill(0);
        register_block_attach(VORA_HAL_EXTI, sizeof(VoraHalExtiRegs), this);
    }

    // An edge on a pin of `port`.
    void edge(GpioPort port, uint32_t line, bool rising) {
        const uint32_t bit = 1U << line;
        if(routed_port(line) != port || !(reg(rising ? kRtsr : kFtsr) & bit)) return;
        regs_[(rising ? kRpr : kFpr) / 4] |= bit;
        raise_if_due(line);
    }

    uint32_t reg_read(size_t offset) override {
        return offset / 4 < kExtiRegisters ? regs_[offset / 4] : 0;
    }

    void reg_write(size_t offset, uint32_t value) override {
        if(offset / 4 >= kExtiRegisters) return;
        switch(offset) {
        case kRpr:
        case kFpr: {
            regs_[offset / 4] &= ~value;
            // The line's request goes with its last pending edge.
            for(uint32_t line = 0; line < kPins; line++) {
                if((value & (1U << line)) && !pending(line)) irq_clear_pending(host_id(line));
            }
            return;
        }
        case kSwier:
            regs_[kRpr / 4] |= value & kPinMask;
            for(uint32_t line = 0; line < kPins; line++) {
                if(value & (1U << line)) raise_if_due(line);
            }
            return;
        case kImr: {
            const uint32_t unmasked = value & ~regs_[kImr / 4];
            regs_[kImr / 4] = value;
            for(uint32_t line = 0; line < kPins; line++) {
                if(unmasked & (1U << line)) raise_if_due(line);
            }
            return;
        }
        default: regs_[offset / 4] = value; return;
        }
    }

    void reg_write_address(size_t, const volatile void*) override {}

private:
    uint32_t reg(size_t offset) const {
        return regs_[offset / 4];
    }

    GpioPort routed_port(uint32_t line) const {
        const uint32_t cr = regs_[kExticr / 4 + line / EXTI_EXTICR_LINES_PER_REGISTER];
        const uint32_t shift = (line % EXTI_EXTICR_LINES_PER_REGISTER) * EXTI_EXTICR_EXTI_WIDTH;
        return (GpioPort)((cr >> shift) & EXTI_EXTICR_EXTI_Msk);
    }

    bool pending(uint32_t line) const {
        return ((reg(kRpr) | reg(kFpr)) >> line) & 1U;
    }

    static uint32_t host_id(uint32_t line) {
        return interrupt_host_id((uint32_t)vora_hal_interrupt_get_line((VoraHalInterruptId)(VoraHalInterruptIdExti0 + line)));
    }

    void raise_if_due(uint32_t line) {
        if(pending(line) && ((reg(kImr) >> line) & 1U)) {
            interrupt_raise((VoraHalInterruptId)(VoraHalInterruptIdExti0 + line));
        }
    }

    std::array<uint32_t, kExtiRegisters> regs_{};
};

class Port : public RegisterModel {
public:
    void start(GpioPort port, Exti* exti) {
        port_ = port;
        exti_ = exti;
        regs_.fill(0);
        regs_[kModer / 4] = 0xFFFFFFFFU; // every pin analog
        outside_ = kPinMask; // pulled high outside until a model says otherwise
        register_block_attach(VORA_HAL_GPIO(port), sizeof(VoraHalGpioRegs), this);
    }

    uint32_t levels() const {
        uint32_t levels = 0;
        for(uint32_t n = 0; n < kPins; n++) {
            if(level(n)) levels |= 1U << n;
        }
        return levels;
    }

    GpioMode mode(uint32_t n) const {
        const uint32_t moder = (regs_[kModer / 4] >> (2 * n)) & GPIO_MODER_MODE0_Msk;
        const bool open_drain = (regs_[kOtyper / 4] >> n) & 1U;
        switch(moder) {
        case GPIO_MODER_INPUT: return GpioModeInput;
        case GPIO_MODER_OUTPUT: return open_drain ? GpioModeOutputOpenDrain : GpioModeOutputPushPull;
        case GPIO_MODER_ALTERNATE: return open_drain ? GpioModeAltFunctionOpenDrain : GpioModeAltFunctionPushPull;
        default: return GpioModeAnalog;
        }
    }

    void drive(uint32_t n, bool level) {
        change([&] { outside_ = level ? (outside_ | (1U << n)) : (outside_ & ~(1U << n)); });
    }

    void watch(uint32_t n, std::function<void(bool)> watcher) {
        watches_.push_back({n, std::move(watcher)});
    }

    uint32_t reg_read(size_t offset) override {
        if(!clocked() || offset / 4 >= kGpioRegisters) return 0;
        if(offset == kIdr) return levels();
        if(offset == kBsrr || offset == kBrr) return 0;
        return regs_[offset / 4];
    }

    void reg_write(size_t offset, uint32_t value) override {
        if(!clocked() || offset / 4 >= kGpioRegisters || offset == kIdr) return;
        change([&] {
            uint32_t& odr = regs_[kOdr / 4];
            switch(offset) {
            case kBsrr: odr = (odr & ~((value >> 16) & kPinMask)) | (value & kPinMask); break; // set wins
            case kBrr: odr &= ~(value & kPinMask); break;
            case kOdr: odr = value & kPinMask; break;
            default: regs_[offset / 4] = value; break;
            }
        });
    }

    void reg_write_address(size_t, const volatile void*) override {}

private:
    struct PinWatch {
        uint32_t n;
        std::function<void(bool)> watcher;
    };

    bool clocked() const {
        return bus_clock_enabled((VoraHalBus)((uint32_t)VoraHalBusGPIOA + (uint32_t)port_));
    }

    bool level(uint32_t n) const {
        const bool latch = (regs_[kOdr / 4] >> n) & 1U;
        const bool outside = (outside_ >> n) & 1U;
        switch(mode(n)) {
        case GpioModeOutputPushPull: return latch;
        case GpioModeOutputOpenDrain: return latch && outside;
        default: return outside;
        }
    }

    // Applies a change and tells the EXTI and the watchers what it did to
    // the levels on the wire.
    template <typename Change> void change(Change apply) {
        const uint32_t before = levels();
        apply();
        const uint32_t after = levels();
        const uint32_t changed = before ^ after;
        if(!changed) return;
        for(uint32_t n = 0; n < kPins; n++) {
            if(changed & (1U << n)) exti_->edge(port_, n, (after >> n) & 1U);
        }
        // Copy: a watcher may add watches.
        const std::vector<PinWatch> watches = watches_;
        for(const PinWatch& watch : watches) {
            if(changed & (1U << watch.n)) watch.watcher((after >> watch.n) & 1U);
        }
    }

    GpioPort port_ = GpioPortA;
    Exti* exti_ = nullptr;
    std::array<uint32_t, kGpioRegisters> regs_{};
    uint32_t outside_ = kPinMask;
    std::vector<PinWatch> watches_;
};

struct Pins {
    uint64_t run_id = 0;
    Exti exti;
    std::array<Port, GpioPortCount> ports;
};
Pins pins;

Pins& current() {
    if(pins.run_id != board_run_id()) {
        pins.run_id = board_run_id();
        pins.exti.start();
        for(uint32_t port = 0; port < GpioPortCount; port++) pins.ports[port] = Port();
        for(uint32_t port = 0; port < GpioPortCount; port++) pins.ports[port].start((GpioPort)port, &pins.exti);
    }
    return pins;
}

Port& port_of(const GpioPin& pin) {
    return current().ports[pin.port];
}

uint32_t number(const GpioPin& pin) {
    return (uint32_t)__builtin_ctz(pin.pin);
}

} // namespace

void gpio_model_attach() {
    current();
}

void gpio_drive_input(const GpioPin& pin, bool level) {
    port_of(pin).drive(number(pin), level);
}

bool gpio_line_level(const GpioPin& pin) {
    return (port_of(pin).levels() >> number(pin)) & 1U;
}

GpioMode gpio_mode(const GpioPin& pin) {
    return port_of(pin).mode(number(pin));
}

void gpio_watch(const GpioPin& pin, std::function<void(bool)> watcher) {
    port_of(pin).watch(number(pin), std::move(watcher));
}

} // namespace host
