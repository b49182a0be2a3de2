// SDMMC host primitives and card commands.
#include "sdmmc_ll.h"

#include "vora_hal/cortex.h"

namespace {

enum class Response { None, R1, R1b, R2, R3, R6, R7 };

// R2 takes the long response, R3 a short one without CRC checking and None no response. Every
// other kind, R7 included, takes a short response with CRC.
uint32_t waitresp_bits(Response response) {
    switch(response) {
    case Response::None: return SDMMC_CMD_WAITRESP_NONE;
    case Response::R2: return SDMMC_CMD_WAITRESP_LONG;
    case Response::R3: return SDMMC_CMD_WAITRESP_SHORT_NOCRC;
    default: return SDMMC_CMD_WAITRESP_SHORT;
    }
}

// Loads ARG before writing CMD, because setting CPSMEN in that same write starts the command path,
// so the argument must already be in place. Only the index, CMDSTOP, WAITRESP and CPSMEN fields
// are replaced, and every other CMD bit keeps its value. `extra` may add bits inside that mask,
// such as CMDSTOP for CMD12.
void send(VoraHalSdmmcRegs* sdmmc, uint32_t index, uint32_t argument, Response response, uint32_t extra = 0) {
    vora_hal_reg_write(&sdmmc->ARG, argument);
    // CMDTRANS is the caller's: a data command has it set beforehand.
    vora_hal_reg_modify(&sdmmc->CMD,
                        SDMMC_CMD_CMDINDEX_Msk | SDMMC_CMD_CMDSTOP | SDMMC_CMD_WAITRESP_Msk | SDMMC_CMD_CPSMEN,
                        index | waitresp_bits(response) | SDMMC_CMD_CPSMEN | extra);
}

// Waits until one of `flags` is up; false at the command time-out.
bool wait_any(VoraHalSdmmcRegs* sdmmc, uint32_t flags, uint32_t* status) {
    // One deadline covers the whole wait: SDMMC_CMD_TIMEOUT_MS (5000) converted to microseconds.
    SdmmcDeadline deadline = sdmmc_deadline_us((uint64_t)SDMMC_CMD_TIMEOUT_MS * 1000);
    for(;;) {
        const uint32_t sta = vora_hal_reg_read(&sdmmc->STA);
        // A flag counts only once CPSMACT is clear, so a status read while the command path is
        // still busy is never taken as the outcome.
        if((sta & flags) && !(sta & SDMMC_STA_CPSMACT)) {
            *status = sta;
            return true;
        }
        // Busy-polls without yielding. The deadline is checked after each read, so a flag that is
        // already up wins even after the limit has passed.
        if(sdmmc_deadline_expired(&deadline)) return false;
    }
}

// Used for commands that have no response (CMD0). It waits for CMDSENT only, then clears the
// static command flags.
uint32_t wait_sent(VoraHalSdmmcRegs* sdmmc) {
    uint32_t sta = 0;
    if(!wait_any(sdmmc, SDMMC_STA_CMDSENT, &sta)) return VoraHalSdErrorTimeout;
    vora_hal_reg_write(&sdmmc->ICR, SDMMC_STATIC_CMD_FLAGS);
    return VoraHalSdErrorNone;
}

// Waits for a response; answers the host-side errors (no response, bad CRC,
// answer to another command).
uint32_t wait_response(VoraHalSdmmcRegs* sdmmc, uint32_t index, Response response) {
    uint32_t sta = 0;
    // The command ends on a CRC failure, a received response or a response time-out. If none of
    // them comes within the command time-out, the answer is VoraHalSdErrorTimeout.
    if(!wait_any(sdmmc, SDMMC_STA_CCRCFAIL | SDMMC_STA_CMDREND | SDMMC_STA_CTIMEOUT, &sta)) {
        return VoraHalSdErrorTimeout;
    }
    // The time-out is tested first, and only its own flag is cleared before returning.
    if(sta & SDMMC_STA_CTIMEOUT) {
        vora_hal_reg_write(&sdmmc->ICR, SDMMC_STA_CTIMEOUT);
        return VoraHalSdErrorCmdRspTimeout;
    }
    // R3 carries no CRC: the host's CRC failure on it means nothing.
    if((sta & SDMMC_STA_CCRCFAIL) && response != Response::R3) {
        vora_hal_reg_write(&sdmmc->ICR, SDMMC_STA_CCRCFAIL);
        return VoraHalSdErrorCmdCrcFail;
    }
    // Reached on success, or on an R3 whose CRC failed. The static command flags are cleared for
    // the next command.
    vora_hal_reg_write(&sdmmc->ICR, SDMMC_STATIC_CMD_FLAGS);
    // Only R1, R1b and R6 have the echoed index in RESPCMD compared; R2, R3 and R7 skip this
    // check. A mismatch is reported as a CRC failure.
    if((response == Response::R1 || response == Response::R1b || response == Response::R6) &&
       (vora_hal_reg_read(&sdmmc->RESPCMD) & SDMMC_CMD_CMDINDEX_Msk) != index) {
        return VoraHalSdErrorCmdCrcFail;
    }
    return VoraHalSdErrorNone;
}

// Host-side errors take priority. Otherwise the answer is the error bits of the card status in
// RESP1, so a clean status gives 0.
uint32_t command_r1(VoraHalSdmmcRegs* sdmmc, uint32_t index, uint32_t argument, uint32_t extra = 0) {
    send(sdmmc, index, argument, Response::R1, extra);
    const uint32_t error = wait_response(sdmmc, index, Response::R1);
    if(error) return error;
    return sdmmc_card_status_errors(vora_hal_reg_read(&sdmmc->RESP1));
}

// Checks only the host-side result. Any card status stays in the response registers for the caller
// to read.
uint32_t command_plain(VoraHalSdmmcRegs* sdmmc, uint32_t index, uint32_t argument, Response response) {
    send(sdmmc, index, argument, response);
    return wait_response(sdmmc, index, response);
}

} // namespace

