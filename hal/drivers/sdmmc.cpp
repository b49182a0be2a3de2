// The card driver: state, bring-up and the pieces both card kinds share.
#include "vora_hal/sdmmc.h"

#include <cstring>

#include "sdmmc_driver.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"
#include "vora_hal/bus.h"
#include "vora_hal/gpio.h"

// Card state (card_alive, info), host setup (clk, bus width, divider, speed flags) and DMA
// context, shared with the rest of the driver through sdmmc_driver.h.
SdMmc sdmmc;
SdMmcHost sdmmc_host;
SdMmcDmaContext sdmmc_dma;

namespace {

constexpr GpioAltFn kSdmmcAltFn = 12;
constexpr uint32_t kPowerUpWaitMs = 135;
constexpr uint32_t kIdentificationHz = 400000;

} // namespace

// Hardware flow control is always on. The width and divider written to the peripheral are kept in
// sdmmc_host, so later code knows the current bus setup.
void sdmmc_host_configure(uint32_t bus_wide, uint32_t clock_div, bool power_save) {
    SdmmcInitConfig init = {};
    init.clock_edge = 0;
    init.clock_power_save = power_save ? SDMMC_CLKCR_PWRSAV : 0U;
    init.bus_wide = bus_wide;
    init.hardware_flow_control = SDMMC_CLKCR_HWFC_EN;
    init.clock_div = clock_div;
    SDMMC_Init(sdmmc_regs(), &init);
    sdmmc_host.bus_wide = bus_wide;
    sdmmc_host.clock_div = clock_div;
}

// With clk at 48 MHz, div = 48000000 / 800000 = 60, giving a 400 kHz card clock. The wait is 74
// card clock cycles: 74000000 / 400000 = 185 us. A clock below 800 kHz gives div 0, and the card
// then runs at clk.
void sdmmc_identification_clock(void) {
    const uint32_t div = sdmmc_host.clk / (2 * kIdentificationHz);
    sdmmc_host_configure(SDMMC_CLKCR_WIDBUS_1, div, false);
    vora_hal_reg_clear_bits(&sdmmc_regs()->CLKCR, SDMMC_CLKCR_DDR);
    sdmmc_host.high_speed = false;
    sdmmc_host.ddr = false;
    SDMMC_PowerState_ON(sdmmc_regs());
    const uint32_t card_hz = div ? sdmmc_host.clk / (2 * div) : sdmmc_host.clk;
    vora_delay_us(74000000U / card_hz);
}

// Returns an error code, not a word count. Words past `capacity` are still read from the FIFO but
// dropped, and fewer words than `capacity` count as a data timeout.
uint32_t sdmmc_read_polled(uint32_t* words, uint32_t capacity, uint64_t timeout_us) {
    VoraHalSdmmcRegs* regs = sdmmc_regs();
    SdmmcDeadline deadline = sdmmc_deadline_us(timeout_us);
    uint32_t count = 0;
    auto take = [&](uint32_t word) {
        if(count < capacity) words[count++] = word;
    };
    uint32_t error = VoraHalSdErrorNone;
    for(;;) {
        const uint32_t sta = vora_hal_reg_read(&regs->STA);
        // Data end with no error flag leaves error at None. When several error flags are set,
        // timeout wins over CRC, and CRC over overrun.
        if(sta & (SDMMC_STA_DTIMEOUT | SDMMC_STA_DCRCFAIL | SDMMC_STA_RXOVERR | SDMMC_STA_DATAEND)) {
            if(sta & SDMMC_STA_DTIMEOUT) error = VoraHalSdErrorDataTimeout;
            else if(sta & SDMMC_STA_DCRCFAIL) error = VoraHalSdErrorDataCrcFail;
            else if(sta & SDMMC_STA_RXOVERR) error = VoraHalSdErrorRxOverrun;
            break;
        }
        if(sta & SDMMC_STA_RXFIFOHF) {
            // A half-full FIFO holds at least 8 words, so this many reads never empty it.
            for(uint32_t i = 0; i < 8; i++) take(SDMMC_ReadFIFO(regs));
        }
        if(sdmmc_deadline_expired(&deadline)) {
            error = VoraHalSdErrorTimeout;
            break;
        }
    }
    // What is left in the FIFO: never more than the FIFO holds.
    for(uint32_t i = 0; error == VoraHalSdErrorNone && i < SDMMC_FIFO_SIZE / 4; i++) {
        if(vora_hal_reg_read(&regs->STA) & SDMMC_STA_RXFIFOE) break;
        take(SDMMC_ReadFIFO(regs));
    }
    // The static data flags are cleared on every path, so the next transfer starts with a clean
    // status.
    vora_hal_reg_write(&regs->ICR, SDMMC_STATIC_DATA_FLAGS);
    if(error == VoraHalSdErrorNone && count < capacity) error = VoraHalSdErrorDataTimeout;
    return error;
}

