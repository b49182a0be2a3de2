// Pin configuration checks, the external-interrupt callback table and the
// board's signal assignment.
#include <array>

#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora_hal/bus.h"
#include "vora_hal/gpio.h"
#include "vora_hal/gpio_port.h"
#include "vora_hal/interrupt.h"

namespace {

// There is one EXTI line per pin number, 0 to 15. Pins with the same number on different ports
// share a line.
constexpr uint32_t kExtiLines = 16;

// Holds a line's registered callback. The enabled flag gates delivery without removing the
// callback.
struct ExtiSlot {
    GpioExtiCallback callback;
    void* context;
    bool enabled;
};

// Indexed by pin number. add_int_callback fills a slot and remove_int_callback empties it.
std::array<ExtiSlot, kExtiLines> exti;

void check_pin(const GpioPin* pin) {
    // The mask must have exactly one bit set: 0x0010 passes, while 0x0030 and 0 crash.
    if(pin == nullptr || pin->port >= GpioPortCount || pin->pin == 0 || (pin->pin & (pin->pin - 1)) != 0) {
        vora_crash("Invalid argument");
    }
}

// The GPIO bus ids must run from GPIOA to GPIOJ in port order, because init_early adds the port
// index to VoraHalBusGPIOA.
static_assert((uint32_t)VoraHalBusGPIOA + (uint32_t)GpioPortCount - 1 == (uint32_t)VoraHalBusGPIOJ);

// Each line's interrupt is dispatched by its id to the line's handler.
void exti_isr(void* context) {
    // The context holds the line number itself, not a pointer.
    vora_hal_gpio_exti_handler((uint32_t)(uintptr_t)context);
}

VoraHalInterruptId exti_id(uint32_t line) {
    // Relies on the EXTI interrupt ids following Exti0 in line order.
    return (VoraHalInterruptId)(VoraHalInterruptIdExti0 + line);
}

} // namespace

void vora_hal_gpio_init_early(void) {
    // Clears every slot, so no callback survives from before.
    for(ExtiSlot& slot : exti) slot = ExtiSlot{};
    // Every port's clock: pins are set up from anywhere, in any order.
    for(uint32_t port = 0; port < GpioPortCount; port++) vora_hal_bus_enable((VoraHalBus)(VoraHalBusGPIOA + port));
}

uint32_t vora_hal_gpio_pin_number(const GpioPin* pin) {
    check_pin(pin);
    // Gives the index of the mask's single bit: 0x1000 gives 12.
    return (uint32_t)__builtin_ctz(pin->pin);
}

void vora_hal_gpio_init_ex(const GpioPin* pin, GpioMode mode, GpioPull pull, GpioSpeed speed, GpioAltFn alt_fn) {
    check_pin(pin);
    // Pull and mode are range-checked here. Speed and alt_fn are passed on as given.
    if(pull > GpioPullDown) vora_crash("Incorrect GpioPull");
    if(mode > GpioModeEventRiseFall) vora_crash("Incorrect GpioMode");
    // The port registers are changed with interrupts off, so two configurations cannot interleave.
    VORA_CRITICAL_ENTER();
    vora_hal_gpio_port_configure(pin, mode, pull, speed, alt_fn);
    VORA_CRITICAL_EXIT();
}

void vora_hal_gpio_init(const GpioPin* pin, GpioMode mode, GpioPull pull, GpioSpeed speed) {
    // Passes alternate function 0, which is used only when the mode selects an alternate function.
    vora_hal_gpio_init_ex(pin, mode, pull, speed, 0);
}

void vora_hal_gpio_init_simple(const GpioPin* pin, GpioMode mode) {
    vora_hal_gpio_init_ex(pin, mode, GpioPullNo, GpioSpeedLow, 0);
}

void vora_hal_gpio_write(const GpioPin* pin, bool level) {
    check_pin(pin);
    vora_hal_gpio_port_write(pin, level);
}