// Converts microseconds to CPU cycles into a 64-bit limit. For example, 5,000,000 µs at 400 cycles
// per microsecond gives 2,000,000,000 cycles.
SdmmcDeadline sdmmc_deadline_us(uint64_t timeout_us) {
    SdmmcDeadline deadline;
    deadline.last = vora_hal_cpu_get_cycle_count();
    deadline.elapsed = 0;
    deadline.limit = timeout_us * vora_hal_cpu_get_cycles_per_us();
    return deadline;
}

bool sdmmc_deadline_expired(SdmmcDeadline* deadline) {
    const uint32_t now = vora_hal_cpu_get_cycle_count();
    // The unsigned 32-bit difference stays correct across one counter wrap: last 0xFFFFFFF0 and
    // now 0x10 add 0x20. The deadline therefore holds as long as it is polled at least once per
    // counter period.
    deadline->elapsed += (uint32_t)(now - deadline->last);
    deadline->last = now;
    return deadline->elapsed >= deadline->limit;
}

// ORs in the VoraHalSdError bit for each set status bit listed in the table. Bits that are not
// listed are ignored, for example the current state, READY_FOR_DATA, APP_CMD and CARD_IS_LOCKED
// (bit 25).
uint32_t sdmmc_card_status_errors(uint32_t status) {
    struct Bit {
        uint32_t status;
        uint32_t error;
    };
    static constexpr Bit kBits[] = {
        {1U << 31, VoraHalSdErrorAddrOutOfRange},
        {1U << 30, VoraHalSdErrorAddrMisaligned},
        {1U << 29, VoraHalSdErrorBlockLenErr},
        {1U << 28, VoraHalSdErrorEraseSeqErr},
        {1U << 27, VoraHalSdErrorBadEraseParam},
        {1U << 26, VoraHalSdErrorWriteProtViolation},
        {1U << 24, VoraHalSdErrorLockUnlockFailed},
        {1U << 23, VoraHalSdErrorComCrcFailed},
        {1U << 22, VoraHalSdErrorIllegalCmd},
        {1U << 21, VoraHalSdErrorCardEccFailed},
        {1U << 20, VoraHalSdErrorCcErr},
        {1U << 19, VoraHalSdErrorGeneralUnknownErr},
        {1U << 18, VoraHalSdErrorStreamReadUnderrun},
        {1U << 17, VoraHalSdErrorStreamWriteOverrun},
        {1U << 16, VoraHalSdErrorCidCsdOverwrite},
        {1U << 15, VoraHalSdErrorWpEraseSkip},
        {1U << 14, VoraHalSdErrorCardEccDisabled},
        {1U << 13, VoraHalSdErrorEraseReset},
        {1U << 3, VoraHalSdErrorAkeSeqErr},
    };
    uint32_t errors = 0;
    for(const Bit& bit : kBits) {
        if(status & bit.status) errors |= bit.error;
    }
    return errors;
}

