#pragma once
// Low-level primitives of the SDMMC host: host set-up, the data path, the
// FIFO and the card commands with their response checks. A command answers
// a VoraHalSdError bit set (VoraHalSdErrorNone on success).
#include <cstdint>

#include "vora_hal/regs/sdmmc.h"
#include "vora_hal/sdmmc.h"

typedef struct {
    uint32_t clock_edge; // 0 (rising) or SDMMC_CLKCR_NEGEDGE
    uint32_t clock_power_save; // 0 or SDMMC_CLKCR_PWRSAV
    uint32_t bus_wide; // SDMMC_CLKCR_WIDBUS_1, _4 or _8
    uint32_t hardware_flow_control; // 0 or SDMMC_CLKCR_HWFC_EN
    uint32_t clock_div; // card clock = kernel clock / (2 x div); 0: the kernel clock
} SdmmcInitConfig;

typedef struct {
    uint32_t data_timeout; // card clock cycles
    uint32_t data_length; // bytes
    uint32_t data_block_size; // log2 of the block size in bytes (9 for 512)
    bool from_card;
    bool enable; // start the data path now (otherwise the command starts it)
} SdmmcDataConfig;

// Card status bits of an R1 response.
#define SDMMC_R1_APP_CMD (1U << 5)
#define SDMMC_R1_SWITCH_ERROR (1U << 7)
#define SDMMC_R1_READY_FOR_DATA (1U << 8)
#define SDMMC_R1_CARD_IS_LOCKED (1U << 25)
#define SDMMC_R1_CURRENT_STATE_Pos 9U
#define SDMMC_R1_CURRENT_STATE_Msk (0xFU << 9)

// Waiting limit for a command's response.
#define SDMMC_CMD_TIMEOUT_MS 5000U

void SDMMC_Init(VoraHalSdmmcRegs* sdmmc, const SdmmcInitConfig* init);
void SDMMC_PowerState_ON(VoraHalSdmmcRegs* sdmmc);
uint32_t SDMMC_GetPowerState(VoraHalSdmmcRegs* sdmmc);
void SDMMC_ConfigData(VoraHalSdmmcRegs* sdmmc, const SdmmcDataConfig* data);
uint32_t SDMMC_ReadFIFO(VoraHalSdmmcRegs* sdmmc);
// Response word 1 to 4 (1 is the short response, 1..4 bits 127..0 of a long one).
uint32_t SDMMC_GetResponse(VoraHalSdmmcRegs* sdmmc, uint32_t word);

uint32_t SDMMC_CmdGoIdleState(VoraHalSdmmcRegs* sdmmc); // CMD0
uint32_t SDMMC_CmdOpCondition(VoraHalSdmmcRegs* sdmmc, uint32_t argument); // CMD1
uint32_t SDMMC_CmdSendCID(VoraHalSdmmcRegs* sdmmc); // CMD2
// CMD3. SD cards answer their address in *rca; an MMC takes `mmc_rca`
// (nonzero) from the host and *rca is set to it.
uint32_t SDMMC_CmdSetRelAdd(VoraHalSdmmcRegs* sdmmc, uint16_t* rca);
uint32_t SDMMC_CmdSetRelAddMmc(VoraHalSdmmcRegs* sdmmc, uint16_t rca);
uint32_t SDMMC_CmdSwitch(VoraHalSdmmcRegs* sdmmc, uint32_t argument); // CMD6
uint32_t SDMMC_CmdSelDesel(VoraHalSdmmcRegs* sdmmc, uint32_t address); // CMD7
uint32_t SDMMC_CmdOperCond(VoraHalSdmmcRegs* sdmmc); // CMD8, SD interface condition
uint32_t SDMMC_CmdSendEXTCSD(VoraHalSdmmcRegs* sdmmc, uint32_t argument); // CMD8, MMC
uint32_t SDMMC_CmdSendCSD(VoraHalSdmmcRegs* sdmmc, uint32_t argument); // CMD9
uint32_t SDMMC_CmdStopTransfer(VoraHalSdmmcRegs* sdmmc); // CMD12
uint32_t SDMMC_CmdSendStatus(VoraHalSdmmcRegs* sdmmc, uint32_t argument); // CMD13
uint32_t SDMMC_CmdBlockLength(VoraHalSdmmcRegs* sdmmc, uint32_t block_size); // CMD16
uint32_t SDMMC_CmdReadSingleBlock(VoraHalSdmmcRegs* sdmmc, uint32_t address); // CMD17
uint32_t SDMMC_CmdReadMultiBlock(VoraHalSdmmcRegs* sdmmc, uint32_t address); // CMD18
uint32_t SDMMC_CmdWriteSingleBlock(VoraHalSdmmcRegs* sdmmc, uint32_t address); // CMD24
uint32_t SDMMC_CmdWriteMultiBlock(VoraHalSdmmcRegs* sdmmc, uint32_t address); // CMD25
uint32_t SDMMC_CmdAppCommand(VoraHalSdmmcRegs* sdmmc, uint32_t argument); // CMD55
uint32_t SDMMC_CmdBusWidth(VoraHalSdmmcRegs* sdmmc, uint32_t bus_width); // ACMD6
uint32_t SDMMC_CmdStatusRegister(VoraHalSdmmcRegs* sdmmc); // ACMD13
uint32_t SDMMC_CmdAppOperCommand(VoraHalSdmmcRegs* sdmmc, uint32_t argument); // ACMD41
uint32_t SDMMC_CmdSendSCR(VoraHalSdmmcRegs* sdmmc); // ACMD51

// The error bits of an R1 card status (VoraHalSdErrorNone when clean).
uint32_t sdmmc_card_status_errors(uint32_t status);

// A deadline on the cycle counter that holds any length of time.
typedef struct {
    uint32_t last;
    uint64_t elapsed;
    uint64_t limit;
} SdmmcDeadline;
SdmmcDeadline sdmmc_deadline_us(uint64_t timeout_us);
bool sdmmc_deadline_expired(SdmmcDeadline* deadline);