bool vora_hal_gpio_read(const GpioPin* pin) {
    check_pin(pin);
    return vora_hal_gpio_port_read(pin);
}

void vora_hal_gpio_add_int_callback(const GpioPin* pin, GpioExtiCallback callback, void* context) {
    vora_check(pin);
    vora_check(callback);
    const uint32_t line = vora_hal_gpio_pin_number(pin);
    VORA_CRITICAL_ENTER();
    // Each line takes one callback. A second pin with the same number, for example C12 after B12,
    // crashes here until the first one is removed.
    vora_check(exti[line].callback == nullptr);
    // The slot is filled before the ISR is set and the line unmasked, so the first edge already
    // finds the callback.
    exti[line] = ExtiSlot{callback, context, true};
    vora_hal_interrupt_set_isr(exti_id(line), exti_isr, (void*)(uintptr_t)line);
    vora_hal_gpio_port_exti_unmask(line, true);
    VORA_CRITICAL_EXIT();
}

void vora_hal_gpio_remove_int_callback(const GpioPin* pin) {
    vora_check(pin);
    const uint32_t line = vora_hal_gpio_pin_number(pin);
    VORA_CRITICAL_ENTER();
    // The line is masked and its pending edges cleared before the ISR is dropped. The ISR is
    // cleared only when a callback was registered.
    vora_hal_gpio_port_exti_unmask(line, false);
    vora_hal_gpio_port_exti_clear(line);
    if(exti[line].callback) vora_hal_interrupt_set_isr(exti_id(line), nullptr, nullptr);
    exti[line] = ExtiSlot{};
    VORA_CRITICAL_EXIT();
}

void vora_hal_gpio_enable_int_callback(const GpioPin* pin) {
    vora_check(pin);
    const uint32_t line = vora_hal_gpio_pin_number(pin);
    VORA_CRITICAL_ENTER();
    exti[line].enabled = true;
    vora_hal_gpio_port_exti_clear(line); // edges seen while disabled are not delivered late
    vora_hal_gpio_port_exti_unmask(line, true);
    VORA_CRITICAL_EXIT();
}

void vora_hal_gpio_disable_int_callback(const GpioPin* pin) {
    vora_check(pin);
    const uint32_t line = vora_hal_gpio_pin_number(pin);
    VORA_CRITICAL_ENTER();
    // Disabling keeps the callback in its slot, so enable_int_callback brings it back without a
    // new add.
    exti[line].enabled = false;
    vora_hal_gpio_port_exti_unmask(line, false);
    vora_hal_gpio_port_exti_clear(line);
    VORA_CRITICAL_EXIT();
}

void vora_hal_gpio_exti_handler(uint32_t line) {
    vora_check(line < kExtiLines);
    // The pending flags are cleared before the callback runs, so an edge during the callback pends
    // again.
    vora_hal_gpio_port_exti_clear(line);
    // The callback runs from a copy of the slot taken on entry.
    const ExtiSlot slot = exti[line];
    // An edge on a line with no callback, or with its callback disabled, is dropped.
    if(slot.callback && slot.enabled) slot.callback(slot.context);
}

// ----- Front display power ---------------------------------------------------------

void vora_hal_display_power_pin_init(void) {
    vora_hal_gpio_init(&gpio_front_display_power_en, GpioModeInterruptRiseFall, GpioPullUp, GpioSpeedLow);
    vora_hal_gpio_init(&gpio_front_display_power_en, GpioModeOutputOpenDrain, GpioPullUp, GpioSpeedLow);
}

bool vora_hal_display_power_pin_read(void) {
    return vora_hal_gpio_read(&gpio_front_display_power_en);
}

void vora_hal_display_power_pin_attach_callback(GpioExtiCallback callback, void* context) {
    vora_hal_gpio_add_int_callback(&gpio_front_display_power_en, callback, context);
}

void vora_hal_display_power_pin_interrupt_enable(void) {
    vora_hal_gpio_enable_int_callback(&gpio_front_display_power_en);
}