void SDMMC_Init(VoraHalSdmmcRegs* sdmmc, const SdmmcInitConfig* init) {
    // Only the divider, power-save, width, edge and flow-control fields of CLKCR change; DDR and
    // every other bit keep their values. The divider is masked to its field, so an oversized value
    // is cut.
    const uint32_t mask = SDMMC_CLKCR_CLKDIV_Msk | SDMMC_CLKCR_PWRSAV | SDMMC_CLKCR_WIDBUS_Msk |
                          SDMMC_CLKCR_NEGEDGE | SDMMC_CLKCR_HWFC_EN;
    vora_hal_reg_modify(&sdmmc->CLKCR, mask,
                        init->clock_edge | init->clock_power_save | init->bus_wide | init->hardware_flow_control |
                            (init->clock_div & SDMMC_CLKCR_CLKDIV_Msk));
}

void SDMMC_PowerState_ON(VoraHalSdmmcRegs* sdmmc) {
    vora_hal_reg_modify(&sdmmc->POWER, SDMMC_POWER_PWRCTRL_Msk, SDMMC_POWER_PWRCTRL_ON);
}

// Nonzero for any PWRCTRL setting other than off; mmc_init_card treats 0 as unpowered.
uint32_t SDMMC_GetPowerState(VoraHalSdmmcRegs* sdmmc) {
    return vora_hal_reg_read(&sdmmc->POWER) & SDMMC_POWER_PWRCTRL_Msk;
}

void SDMMC_ConfigData(VoraHalSdmmcRegs* sdmmc, const SdmmcDataConfig* data) {
    vora_hal_reg_write(&sdmmc->DTIMER, data->data_timeout);
    vora_hal_reg_write(&sdmmc->DLEN, data->data_length & SDMMC_DLEN_DATALENGTH_Msk);
    const uint32_t value = (data->data_block_size << SDMMC_DCTRL_DBLOCKSIZE_Pos) |
                           (data->from_card ? SDMMC_DCTRL_DTDIR : 0U) | (data->enable ? SDMMC_DCTRL_DTEN : 0U);
    // DTMODE is in the mask but never set, so every configuration clears it. When `enable` is
    // false, DTEN stays clear.
    vora_hal_reg_modify(&sdmmc->DCTRL,
                        SDMMC_DCTRL_DTEN | SDMMC_DCTRL_DTDIR | SDMMC_DCTRL_DTMODE_Msk | SDMMC_DCTRL_DBLOCKSIZE_Msk,
                        value);
}

uint32_t SDMMC_ReadFIFO(VoraHalSdmmcRegs* sdmmc) {
    return vora_hal_reg_read(&sdmmc->FIFO[0]);
}

// Any word outside 1..3, including 0, reads RESP4.
uint32_t SDMMC_GetResponse(VoraHalSdmmcRegs* sdmmc, uint32_t word) {
    switch(word) {
    case 1: return vora_hal_reg_read(&sdmmc->RESP1);
    case 2: return vora_hal_reg_read(&sdmmc->RESP2);
    case 3: return vora_hal_reg_read(&sdmmc->RESP3);
    default: return vora_hal_reg_read(&sdmmc->RESP4);
    }
}

// CMD0 has no response, so only its transmission is awaited.
uint32_t SDMMC_CmdGoIdleState(VoraHalSdmmcRegs* sdmmc) {
    send(sdmmc, 0, 0, Response::None);
    return wait_sent(sdmmc);
}

// CMD1 answers R3, with the OCR left in RESP1 for the caller.
uint32_t SDMMC_CmdOpCondition(VoraHalSdmmcRegs* sdmmc, uint32_t argument) {
    return command_plain(sdmmc, 1, argument, Response::R3);
}

uint32_t SDMMC_CmdSendCID(VoraHalSdmmcRegs* sdmmc) {
    return command_plain(sdmmc, 2, 0, Response::R2);
}

// The SD card chooses its own address. The low half of RESP1 holds compacted card status rather
// than an R1.
uint32_t SDMMC_CmdSetRelAdd(VoraHalSdmmcRegs* sdmmc, uint16_t* rca) {
    send(sdmmc, 3, 0, Response::R6);
    const uint32_t error = wait_response(sdmmc, 3, Response::R6);
    if(error) return error;
    const uint32_t response = vora_hal_reg_read(&sdmmc->RESP1);
    // R6 carries status bits 23, 22, 19 and 12..0 of the card status in its low half.
    const uint32_t status = ((response & 0xC000U) << 8) | ((response & 0x2000U) << 6) | (response & 0x1FFFU);
    const uint32_t errors = sdmmc_card_status_errors(status);
    if(errors) return errors;
    *rca = (uint16_t)(response >> 16);
    return VoraHalSdErrorNone;
}

