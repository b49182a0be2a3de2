// Bringing up an MMC/eMMC device: operating condition, identification, the
// EXT_CSD, a 4-bit bus and high speed (dual data rate where it can).
#include <cstring>

#include "sdmmc_driver.h"
#include "vora/core/log.h"

namespace {

constexpr uint32_t kOpConditionArgument = 0xC0FF8000U; // sector addressing, 2.7 to 3.6 V
// Number of CMD1 polls, with no delay between them, before the answer becomes
// VoraHalSdErrorInvalidVoltRange.
constexpr uint32_t kOpConditionTries = 65535;
constexpr uint16_t kMmcRca = 1; // an MMC takes its relative address from the host
// For example, a 4-bit bus is code 1, giving 0x03B70100.
constexpr uint32_t kSwitchBusWidth = 0x03B70000U; // + width << 8
constexpr uint32_t kSwitchHsTiming = 0x03B90000U; // + timing << 8
constexpr uint32_t kSwitchPowerClass = 0x03BB0000U; // + class << 8
constexpr uint32_t kReadyTries = 65535;
// Above this kernel clock, high speed needs a divider.
constexpr uint32_t kHighSpeedMaxHz = 52000000;

enum class BusMode { Normal, HighSpeed, DualDataRate };

// Sends CMD0, then repeats CMD1 until bit 31 of the OCR (power-up done) is set. Any host-side CMD1
// error ends the loop at once with VoraHalSdErrorUnsupportedFeature.
uint32_t mmc_power_on() {
    VoraHalSdmmcRegs* regs = sdmmc_regs();
    uint32_t error = SDMMC_CmdGoIdleState(regs);
    if(error) return error;
    uint32_t response = 0;
    bool ready = false;
    for(uint32_t tries = 0; tries < kOpConditionTries && !ready; tries++) {
        if(SDMMC_CmdOpCondition(regs, kOpConditionArgument) != VoraHalSdErrorNone) {
            return VoraHalSdErrorUnsupportedFeature;
        }
        response = SDMMC_GetResponse(regs, 1);
        ready = (response >> 31) != 0;
    }
    if(!ready) return VoraHalSdErrorInvalidVoltRange;
    // Compares the whole top byte, so only 0xC0 counts as high capacity; any other ready value,
    // such as 0x80, counts as low capacity.
    if((response >> 24) == 0xC0) {
        VORA_LOG_D(SDMMC_TAG, "Found high capacity MMC");
        sdmmc.info.type = VoraHalSdTypeMMCHighCapacity;
    } else {
        VORA_LOG_D(SDMMC_TAG, "Found low capacity MMC");
        sdmmc.info.type = VoraHalSdTypeMMCLowCapacity;
    }
    return VoraHalSdErrorNone;
}

uint32_t mmc_read_ext_csd(uint64_t timeout_us) {
    VoraHalSdmmcRegs* regs = sdmmc_regs();
    // The data path is armed before the command: 512 bytes, block size 2^9, card to host, DTEN set
    // now.
    SdmmcDataConfig data = {SDMMC_DATA_TIMEOUT, 512, 9, true, true};
    SDMMC_ConfigData(regs, &data);
    uint32_t error = SDMMC_CmdSendEXTCSD(regs, sdmmc_rca_argument());
    if(error) {
        // On a command error the static flags are cleared before returning.
        vora_hal_reg_write(&regs->ICR, SDMMC_STATIC_FLAGS);
        return error;
    }
    uint32_t words[128];
    error = sdmmc_read_polled(words, 128, timeout_us);
    // ext_csd_reg is replaced only after a complete read; on error the old content stays.
    if(error == VoraHalSdErrorNone) memcpy(&sdmmc.ext_csd_reg, words, sizeof(words));
    return error;
}

// Requires host power. The order is CID, assign RCA 1, CSD, CMD7 select, CMD13, EXT_CSD, parse.
// card_rca must be set before the first sdmmc_rca_argument use. Parsing runs after the EXT_CSD
// read because sdmmc_parse_info takes the high capacity count from sec_count.
uint32_t mmc_init_card() {
    VoraHalSdmmcRegs* regs = sdmmc_regs();
    if(SDMMC_GetPowerState(regs) == 0) return VoraHalSdErrorRequestNotApplicable;
    uint32_t error = SDMMC_CmdSendCID(regs);
    if(error) return error;
    // Response words 1..4 hold bits 127..0, which is the order bits128 expects.
    for(uint32_t i = 0; i < 4; i++) sdmmc_host.cid[i] = SDMMC_GetResponse(regs, i + 1);
    error = SDMMC_CmdSetRelAddMmc(regs, kMmcRca);
    if(error) return error;
    sdmmc.card_rca = kMmcRca;
    error = SDMMC_CmdSendCSD(regs, sdmmc_rca_argument());
    if(error) return error;
    for(uint32_t i = 0; i < 4; i++) sdmmc_host.csd[i] = SDMMC_GetResponse(regs, i + 1);
    error = SDMMC_CmdSelDesel(regs, sdmmc_rca_argument());
    if(error) return error;
    error = SDMMC_CmdSendStatus(regs, sdmmc_rca_argument());
    if(error) return error;
    error = mmc_read_ext_csd(SDMMC_BRING_UP_WAIT_US);
    if(error) return error;
    sdmmc_parse_csd();
    sdmmc_parse_info();
    return SDMMC_CmdSendStatus(regs, sdmmc_rca_argument());
}

// CMD13 until the card is ready for data again after a switch.
uint32_t mmc_wait_switch(uint32_t switch_error) {
    // Polls without delay. A CMD13 error ends the wait, and SWITCH_ERROR is read only once
    // READY_FOR_DATA is up, then mapped to the caller's error.
    for(uint32_t tries = 0; tries < kReadyTries; tries++) {
        const uint32_t error = SDMMC_CmdSendStatus(sdmmc_regs(), sdmmc_rca_argument());
        if(error) return error;
        const uint32_t status = SDMMC_GetResponse(sdmmc_regs(), 1);
        if(status & SDMMC_R1_READY_FOR_DATA) {
            return (status & SDMMC_R1_SWITCH_ERROR) ? switch_error : VoraHalSdErrorNone;
        }
    }
    return VoraHalSdErrorTimeout;
}

uint32_t mmc_switch(uint32_t argument, uint32_t switch_error) {
    const uint32_t error = SDMMC_CmdSwitch(sdmmc_regs(), argument);
    if(error) return error;
    return mmc_wait_switch(switch_error);
}

uint32_t bus_width_bits() {
    // Maps the remembered CLKCR width back to a line count; any other value counts as 1.
    switch(sdmmc_host.bus_wide) {
    case SDMMC_CLKCR_WIDBUS_4: return 4;
    case SDMMC_CLKCR_WIDBUS_8: return 8;
    default: return 1;
    }
}

void mmc_update_power_class(uint32_t width, BusMode mode) {
    if(width != 4 && width != 8) return;
    const CardExtendedCSDRegister& ext = sdmmc.ext_csd_reg;
    uint8_t supported = mode == BusMode::DualDataRate ? ext.pwr_cl_ddr52_195 :
                        mode == BusMode::HighSpeed    ? ext.pwr_cl_52_195 :
                                                        ext.pwr_cl_26_195;
    // Each power class byte holds the 4-bit class in its low nibble and the 8-bit class in its
    // high one: 0x52 gives 5 for 8-bit and 2 for 4-bit.
    supported = width == 8 ? (uint8_t)(supported >> 4) : (uint8_t)(supported & 0x0F);
    // When a switch is needed, its errors and those of the re-read are ignored. The re-read
    // refreshes power_class.
    if(supported == ext.power_class) return;
    (void)mmc_switch(kSwitchPowerClass + ((uint32_t)supported << 8), VoraHalSdErrorGeneralUnknownErr);
    (void)mmc_read_ext_csd(SDMMC_BRING_UP_WAIT_US);
}

// The power class is set first. The host width changes only after the card accepts the switch;
// codes are 2 for 8-bit, 1 for 4-bit and 0 otherwise. The divider is kept and power save is turned
// off.
uint32_t mmc_wide_bus_mode(uint32_t width) {
    mmc_update_power_class(width, BusMode::Normal);
    const uint32_t code = width == 8 ? 2U : width == 4 ? 1U : 0U;
    const uint32_t error = mmc_switch(kSwitchBusWidth + (code << 8), VoraHalSdErrorGeneralUnknownErr);
    if(error) {
        vora_hal_reg_write(&sdmmc_regs()->ICR, SDMMC_STATIC_FLAGS);
        return error;
    }
    const uint32_t bus = width == 8 ? SDMMC_CLKCR_WIDBUS_8 : width == 4 ? SDMMC_CLKCR_WIDBUS_4 : SDMMC_CLKCR_WIDBUS_1;
    sdmmc_host_configure(bus, sdmmc_host.clock_div, false);
    return VoraHalSdErrorNone;
}

uint32_t mmc_set_high_speed(bool enable) {
    if(enable) {
        mmc_update_power_class(bus_width_bits(), BusMode::HighSpeed);
        const uint32_t error = mmc_switch(kSwitchHsTiming + (1U << 8), VoraHalSdErrorUnsupportedFeature);
        if(error) return error;
        // Card clock is clk / (2 x div), so clk / 104 MHz + 1 keeps it at or below 52 MHz. For
        // example, 200 MHz gives 1 + 1 = 2 and a 50 MHz card clock; a kernel clock at or below 52
        // MHz runs undivided.
        const uint32_t div = sdmmc_host.clk <= kHighSpeedMaxHz ? 0U : sdmmc_host.clk / (2 * kHighSpeedMaxHz) + 1;
        sdmmc_host_configure(sdmmc_host.bus_wide, div, true);
        sdmmc_host.high_speed = true;
        return VoraHalSdErrorNone;
    }
    const uint32_t error = mmc_switch(kSwitchHsTiming, VoraHalSdErrorUnsupportedFeature);
    if(error) return error;
    // For example, 200 MHz gives a divider of 250 and a 400 kHz card clock.
    sdmmc_host_configure(sdmmc_host.bus_wide, sdmmc_host.clk / 800000, false);
    sdmmc_host.high_speed = false;
    return VoraHalSdErrorNone;
}

uint32_t mmc_set_ddr(bool enable) {
    const uint32_t width = bus_width_bits();
    if(enable) {
        mmc_update_power_class(width, BusMode::DualDataRate);
        // DDR codes are 6 for 8-bit and 5 otherwise; disabling returns to the single rate codes 2
        // and 1.
        const uint32_t code = width == 8 ? 6U : 5U;
        const uint32_t error = mmc_switch(kSwitchBusWidth + (code << 8), VoraHalSdErrorUnsupportedFeature);
        if(error) return error;
        // The host's DDR bit is set only after the card switched. SDMMC_Init leaves this bit
        // untouched.
        vora_hal_reg_set_bits(&sdmmc_regs()->CLKCR, SDMMC_CLKCR_DDR);
        sdmmc_host.ddr = true;
        return VoraHalSdErrorNone;
    }
    const uint32_t code = width == 8 ? 2U : 1U;
    const uint32_t error = mmc_switch(kSwitchBusWidth + (code << 8), VoraHalSdErrorUnsupportedFeature);
    if(error) return error;
    vora_hal_reg_clear_bits(&sdmmc_regs()->CLKCR, SDMMC_CLKCR_DDR);
    sdmmc_host.ddr = false;
    return VoraHalSdErrorNone;
}

uint32_t mmc_config_speed_bus_mode() {
    const uint32_t width = bus_width_bits();
    const uint8_t device_type = sdmmc.ext_csd_reg.device_type;
    uint32_t error = VoraHalSdErrorNone;
    // Device type bit 0x04 on a 4- or 8-bit bus gives high speed, then DDR only if a divider is in
    // use. Otherwise bit 0x02 gives high speed alone. With neither bit set the timing stays
    // unchanged, and every path ends by waiting for the transfer state.
    if((width == 4 || width == 8) && (device_type & 0x04U)) {
        error = mmc_set_high_speed(true);
        if(error == VoraHalSdErrorNone && sdmmc_host.clock_div != 0) error = mmc_set_ddr(true);
    } else if(device_type & 0x02U) {
        error = mmc_set_high_speed(true);
    }
    if(error) return error;
    if(!sdmmc_wait_for_transfer_state(SDMMC_BRING_UP_WAIT_US)) return VoraHalSdErrorTimeout;
    return VoraHalSdErrorNone;
}

} // namespace

