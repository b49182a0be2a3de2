// Bringing up an SD card: interface and operating conditions, identification,
// the SD status, a 4-bit bus and the data clock.
#include <cstring>

#include "sdmmc_driver.h"
#include "vora/core/log.h"

namespace {

// The card is polled at most this many ACMD41 rounds, so the wait is bounded by rounds, not time.
// A card still busy after the last round gives VoraHalSdErrorInvalidVoltRange.
constexpr uint32_t kAppOpArgument = 0xC1100000U; // 3.2 to 3.4 V, high capacity, 1.8 V request
constexpr uint32_t kOpConditionTries = 65535;
// These are the card clock ceilings for sd_data_clock_div. Normal speed gets the first; High and
// UltraHigh both get the second.
constexpr uint32_t kDefaultSpeedMaxHz = 25000000;
constexpr uint32_t kHighSpeedMaxHz = 50000000;

// Sends the card to idle, then tells the version from CMD8. Only a response timeout means v1.x;
// any other outcome, including other errors, counts as v2.x. On success sdmmc.info.version and
// sdmmc.info.type are set.
uint32_t sd_power_on() {
    VoraHalSdmmcRegs* regs = sdmmc_regs();
    uint32_t error = SDMMC_CmdGoIdleState(regs);
    if(error) return error;
    error = SDMMC_CmdOperCond(regs);
    // A v1.x card is sent back to idle a second time before the operating-condition loop starts.
    if(error == VoraHalSdErrorCmdRspTimeout) {
        VORA_LOG_D(SDMMC_TAG, "No response to CMD8, assume SD card v1.x");
        sdmmc.info.version = VoraHalSdVersion1;
        error = SDMMC_CmdGoIdleState(regs);
        if(error) return error;
    } else {
        VORA_LOG_D(SDMMC_TAG, "Response to CMD8, assume SD card v2.x");
        sdmmc.info.version = VoraHalSdVersion2;
        // A v2.x card that refuses CMD55 with RCA 0 is reported as
        // VoraHalSdErrorUnsupportedFeature, not with the command's own error.
        if(SDMMC_CmdAppCommand(regs, 0) != VoraHalSdErrorNone) return VoraHalSdErrorUnsupportedFeature;
    }
    uint32_t response = 0;
    bool ready = false;
    // Each round sends CMD55 then ACMD41 and reads the OCR. A set bit 31 means power-up is
    // finished and ends the loop; a failed CMD55 ends the function at once.
    for(uint32_t tries = 0; tries < kOpConditionTries && !ready; tries++) {
        error = SDMMC_CmdAppCommand(regs, 0);
        if(error) return error;
        if(SDMMC_CmdAppOperCommand(regs, kAppOpArgument) != VoraHalSdErrorNone) {
            return VoraHalSdErrorUnsupportedFeature;
        }
        response = SDMMC_GetResponse(regs, 1);
        ready = (response >> 31) != 0;
    }
    if(!ready) return VoraHalSdErrorInvalidVoltRange;
    // Bit 30 is read only after bit 31 is set. Set means a high or extended capacity card, which
    // start_dma later addresses by block number, not by byte.
    sdmmc.info.type = (response & (1U << 30)) ? VoraHalSdTypeHCXC : VoraHalSdTypeSC;
    return VoraHalSdErrorNone;
}

// Identification order: check host power, read the CID, obtain a nonzero RCA, read and parse the
// CSD, then select the card with CMD7. The first failing command's error is returned.
uint32_t sd_init_card() {
    VoraHalSdmmcRegs* regs = sdmmc_regs();
    if(SDMMC_GetPowerState(regs) == 0) return VoraHalSdErrorRequestNotApplicable;
    uint32_t error = SDMMC_CmdSendCID(regs);
    if(error) return error;
    // Response words 1 to 4 go to cid[0] to cid[3] in order.
    for(uint32_t i = 0; i < 4; i++) sdmmc_host.cid[i] = SDMMC_GetResponse(regs, i + 1);
    uint16_t rca = 0;
    SdmmcDeadline deadline = sdmmc_deadline_us(SDMMC_BRING_UP_WAIT_US);
    // CMD3 repeats until the card publishes a nonzero RCA. A command error ends the loop at once;
    // a zero RCA past SDMMC_BRING_UP_WAIT_US gives VoraHalSdErrorTimeout.
    while(rca == 0) {
        error = SDMMC_CmdSetRelAdd(regs, &rca);
        if(error) return error;
        if(rca == 0 && sdmmc_deadline_expired(&deadline)) return VoraHalSdErrorTimeout;
    }
    // The RCA is stored before CMD9 and CMD7 below, which are addressed through
    // sdmmc_rca_argument.
    sdmmc.card_rca = rca;
    error = SDMMC_CmdSendCSD(regs, sdmmc_rca_argument());
    if(error) return error;
    for(uint32_t i = 0; i < 4; i++) sdmmc_host.csd[i] = SDMMC_GetResponse(regs, i + 1);
    sdmmc_parse_csd();
    sdmmc_parse_info();
    // CMD7 with the card's own RCA selects it; its result is the function's result.
    return SDMMC_CmdSelDesel(regs, sdmmc_rca_argument());
}

// Sends CMD16 and logs a failure. Callers shrink the block length for the 64- and 8-byte register
// reads and set SDMMC_BLOCK_SIZE again afterwards.
uint32_t block_length(uint32_t size) {
    const uint32_t error = SDMMC_CmdBlockLength(sdmmc_regs(), size);
    if(error) VORA_LOG_E(SDMMC_TAG, "SDMMC_CmdBlockLength failed with error 0x%08x", (unsigned)error);
    return error;
}

// Sends CMD55 addressed to the selected card, ahead of each ACMD after identification. This
// differs from the RCA 0 form used during power-on.
uint32_t app_command() {
    const uint32_t error = SDMMC_CmdAppCommand(sdmmc_regs(), sdmmc_rca_argument());
    if(error) VORA_LOG_E(SDMMC_TAG, "SDMMC_CmdAppCommand failed with error 0x%08x", (unsigned)error);
    return error;
}

// Reads the 64-byte SD status with ACMD13 by polling the FIFO and hands it to
// sdmmc_parse_sd_status. sdmmc_init_sdcard reads sdmmc.status right after to choose the speed
// class.
uint32_t sd_get_card_status() {
    VoraHalSdmmcRegs* regs = sdmmc_regs();
    // This looks at the R1 of the previous command, which in sdmmc_init_sdcard is the CMD16 just
    // before this call.
    if(SDMMC_GetResponse(regs, 1) & SDMMC_R1_CARD_IS_LOCKED) return VoraHalSdErrorLockUnlockFailed;
    uint32_t error = block_length(64);
    if(error) return error;
    error = app_command();
    if(error) return error;
    // The data path is configured before ACMD13 is issued, so the block the card returns on the
    // data line is captured.
    SdmmcDataConfig data = {SDMMC_DATA_TIMEOUT, 64, 6, true, true};
    SDMMC_ConfigData(regs, &data);
    error = SDMMC_CmdStatusRegister(regs);
    if(error) {
        VORA_LOG_E(SDMMC_TAG, "SDMMC_CmdStatusRegister failed with error 0x%08x", (unsigned)error);
        return error;
    }
    uint32_t words[16];
    // 16 words carry the 64 bytes. They are read by polling, not by DMA, within
    // SDMMC_BRING_UP_WAIT_US.
    error = sdmmc_read_polled(words, 16, SDMMC_BRING_UP_WAIT_US);
    if(error) {
        VORA_LOG_E(SDMMC_TAG, "sdmmc_send_status_command failed with error 0x%08x", (unsigned)error);
        return error;
    }
    uint8_t bytes[64];
    memcpy(bytes, words, sizeof(bytes)); // the FIFO keeps the first byte in the low bits
    sdmmc_parse_sd_status(bytes);
    // The block length is set back to SDMMC_BLOCK_SIZE. A failure here is returned even though the
    // status was already parsed.
    return block_length(SDMMC_BLOCK_SIZE);
}

// Reads the 8-byte SCR with ACMD51, using the same CMD16, CMD55 and data-config sequence as
// sd_get_card_status. It leaves the card block length at 8; sd_config_wide_bus_operation sets
// SDMMC_BLOCK_SIZE afterwards, failure or not.
uint32_t sd_find_scr(uint8_t scr[8]) {
    VoraHalSdmmcRegs* regs = sdmmc_regs();
    uint32_t error = block_length(8);
    if(error) return error;
    error = app_command();
    if(error) return error;
    SdmmcDataConfig data = {SDMMC_DATA_TIMEOUT, 8, 3, true, true};
    SDMMC_ConfigData(regs, &data);
    error = SDMMC_CmdSendSCR(regs);
    if(error) {
        VORA_LOG_E(SDMMC_TAG, "SDMMC_CmdSendSCR failed with error 0x%08x", (unsigned)error);
        return error;
    }
    uint32_t words[2];
    error = sdmmc_read_polled(words, 2, SDMMC_BRING_UP_WAIT_US);
    // Each data error is logged by name and returned unchanged.
    switch(error) {
    case VoraHalSdErrorNone: break;
    case VoraHalSdErrorDataTimeout: VORA_LOG_E(SDMMC_TAG, "SDTIMEOUT"); return error;
    case VoraHalSdErrorDataCrcFail: VORA_LOG_E(SDMMC_TAG, "SDCRCFAIL"); return error;
    case VoraHalSdErrorRxOverrun: VORA_LOG_E(SDMMC_TAG, "SDRXOVERR"); return error;
    default: VORA_LOG_E(SDMMC_TAG, "SDMMC_ReadFIFO failed with timeout"); return error;
    }
    // scr[0] holds the first byte the card sent, so scr[1] holds SCR bits 55..48.
    memcpy(scr, words, 8);
    return VoraHalSdErrorNone;
}

// Widens only the card side, with ACMD6, and only when its SCR lists 4-bit support. Otherwise it
// returns VoraHalSdErrorRequestNotApplicable and the card stays on one data line. The host width
// is set by the caller.
uint32_t sd_wide_bus_enable() {
    VoraHalSdmmcRegs* regs = sdmmc_regs();
    if(SDMMC_GetResponse(regs, 1) & SDMMC_R1_CARD_IS_LOCKED) {
        VORA_LOG_E(SDMMC_TAG, "SD Card unlock failed");
        return VoraHalSdErrorLockUnlockFailed;
    }
    uint8_t scr[8] = {};
    uint32_t error = sd_find_scr(scr);
    if(error) {
        VORA_LOG_E(SDMMC_TAG, "sdmmc_find_scr failed with error 0x%08x", (unsigned)error);
        return error;
    }
    // SD_BUS_WIDTHS, bits 51..48 of the SCR: bit 50 is the 4-bit bus.
    if(!(scr[1] & 0x04U)) return VoraHalSdErrorRequestNotApplicable;
    error = app_command();
    if(error) return error;
    // An argument of 2 selects the 4-bit width in ACMD6.
    error = SDMMC_CmdBusWidth(regs, 2);
    if(error) VORA_LOG_E(SDMMC_TAG, "SDMMC_CmdBusWidth failed with error 0x%08x", (unsigned)error);
    return error;
}

// Asks the card for high speed (switch function CMD6, mode 1, access mode
// group function 1, the other groups kept) and reads the 64-byte switch
// status. A card starts in default speed, rated for 25 MHz: it is clocked
// faster only once the status says the switch took. A card that takes no
// CMD6 (physical layer 1.0) or refuses the function stays in default speed.
bool sd_switch_high_speed() {
    constexpr uint32_t kSwitchToHighSpeed = 0x80FFFFF1U;
    VoraHalSdmmcRegs* regs = sdmmc_regs();
    // The data path is configured before CMD6 so the 64-byte switch status is captured.
    SdmmcDataConfig data = {SDMMC_DATA_TIMEOUT, 64, 6, true, true};
    SDMMC_ConfigData(regs, &data);
    uint32_t error = SDMMC_CmdSwitch(regs, kSwitchToHighSpeed);
    uint32_t words[16];
    // The status is read only if CMD6 was accepted. Either failure leads to the same cleanup
    // below.
    if(!error) error = sdmmc_read_polled(words, 16, SDMMC_BRING_UP_WAIT_US);
    if(error) {
        // Turns off the data path and clears the static flags, so the failed read leaves nothing
        // pending for the next command.
        vora_hal_reg_write(&regs->DCTRL, 0);
        vora_hal_reg_write(&regs->ICR, SDMMC_STATIC_FLAGS);
        VORA_LOG_D(SDMMC_TAG, "No high speed: switch failed with error 0x%08x", (unsigned)error);
        return false;
    }
    uint8_t status[64];
    memcpy(status, words, sizeof(status)); // the FIFO keeps the first byte in the low bits
    // Bits 379..376 of the status: the function group 1 now runs (0xF: refused).
    const bool switched = (status[16] & 0x0FU) == 1U;
    if(!switched) VORA_LOG_D(SDMMC_TAG, "No high speed: the card keeps default speed");
    return switched;
}

// The divider for the card's speed class: the card clock never exceeds
// what the class allows (rounding the divider up).
uint32_t sd_data_clock_div(VoraHalSdSpeed speed) {
    // VoraHalSdSpeedHigh and VoraHalSdSpeedUltraHigh both get the 50 MHz ceiling.
    const uint32_t max_hz = speed == VoraHalSdSpeedNormal ? kDefaultSpeedMaxHz : kHighSpeedMaxHz;
    const uint32_t clk = sdmmc_host.clk;
    // A host clock already within the ceiling gets divider 0. Otherwise clk / (2 * max_hz) is
    // rounded up: 120 MHz against 25 MHz gives (120 + 49) / 50 = 3, which is 120 / 6 = 20 MHz at
    // the card.
    if(clk <= max_hz) return 0;
    return (clk + 2 * max_hz - 1) / (2 * max_hz);
}

// The speed switch runs before the bus is widened. If the switch is not confirmed,
// sdmmc.info.speed drops back to Normal before the divider is chosen from it.
uint32_t sd_config_wide_bus_operation() {
    // Still on one data line at the identification clock.
    if(sdmmc.info.speed != VoraHalSdSpeedNormal && !sd_switch_high_speed()) sdmmc.info.speed = VoraHalSdSpeedNormal;
    const uint32_t wide_error = sd_wide_bus_enable();
    if(wide_error) {
        // Clears the static flags left by the failed exchange before the host setup and CMD16
        // below.
        vora_hal_reg_write(&sdmmc_regs()->ICR, SDMMC_STATIC_FLAGS);
        VORA_LOG_E(SDMMC_TAG, "sdmmc_wide_bus_enable failed with error 0x%08x", (unsigned)wide_error);
    }
    sdmmc_host_configure(SDMMC_CLKCR_WIDBUS_4, sd_data_clock_div(sdmmc.info.speed), true);
    const uint32_t error = block_length(SDMMC_BLOCK_SIZE);
    // A wide-bus error is reported over a block-length error, though CMD16 is sent in both cases.
    return wide_error ? wide_error : error;
}

} // namespace

