#pragma once
// The card slot: SD and MMC/eMMC cards on the SDMMC1 host. The card is
// brought up once (an MMC device is tried first, an SD card second); blocks
// of 512 bytes then move by the host's internal DMA with interrupt-driven
// completion. Only one thread (the storage thread) calls the transfers.
#include <cstddef>
#include <cstdint>

typedef enum : uint32_t {
    VoraHalSdVersion1 = 0,
    VoraHalSdVersion2 = 1,
} VoraHalSdVersion;

typedef enum : uint32_t {
    VoraHalSdTypeSC = 0, // standard-capacity SD
    VoraHalSdTypeHCXC = 1, // high/extended-capacity SD
    VoraHalSdTypeMMCLowCapacity = 2,
    VoraHalSdTypeMMCHighCapacity = 3,
} VoraHalSdType;

typedef enum : uint32_t {
    VoraHalSdSpeedNormal = 0,
    VoraHalSdSpeedHigh = 1,
    VoraHalSdSpeedUltraHigh = 2,
} VoraHalSdSpeed;

// What the driver reports of the card.
typedef struct {
    uint32_t logical_block_count; // blocks of 512 bytes
    uint32_t logical_block_size; // always 512
    VoraHalSdVersion version;
    VoraHalSdType type;
    VoraHalSdSpeed speed;
    uint8_t manufacturer_id;
    char oem_id[3];
    char product_name[6];
    uint8_t product_revision_major;
    uint8_t product_revision_minor;
    uint32_t product_serial_number;
    uint8_t manufacturing_month;
    uint16_t manufacturing_year;
} VoraHalSdInfo;

// Error bits of a transfer or a command (a bit set).
typedef enum : uint32_t {
    VoraHalSdErrorNone = 0,
    VoraHalSdErrorCmdCrcFail = 0x1, // response CRC failed
    VoraHalSdErrorDataCrcFail = 0x2,
    VoraHalSdErrorCmdRspTimeout = 0x4, // no response
    VoraHalSdErrorDataTimeout = 0x8,
    VoraHalSdErrorTxUnderrun = 0x10,
    VoraHalSdErrorRxOverrun = 0x20,
    VoraHalSdErrorAddrMisaligned = 0x40,
    VoraHalSdErrorBlockLenErr = 0x80,
    VoraHalSdErrorEraseSeqErr = 0x100,
    VoraHalSdErrorBadEraseParam = 0x200,
    VoraHalSdErrorWriteProtViolation = 0x400,
    VoraHalSdErrorLockUnlockFailed = 0x800,
    VoraHalSdErrorComCrcFailed = 0x1000,
    VoraHalSdErrorIllegalCmd = 0x2000,
    VoraHalSdErrorCardEccFailed = 0x4000,
    VoraHalSdErrorCcErr = 0x8000,
    VoraHalSdErrorGeneralUnknownErr = 0x10000,
    VoraHalSdErrorStreamReadUnderrun = 0x20000,
    VoraHalSdErrorStreamWriteOverrun = 0x40000,
    VoraHalSdErrorCidCsdOverwrite = 0x80000,
    VoraHalSdErrorWpEraseSkip = 0x100000,
    VoraHalSdErrorCardEccDisabled = 0x200000,
    VoraHalSdErrorEraseReset = 0x400000,
    VoraHalSdErrorAkeSeqErr = 0x800000,
    VoraHalSdErrorInvalidVoltRange = 0x1000000,
    VoraHalSdErrorAddrOutOfRange = 0x2000000,
    VoraHalSdErrorRequestNotApplicable = 0x4000000,
    VoraHalSdErrorParam = 0x8000000,
    VoraHalSdErrorUnsupportedFeature = 0x10000000,
    VoraHalSdErrorBusy = 0x20000000, // the card holds its data line low
    VoraHalSdErrorDma = 0x40000000,
    VoraHalSdErrorTimeout = 0x80000000,
} VoraHalSdError;

// With `have_rtos` a kernel event flag carries the transfer events, otherwise
// a word polled by the waiting thread. Marks the card not alive; logs
// "Init OK".
void vora_hal_sdmmc_init(bool have_rtos);
// Brings the card up; true (and the card alive) on success.
bool vora_hal_sdmmc_init_card(void);
// `address` and `count` in blocks of 512 bytes. Any buffer alignment is
// accepted. A failed transfer marks the card not alive.
bool vora_hal_sdmmc_read_blocks(uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms);
bool vora_hal_sdmmc_write_blocks(const uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms);
// Copies what the bring-up found; always true.
bool vora_hal_sdmmc_get_card_info(VoraHalSdInfo* info);
bool vora_hal_sd_alive(void);
