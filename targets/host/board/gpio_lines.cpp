// Pin model of the desktop board: configuration, latches, outside levels
// and the EXTI block.
#include "board/gpio_lines.h"

#include <array>
#include <vector>

#include "board/board.h"
#include "board/interrupts.h"
#include "kernel_port/host_port.h"
#include "vora_hal/gpio_port.h"

namespace {

constexpr uint32_t kPins = 16;
constexpr uint32_t kExtiFirstLine = 11; // EXTI0 .. EXTI15 are lines 11 .. 26

// Each pin starts analog with its latch low and the outside level high, so a pin nobody drives
// reads high, like a line with an outside pull-up.
struct Pin {
    GpioMode mode = GpioModeAnalog;
    GpioPull pull = GpioPullNo;
    bool latch = false;
    bool outside = true;
};

struct Watch {
    GpioPin pin;
    std::function<void(bool)> watcher;
};

// One block per line number, shared by the sixteen ports: `port` chooses which port's pin of that
// number feeds the line. `pending` stays set while the line is masked, so unmasking can still
// deliver the edge.
struct Exti {
    bool unmasked = false;
    bool pending = false;
    GpioPort port = GpioPortA;
    // Edge selection, kept when the pin later becomes an output: the line
    // then sees the edges the pin drives itself.
    bool rising = false;
    bool falling = false;
};

struct State {
    uint64_t run_id = 0;
    std::array<std::array<Pin, kPins>, GpioPortCount> pins;
    std::array<Exti, kPins> exti;
    std::vector<Watch> watches;
};
State state;

// Every accessor goes through here, so the first use in a new power-on wipes pins, EXTI blocks and
// watches from the previous run and installs the sixteen EXTI handlers at priority 0xA0.
State& current() {
    if(state.run_id != host::board_run_id()) {
        state = State{};
        state.run_id = host::board_run_id();
        for(uint32_t line = 0; line < kPins; line++) {
            const uint32_t host_id = host::interrupt_host_id(kExtiFirstLine + line);
            host::irq_set_handler(host_id, [line] { vora_hal_gpio_exti_handler(line); });
            host::irq_set_priority(host_id, 0xA0);
        }
    }
    return state;
}

// `pin.pin` is a one-bit mask; the count of trailing zeros gives its index, e.g. 0x0020 gives 5.
uint32_t number(const GpioPin& pin) {
    return (uint32_t)__builtin_ctz(pin.pin);
}

Pin& pin_of(const GpioPin& pin) {
    return current().pins[pin.port][number(pin)];
}

// An open-drain output is a wired AND: it reads high only while its latch is high and nothing
// outside pulls low. Any mode that is not an output reads the outside level.
bool level_of(const Pin& pin) {
    if(pin.mode == GpioModeOutputPushPull) return pin.latch;
    if(pin.mode == GpioModeOutputOpenDrain) return pin.latch && pin.outside;
    return pin.outside;
}

// Watchers match on port and mask, and run only when the wire level actually changed.
void notify(const GpioPin& gpio, bool before, bool after) {
    if(before == after) return;
    // Copy: a watcher may add watches.
    std::vector<Watch> watches = current().watches;
    for(const Watch& watch : watches) {
        if(watch.pin.port == gpio.port && watch.pin.pin == gpio.pin) watch.watcher(after);
    }
}

// The edge sets `pending` only when the line wants that direction and is routed to this pin's
// port; the interrupt is raised only if the line is also unmasked.
void edge(const GpioPin& gpio, bool rising) {
    State& s = current();
    const uint32_t line = number(gpio);
    const bool wants = rising ? s.exti[line].rising : s.exti[line].falling;
    if(!wants || s.exti[line].port != gpio.port) return;
    s.exti[line].pending = true;
    if(s.exti[line].unmasked) host::irq_raise(host::interrupt_host_id(kExtiFirstLine + line));
}

} // namespace

namespace host {

// On a push-pull output the wire follows the latch, so a new outside level causes no edge and no
// watcher call.
void gpio_drive_input(const GpioPin& gpio, bool level) {
    Pin& pin = pin_of(gpio);
    const bool before = level_of(pin);
    pin.outside = level;
    const bool after = level_of(pin);
    if(before != after) edge(gpio, after);
    notify(gpio, before, after);
}

bool gpio_line_level(const GpioPin& gpio) {
    return level_of(pin_of(gpio));
}

GpioMode gpio_mode(const GpioPin& gpio) {
    return pin_of(gpio).mode;
}

void gpio_watch(const GpioPin& pin, std::function<void(bool)> watcher) {
    current().watches.push_back(Watch{pin, std::move(watcher)});
}

} // namespace host

// Only interrupt modes (values from GpioModeInterruptRise on) reroute the line to this port and
// rewrite its edges. A mode change can itself move the wire, e.g. an output with a high latch
// becoming an input while the outside holds low gives a falling edge.
void vora_hal_gpio_port_configure(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed, GpioAltFn) {
    Pin& pin = pin_of(*gpio);
    const bool before = level_of(pin);
    pin.mode = mode;
    pin.pull = pull;
    if(mode >= GpioModeInterruptRise) {
        Exti& exti = current().exti[number(*gpio)];
        exti.port = gpio->port;
        exti.rising = mode == GpioModeInterruptRise || mode == GpioModeInterruptRiseFall;
        exti.falling = mode == GpioModeInterruptFall || mode == GpioModeInterruptRiseFall;
    }
    const bool after = level_of(pin);
    if(before != after) edge(*gpio, after);
    notify(*gpio, before, after);
}

// Writing the latch of an input changes nothing visible until the pin becomes an output.
void vora_hal_gpio_port_write(const GpioPin* gpio, bool level) {
    Pin& pin = pin_of(*gpio);
    const bool before = level_of(pin);
    pin.latch = level;
    const bool after = level_of(pin);
    if(before != after) edge(*gpio, after);
    notify(*gpio, before, after);
}

bool vora_hal_gpio_port_read(const GpioPin* gpio) {
    // The input stage reads the wire, for outputs too (an open-drain output
    // reads low while something outside holds the line).
    return level_of(pin_of(*gpio));
}

// An edge that arrived while masked is raised as soon as the line is unmasked.
void vora_hal_gpio_port_exti_unmask(uint32_t line, bool unmasked) {
    Exti& exti = current().exti[line];
    exti.unmasked = unmasked;
    const uint32_t host_id = host::interrupt_host_id(kExtiFirstLine + line);
    host::irq_enable(host_id, unmasked);
    if(unmasked && exti.pending) host::irq_raise(host_id);
}

// Both flags are cleared, the model's and the host controller's, so a raise already queued does
// not run the handler again.
void vora_hal_gpio_port_exti_clear(uint32_t line) {
    current().exti[line].pending = false;
    host::irq_clear_pending(host::interrupt_host_id(kExtiFirstLine + line));
}