// The full bring-up runs in a fixed order: power-on and identification at the identification
// clock, block length, SD status, speed class, bus and clock, then the wait for the transfer
// state. The first failing step is logged and its error returned.
uint32_t sdmmc_init_sdcard(void) {
    // Clears version, type, speed and the rest of sdmmc.info, so nothing from a previous card is
    // left when bring-up fails partway.
    memset(&sdmmc.info, 0, sizeof(sdmmc.info));
    sdmmc_identification_clock();

    uint32_t error = sd_power_on();
    if(error) {
        VORA_LOG_E(SDMMC_TAG, "sdmmc_power_on failed with error 0x%08x", (unsigned)error);
    } else {
        error = sd_init_card();
        if(error) VORA_LOG_E(SDMMC_TAG, "sdmmc_init_card failed with error 0x%08x", (unsigned)error);
    }
    // Runs only after identification succeeded. A CMD16 failure clears the static flags before the
    // error is returned below.
    if(error == VoraHalSdErrorNone) {
        error = block_length(SDMMC_BLOCK_SIZE);
        if(error) vora_hal_reg_write(&sdmmc_regs()->ICR, SDMMC_STATIC_FLAGS);
    }
    if(error) {
        VORA_LOG_E(SDMMC_TAG, "sdmmc_init_card failed");
        return error;
    }

    error = sd_get_card_status();
    if(error) {
        VORA_LOG_E(SDMMC_TAG, "sd_mmc_get_card_status failed");
        return error;
    }

    // Only high-capacity cards are offered high speed. A nonzero UHS speed grade or UHS allocation
    // unit size marks UltraHigh, which still gets the 50 MHz ceiling; standard-capacity cards stay
    // at Normal.
    if(sdmmc.info.type == VoraHalSdTypeHCXC) {
        const bool uhs = sdmmc.status.uhs_speed_grade != 0 || sdmmc.status.uhs_allocation_unit_size != 0;
        sdmmc.info.speed = uhs ? VoraHalSdSpeedUltraHigh : VoraHalSdSpeedHigh;
    } else {
        sdmmc.info.speed = VoraHalSdSpeedNormal;
    }

    error = sd_config_wide_bus_operation();
    if(error) {
        VORA_LOG_E(SDMMC_TAG, "sdmmc_config_wide_bus_operation failed");
        return error;
    }
    // Gives the card up to SDMMC_BRING_UP_WAIT_US to be back in the transfer state after the bus
    // and clock change.
    if(!sdmmc_wait_for_transfer_state(SDMMC_BRING_UP_WAIT_US)) {
        VORA_LOG_E(SDMMC_TAG, "sdmmc_wait_for_transfer_state failed");
        return VoraHalSdErrorTimeout;
    }
    return VoraHalSdErrorNone;
}
