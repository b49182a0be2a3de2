// The pins on the GPIO and EXTI registers: mode, output type, speed, pull
// and alternate function of a pin, its EXTI line's port and edges, output
// levels through BSRR, input levels from IDR, the line's interrupt mask and
// its pending edges (write one to clear). The same code runs on the chip and
// against the desktop board's GPIO model.
#include "vora_hal/gpio_port.h"

#include "vora_hal/regs/exti.h"
#include "vora_hal/regs/gpio.h"

namespace {

uint32_t number(const GpioPin* pin) {
    return (uint32_t)__builtin_ctz(pin->pin);
}

uint32_t moder_of(GpioMode mode) {
    switch(mode) {
    case GpioModeOutputPushPull:
    case GpioModeOutputOpenDrain: return GPIO_MODER_OUTPUT;
    case GpioModeAltFunctionPushPull:
    case GpioModeAltFunctionOpenDrain: return GPIO_MODER_ALTERNATE;
    case GpioModeAnalog: return GPIO_MODER_ANALOG;
    default: return GPIO_MODER_INPUT; // input, and the interrupt and event modes
    }
}

bool is_exti_mode(GpioMode mode) {
    return mode >= GpioModeInterruptRise;
}

void route_exti(GpioPort port, uint32_t line, GpioMode mode) {
    VoraHalExtiRegs* exti = VORA_HAL_EXTI;
    const uint32_t shift = (line % EXTI_EXTICR_LINES_PER_REGISTER) * EXTI_EXTICR_EXTI_WIDTH;
    vora_hal_reg_modify(&exti->EXTICR[line / EXTI_EXTICR_LINES_PER_REGISTER], EXTI_EXTICR_EXTI_Msk << shift,
        (uint32_t)port << shift);
    const bool rising = mode == GpioModeInterruptRise || mode == GpioModeInterruptRiseFall ||
                        mode == GpioModeEventRise || mode == GpioModeEventRiseFall;
    const bool falling = mode == GpioModeInterruptFall || mode == GpioModeInterruptRiseFall ||
                         mode == GpioModeEventFall || mode == GpioModeEventRiseFall;
    const bool event = mode >= GpioModeEventRise;
    const uint32_t bit = 1U << line;
    vora_hal_reg_modify(&exti->RTSR1, bit, rising ? bit : 0U);
    vora_hal_reg_modify(&exti->FTSR1, bit, falling ? bit : 0U);
    vora_hal_reg_modify(&exti->EMR1, bit, event ? bit : 0U);
}

} // namespace

void vora_hal_gpio_port_configure(const GpioPin* pin, GpioMode mode, GpioPull pull, GpioSpeed speed, GpioAltFn alt_fn) {
    VoraHalGpioRegs* gpio = VORA_HAL_GPIO(pin->port);
    const uint32_t n = number(pin);
    const uint32_t two = n * 2U;
    const uint32_t moder = moder_of(mode);
    if(moder == GPIO_MODER_ALTERNATE) {
        volatile uint32_t* afr = n < 8 ? &gpio->AFRL : &gpio->AFRH;
        const uint32_t four = (n % 8U) * 4U;
        vora_hal_reg_modify(afr, GPIO_AFRL_AFSEL0_Msk << four, ((uint32_t)alt_fn & GPIO_AFRL_AFSEL0_Msk) << four);
    }
    if(moder == GPIO_MODER_OUTPUT || moder == GPIO_MODER_ALTERNATE) {
        const bool open_drain = mode == GpioModeOutputOpenDrain || mode == GpioModeAltFunctionOpenDrain;
        vora_hal_reg_modify(&gpio->OSPEEDR, GPIO_MODER_MODE0_Msk << two, (uint32_t)speed << two);
        vora_hal_reg_modify(&gpio->OTYPER, pin->pin, open_drain ? pin->pin : 0U);
    }
    static constexpr uint32_t kPull[] = {GPIO_PUPDR_NONE, GPIO_PUPDR_UP, GPIO_PUPDR_DOWN};
    vora_hal_reg_modify(&gpio->PUPDR, GPIO_MODER_MODE0_Msk << two, (mode == GpioModeAnalog ? 0U : kPull[pull]) << two);
    // The line keeps its port and edges when the pin changes to another mode
    // later: it then sees the edges the pin drives itself.
    if(is_exti_mode(mode)) route_exti(pin->port, n, mode);
    vora_hal_reg_modify(&gpio->MODER, GPIO_MODER_MODE0_Msk << two, moder << two);
}

void vora_hal_gpio_port_write(const GpioPin* pin, bool level) {
    vora_hal_reg_write(&VORA_HAL_GPIO(pin->port)->BSRR, level ? pin->pin : (uint32_t)pin->pin * GPIO_BSRR_BR0);
}

bool vora_hal_gpio_port_read(const GpioPin* pin) {
    return vora_hal_reg_read(&VORA_HAL_GPIO(pin->port)->IDR) & pin->pin;
}

void vora_hal_gpio_port_exti_unmask(uint32_t line, bool unmasked) {
    const uint32_t bit = 1U << line;
    vora_hal_reg_modify(&VORA_HAL_EXTI->IMR1, bit, unmasked ? bit : 0U);
}

void vora_hal_gpio_port_exti_clear(uint32_t line) {
    VoraHalExtiRegs* exti = VORA_HAL_EXTI;
    vora_hal_reg_write(&exti->RPR1, 1U << line);
    vora_hal_reg_write(&exti->FPR1, 1U << line);
}
