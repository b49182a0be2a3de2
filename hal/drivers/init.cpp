// The two initialisation phases of the board, in the chip's order, for
// every board; what only one board has (the processor's trace unit and
// cycle counter on the chip, the routes of the firmware's heap on the
// desktop) comes first, from the board.
#include "vora/core/log.h"
#include "vora_hal/bus.h"
#include "vora_hal/clock.h"
#include "vora_hal/dma.h"
#include "vora_hal/flash.h"
#include "vora_hal/gpio.h"
#include "vora_hal/i2c.h"
#include "vora_hal/init.h"
#include "vora_hal/interrupt.h"
#include "vora_hal/nvm.h"
#include "vora_hal/rtc.h"
#include "vora_hal/sdmmc.h"
#include "vora_hal/serial_control.h"
#include "vora_hal/spi.h"
#include "vora_hal/version.h"

void vora_hal_init_early(void) {
    vora_hal_board_init_early();
    vora_hal_interrupt_init_early();
    vora_hal_clock_init_early();
    vora_hal_bus_init_early();
    vora_hal_dma_init_early();
    vora_hal_gpio_init_early();
    VORA_LOG_I("VoraHalOs", "Init OK");
    vora_hal_spi_config_init_early();
    vora_hal_i2c_init_early();
    vora_hal_rtc_init_early();
    vora_hal_nvm_init_early();
    vora_hal_version_init();
}

void vora_hal_init(void) {
    VORA_LOG_I("VoraHalClock", "Init OK");
    vora_hal_serial_control_init();
    vora_hal_nvm_init();
    vora_hal_sdmmc_init(false);
    vora_hal_rtc_init();
    vora_hal_interrupt_init();
    vora_hal_flash_init();
    vora_hal_spi_config_init();
    vora_hal_i2c_init();
}

void vora_hal_deinit_early(void) {
    vora_hal_rtc_deinit_early();
    vora_hal_i2c_deinit_early();
    vora_hal_dma_deinit_early();
    vora_hal_bus_deinit_early();
    vora_hal_clock_deinit_early();
}
