// Resets and jumps.
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora_hal/cortex.h"
#include "vora_hal/gpio.h"
#include "vora_hal/power.h"

void vora_hal_power_reset(void) {
    vora_hal_cortex_system_reset();
}

// Both lines are driven high before they become outputs, so switching the mode gives no low
// glitch. With to_dfu, swo is held low while rst pulses low for 20 ms, and 150 ms more pass before
// both lines go back to analog.
void vora_hal_power_reset_917(bool to_dfu) {
    vora_hal_gpio_write(&gpio_917_swo, true);
    vora_hal_gpio_write(&gpio_917_rst, true);
    vora_hal_gpio_init_simple(&gpio_917_swo, GpioModeOutputPushPull);
    vora_hal_gpio_init_simple(&gpio_917_rst, GpioModeOutputPushPull);
    if(to_dfu) vora_hal_gpio_write(&gpio_917_swo, false);
    vora_hal_gpio_write(&gpio_917_rst, false);
    vora_delay_ms(20);
    vora_hal_gpio_write(&gpio_917_rst, true);
    if(to_dfu) vora_delay_ms(150);
    vora_hal_gpio_init_simple(&gpio_917_swo, GpioModeAnalog);
    vora_hal_gpio_init_simple(&gpio_917_rst, GpioModeAnalog);
}

// Gives the start address for each jump type; any other value crashes.
uint32_t vora_hal_cortex_jump_base(VoraHalCortexJumpType type) {
    switch(type) {
    case VoraHalCortexJumpDFU: return 0x0BF90000U;
    case VoraHalCortexJumpSRAM: return 0x20000000U;
    case VoraHalCortexJumpFlash: return 0x08000000U;
    }
    vora_crash("Invalid parameter");
}