// Sends the status command with the card's RCA and takes the state field of the R1 response; a
// failed command gives SdCardStateError.
SdCardState sdmmc_get_card_state(void) {
    const uint32_t error = SDMMC_CmdSendStatus(sdmmc_regs(), sdmmc_rca_argument());
    if(error) {
        VORA_LOG_E(SDMMC_TAG, "SDMMC_CmdSendStatus failed with error 0x%08x", (unsigned)error);
        VORA_LOG_E(SDMMC_TAG, "sdmmc_send_status failed with error 0x%08x", (unsigned)error);
        return SdCardStateError;
    }
    const uint32_t status = SDMMC_GetResponse(sdmmc_regs(), 1);
    return (SdCardState)((status & SDMMC_R1_CURRENT_STATE_Msk) >> SDMMC_R1_CURRENT_STATE_Pos);
}

// Polls with no delay between attempts until the card is in Transfer state; an Error state or the
// deadline ends the wait with false.
bool sdmmc_wait_for_transfer_state(uint64_t timeout_us) {
    SdmmcDeadline deadline = sdmmc_deadline_us(timeout_us);
    for(;;) {
        const SdCardState state = sdmmc_get_card_state();
        if(state == SdCardStateTransfer) return true;
        if(state == SdCardStateError || sdmmc_deadline_expired(&deadline)) break;
    }
    VORA_LOG_E(SDMMC_TAG, "sdmmc_get_card_state failed");
    return false;
}

// Only with have_rtos is an event flag allocated for DMA completion; vora_hal_init passes false,
// so the event stays null. The card counts as dead until vora_hal_sdmmc_init_card succeeds.
void vora_hal_sdmmc_init(bool have_rtos) {
    memset(&sdmmc_dma, 0, sizeof(sdmmc_dma));
    sdmmc_dma.event = have_rtos ? vora_event_flag_alloc() : nullptr;
    sdmmc.card_alive = false;
    VORA_LOG_I(SDMMC_TAG, "Init OK");
}

bool vora_hal_sdmmc_init_card(void) {
    sdmmc.card_alive = false;
    const GpioPin* pins[] = {&gpio_sd_card_d0, &gpio_sd_card_d1, &gpio_sd_card_d2,
                             &gpio_sd_card_d3, &gpio_sd_card_ck, &gpio_sd_card_cmd};
    for(const GpioPin* pin : pins) {
        vora_hal_gpio_init_ex(pin, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedMedium, kSdmmcAltFn);
    }
    vora_hal_clock_select_sdmmc_kernel_source();
    vora_hal_bus_enable(VoraHalBusSDMMC1);
    vora_delay_ms(kPowerUpWaitMs);
    // sdmmc_host.clk must be set before card init, since the identification clock divides it.
    sdmmc_host.clk = vora_hal_clock_get_freq(VoraHalClockHwSdMmc12);

    // MMC is tried first, then SD; card_alive is set only after one of them succeeds.
    if(sdmmc_init_mmc() != VoraHalSdErrorNone) {
        VORA_LOG_E(SDMMC_TAG, "MMC init failed, trying SD card");
        if(sdmmc_init_sdcard() != VoraHalSdErrorNone) {
            VORA_LOG_E(SDMMC_TAG, "SD card init failed");
            return false;
        }
    }
    sdmmc.card_alive = true;
    return true;
}

// Copies the last recorded card info and always reports success.
bool vora_hal_sdmmc_get_card_info(VoraHalSdInfo* info) {
    vora_check(info != nullptr);
    *info = sdmmc.info;
    return true;
}

bool vora_hal_sd_alive(void) {
    return sdmmc.card_alive;
}
