/*
 * Connects the bootloader model to the firmware's USART2 and to the co-processor reset line,
 * keeping one process-wide State. attach() replaces the current link with a new one, carrying over
 * what the old bootloader had installed, and watches the reset line: a high level releases reset
 * with the strap read from gpio_917_swo, a low level asserts it. The other functions reach the
 * current link's bootloader, or the saved images when none is attached.
 */
#include "models/siwx917/siwx917.h"

#include <memory>

#include "board/board.h"
#include "board/gpio_lines.h"
#include "models/uart/uart.h"
#include "vora/core/check.h"

namespace siwx917 {

namespace {

constexpr VoraHalSerialId kPort = VoraHalSerialIdUsart2;

// The co-processor's side of the link: what the firmware sends reaches the
// bootloader as the bootloader's own UART samples it.
class Link : public host::UartPeer {
public:
    Link() : bootloader_(Line{[this](const uint8_t* data, size_t size) { transmit(data, size); },
                              [this](uint32_t rate) { rate_ = rate; }}) {}

    // Bytes sent at another rate are resampled as the bootloader's UART would see them; those that
    // give a framing error are dropped.
    void uart_receive(const host::UartByte& byte) override {
        host::UartSample sample = host::uart_resample(byte.value, byte.baud_rate, rate_);
        if(sample.frame_error) return;
        bootloader_.receive(sample.value);
    }

    Bootloader& bootloader() { return bootloader_; }

private:
    void transmit(const uint8_t* data, size_t size) {
        // Replies go out at the bootloader's current rate, which set_rate keeps in rate_.
        if(size) host::uart_send(kPort, data, size, rate_);
    }

    uint32_t rate_ = 115200;
    Bootloader bootloader_;
};

struct State {
    std::unique_ptr<Link> link;
    // Earlier links stay alive: a watcher or event of theirs may still run.
    std::vector<std::unique_ptr<Link>> retired;
    std::vector<uint8_t> images[2];
};

State& state() {
    static State instance;
    return instance;
}

} // namespace

void attach(const Options& options) {
    State& s = state();
    // Keep what the previous model installed.
    if(s.link) {
        s.images[0] = s.link->bootloader().image(ImageKind::Nwp);
        s.images[1] = s.link->bootloader().image(ImageKind::M4);
        s.retired.push_back(std::move(s.link));
    }
    s.link = std::make_unique<Link>();
    s.link->bootloader().set_options(options);
    s.link->bootloader().preload(s.images[0], s.images[1]);
    host::uart_attach(kPort, s.link.get());
    Link* link = s.link.get();
    // The watcher holds this link, not whichever is current, so a retired link's watcher only
    // drives its own bootloader.
    host::gpio_watch(gpio_917_rst, [link](bool level) {
        if(level) {
            link->bootloader().reset_released(!host::gpio_line_level(gpio_917_swo));
        } else {
            link->bootloader().reset_asserted();
        }
    });
}

void set_options(const Options& options) {
    bootloader().set_options(options);
}

Bootloader& bootloader() {
    // Fails the check if attach() has not been called.
    vora_check(state().link);
    return state().link->bootloader();
}

const std::vector<uint8_t>& installed_image(ImageKind kind) {
    State& s = state();
    if(s.link) return s.link->bootloader().image(kind);
    return s.images[kind == ImageKind::Nwp ? 0 : 1];
}

void erase_images() {
    State& s = state();
    s.images[0].clear();
    s.images[1].clear();
    // Clears both the saved copies and the live bootloader's slots.
    if(s.link) s.link->bootloader().preload({}, {});
}

} // namespace siwx917