uint32_t SDMMC_CmdSetRelAddMmc(VoraHalSdmmcRegs* sdmmc, uint16_t rca) {
    // The MMC address goes into the upper half of the argument: rca 1 gives 0x00010000.
    return command_r1(sdmmc, 3, (uint32_t)rca << 16);
}

uint32_t SDMMC_CmdSwitch(VoraHalSdmmcRegs* sdmmc, uint32_t argument) {
    // Sent as R1; mmc_wait_switch then polls CMD13 until the card is ready again.
    return command_r1(sdmmc, 6, argument);
}

uint32_t SDMMC_CmdSelDesel(VoraHalSdmmcRegs* sdmmc, uint32_t address) {
    return command_r1(sdmmc, 7, address);
}

uint32_t SDMMC_CmdOperCond(VoraHalSdmmcRegs* sdmmc) {
    // 2.7 to 3.6 V and the check pattern 0xAA.
    return command_plain(sdmmc, 8, 0x1AAU, Response::R7);
}

uint32_t SDMMC_CmdSendEXTCSD(VoraHalSdmmcRegs* sdmmc, uint32_t argument) {
    // Shares index 8 with the SD CMD8, but expects R1 plus a 512-byte data block that the caller
    // reads.
    return command_r1(sdmmc, 8, argument);
}

uint32_t SDMMC_CmdSendCSD(VoraHalSdmmcRegs* sdmmc, uint32_t argument) {
    return command_plain(sdmmc, 9, argument, Response::R2);
}

uint32_t SDMMC_CmdStopTransfer(VoraHalSdmmcRegs* sdmmc) {
    // CMDSTOP marks this command to the host as a stop command.
    return command_r1(sdmmc, 12, 0, SDMMC_CMD_CMDSTOP);
}

uint32_t SDMMC_CmdSendStatus(VoraHalSdmmcRegs* sdmmc, uint32_t argument) {
    return command_r1(sdmmc, 13, argument);
}

uint32_t SDMMC_CmdBlockLength(VoraHalSdmmcRegs* sdmmc, uint32_t block_size) {
    return command_r1(sdmmc, 16, block_size);
}

uint32_t SDMMC_CmdReadSingleBlock(VoraHalSdmmcRegs* sdmmc, uint32_t address) {
    return command_r1(sdmmc, 17, address);
}

uint32_t SDMMC_CmdReadMultiBlock(VoraHalSdmmcRegs* sdmmc, uint32_t address) {
    return command_r1(sdmmc, 18, address);
}

uint32_t SDMMC_CmdWriteSingleBlock(VoraHalSdmmcRegs* sdmmc, uint32_t address) {
    return command_r1(sdmmc, 24, address);
}

uint32_t SDMMC_CmdWriteMultiBlock(VoraHalSdmmcRegs* sdmmc, uint32_t address) {
    return command_r1(sdmmc, 25, address);
}

uint32_t SDMMC_CmdAppCommand(VoraHalSdmmcRegs* sdmmc, uint32_t argument) {
    return command_r1(sdmmc, 55, argument);
}

uint32_t SDMMC_CmdBusWidth(VoraHalSdmmcRegs* sdmmc, uint32_t bus_width) {
    // Shares index 6 with CMD6. It counts as ACMD6 only right after a successful CMD55
    // (SDMMC_CmdAppCommand).
    return command_r1(sdmmc, 6, bus_width);
}

uint32_t SDMMC_CmdStatusRegister(VoraHalSdmmcRegs* sdmmc) {
    // Same index as CMD13 with argument 0. The status block follows as data that the caller reads.
    return command_r1(sdmmc, 13, 0);
}

uint32_t SDMMC_CmdAppOperCommand(VoraHalSdmmcRegs* sdmmc, uint32_t argument) {
    // R3, so the OCR in RESP1 is accepted even when the host's CRC check fails.
    return command_plain(sdmmc, 41, argument, Response::R3);
}

uint32_t SDMMC_CmdSendSCR(VoraHalSdmmcRegs* sdmmc) {
    // R1. The SCR follows as data that the caller reads.
    return command_r1(sdmmc, 51, 0);
}