// Steps run in order: clear info, identification clock, power-on, card set-up, CMD16 for 512-byte
// blocks, 4-bit bus, then speed. The bus and speed steps run only after the earlier ones succeed,
// and each failure is logged and returned.
uint32_t sdmmc_init_mmc(void) {
    VoraHalSdmmcRegs* regs = sdmmc_regs();
    memset(&sdmmc.info, 0, sizeof(sdmmc.info));
    sdmmc_identification_clock();

    uint32_t error = mmc_power_on();
    if(error) {
        VORA_LOG_E(SDMMC_TAG, "sdmmc_mmc_power_on failed with error 0x%08x", (unsigned)error);
    } else {
        error = mmc_init_card();
        if(error) VORA_LOG_E(SDMMC_TAG, "sdmmc_mmc_init_card failed with error 0x%08x", (unsigned)error);
    }
    if(error == VoraHalSdErrorNone) {
        error = SDMMC_CmdBlockLength(regs, SDMMC_BLOCK_SIZE);
        if(error) {
            vora_hal_reg_write(&regs->ICR, SDMMC_STATIC_FLAGS);
            VORA_LOG_E(SDMMC_TAG, "SDMMC_CmdBlockLength failed with error 0x%08x", (unsigned)error);
        }
    }
    if(error) {
        VORA_LOG_E(SDMMC_TAG, "sdmmc_init_mmc failed");
        return error;
    }

    error = mmc_wide_bus_mode(4);
    if(error) {
        VORA_LOG_E(SDMMC_TAG, "sdmmc_mmc_wide_bus_mode failed");
        return error;
    }
    error = mmc_config_speed_bus_mode();
    if(error) {
        VORA_LOG_E(SDMMC_TAG, "sdmmc_mmc_config_speed_bus_mode failed");
        return error;
    }
    return VoraHalSdErrorNone;
}