void vora_hal_display_power_pin_interrupt_disable(void) {
    vora_hal_gpio_disable_int_callback(&gpio_front_display_power_en);
}

void vora_hal_display_power_enable(void) {
    // The pin is open-drain with a pull-up: writing true releases it and lets the pull-up raise
    // it, while writing false drives it low.
    vora_hal_gpio_write(&gpio_front_display_power_en, true);
}

void vora_hal_display_power_disable(void) {
    vora_hal_gpio_write(&gpio_front_display_power_en, false);
}

// ----- Board signals ---------------------------------------------------------------

#define PIN(port, number) GpioPin{GpioPort##port, (uint16_t)(1u << (number))}

const GpioPin gpio_swdio = PIN(A, 13);
const GpioPin gpio_swclk = PIN(A, 14);
const GpioPin gpio_log_usart_tx = PIN(C, 3);
const GpioPin gpio_log_usart_rx = PIN(C, 2);
const GpioPin gpio_usart1_tx = PIN(B, 6);
const GpioPin gpio_usart1_rx = PIN(B, 7);
const GpioPin gpio_usart1_rts = PIN(B, 3);
const GpioPin gpio_usart1_cts = PIN(B, 4);
const GpioPin gpio_usart2_tx = PIN(A, 2);
const GpioPin gpio_usart2_rx = PIN(A, 3);
const GpioPin gpio_917_rst = PIN(E, 2);
const GpioPin gpio_917_swo = PIN(E, 3);
const GpioPin gpio_917_irq = PIN(E, 4);
const GpioPin gpio_bq25798_qon = PIN(F, 0);
const GpioPin gpio_bq25798_irq = PIN(F, 1);
const GpioPin gpio_sd_card_d0 = PIN(C, 8);
const GpioPin gpio_sd_card_d1 = PIN(C, 9);
const GpioPin gpio_sd_card_d2 = PIN(C, 10);
const GpioPin gpio_sd_card_d3 = PIN(C, 11);
const GpioPin gpio_sd_card_ck = PIN(C, 12);
const GpioPin gpio_sd_card_cmd = PIN(D, 2);
const GpioPin gpio_usb_dm = PIN(A, 11);
const GpioPin gpio_usb_dp = PIN(A, 12);
const GpioPin gpio_ucpd_cc1 = PIN(A, 15);
const GpioPin gpio_ucpd_cc2 = PIN(B, 15);
const GpioPin gpio_back_display_spi_sdin = PIN(A, 7);
const GpioPin gpio_back_display_spi_sclk = PIN(A, 5);
const GpioPin gpio_back_display_cs = PIN(A, 6);
const GpioPin gpio_back_display_dc = PIN(C, 4);
const GpioPin gpio_back_display_fr = PIN(C, 5);
const GpioPin gpio_back_display_vcc_en = PIN(C, 0);
const GpioPin gpio_i2c_scl = PIN(B, 8);
const GpioPin gpio_i2c_sda = PIN(B, 9);
const GpioPin gpio_front_display_power_en = PIN(B, 12);
const GpioPin gpio_front_display_scan_sdi = PIN(C, 1);
const GpioPin gpio_front_display_scan_clk = PIN(B, 13);
const GpioPin gpio_front_display_scan_latch = PIN(A, 1);
const GpioPin gpio_front_display_gclk = PIN(B, 2);
const GpioPin gpio_front_display_sdi_ospi_d0 = PIN(B, 1);
const GpioPin gpio_front_display_le_ospi_d1 = PIN(B, 0);
const GpioPin gpio_front_display_dclk_ospi_clk = PIN(B, 10);
const GpioPin gpio_i2s_fs = PIN(A, 9); // SAI1 block A
const GpioPin gpio_i2s_sck = PIN(A, 8);
const GpioPin gpio_i2s_sd = PIN(A, 10);
const GpioPin gpio_audio_en = PIN(F, 2);
const GpioPin gpio_fallback_confirm = PIN(H, 3);
