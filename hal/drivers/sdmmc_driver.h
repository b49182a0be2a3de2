#pragma once
// Pieces shared by the card driver's files: the driver state, the host
// settings and the steps of the two bring-up sequences.
#include <cstdint>

#include "sdmmc_ll.h"
#include "vora/core/event_flag.h"

#define SDMMC_TAG "VoraHalSDMMC"
// Data path time-out of every transfer, in card clock cycles.
#define SDMMC_DATA_TIMEOUT 5000000U
#define SDMMC_BLOCK_SIZE 512U
#define SDMMC_BRING_UP_WAIT_US 5000000U

// The CSD register's fields.
typedef struct {
    uint8_t csd_struct;
    uint8_t sys_spec_version;
    uint8_t taac;
    uint8_t nsac;
    uint8_t max_bus_clk_freq;
    uint16_t card_comd_classes;
    uint8_t rd_block_len;
    uint8_t part_block_read;
    uint8_t wr_block_misalignment;
    uint8_t rd_block_misalignment;
    uint8_t dsr_impl;
    uint32_t device_size;
    uint8_t max_rd_current_vdd_min;
    uint8_t max_rd_current_vdd_max;
    uint8_t max_wr_current_vdd_min;
    uint8_t max_wr_current_vdd_max;
    uint8_t device_size_mul;
    uint8_t erase_gr_size;
    uint8_t erase_gr_mul;
    uint8_t wr_protect_gr_size;
    uint8_t wr_protect_gr_enable;
    uint8_t man_defl_ecc;
    uint8_t wr_speed_fact;
    uint8_t max_wr_bl_length;
    uint8_t write_block_pa_partial;
    uint8_t content_protect_appli;
    uint8_t file_format_group;
    uint8_t copy_flag;
    uint8_t perm_wr_protect;
    uint8_t temp_wr_protect;
    uint8_t file_format;
    uint8_t ecc;
    uint8_t csd_crc;
} CardCSDInfo;

// The SD status fields.
typedef struct {
    uint8_t data_bus_width;
    uint8_t secured_mode;
    uint16_t card_type;
    uint32_t protected_area_size;
    uint8_t speed_class;
    uint8_t performance_move;
    uint8_t allocation_unit_size;
    uint16_t erase_size;
    uint8_t erase_timeout;
    uint8_t erase_offset;
    uint8_t uhs_speed_grade;
    uint8_t uhs_allocation_unit_size;
    uint8_t video_speed_class;
} CardStatus;

// The 512-byte EXT_CSD of an MMC, fields at their byte positions.
typedef struct alignas(4) {
    uint8_t reserved0[183];
    uint8_t bus_width; // 183
    uint8_t reserved184;
    uint8_t hs_timing; // 185
    uint8_t reserved186;
    uint8_t power_class; // 187
    uint8_t reserved188[8];
    uint8_t device_type; // 196
    uint8_t reserved197[3];
    uint8_t pwr_cl_52_195; // 200
    uint8_t pwr_cl_26_195; // 201
    uint8_t reserved202[10];
    uint8_t sec_count[4]; // 212 .. 215, least significant first
    uint8_t reserved216[22];
    uint8_t pwr_cl_ddr52_195; // 238
    uint8_t reserved239[273];
} CardExtendedCSDRegister;
static_assert(sizeof(CardExtendedCSDRegister) == 512);

typedef struct {
    CardCSDInfo csd;
    CardStatus status;
    VoraHalSdInfo info;
    uint32_t card_rca;
    bool card_alive;
    CardExtendedCSDRegister ext_csd_reg;
} SdMmc;

// What the host is set to, and the raw identity registers.
typedef struct {
    uint32_t clk; // kernel clock, Hz
    uint32_t bus_wide; // SDMMC_CLKCR_WIDBUS_*
    uint32_t clock_div;
    bool high_speed;
    bool ddr;
    uint32_t cid[4];
    uint32_t csd[4];
} SdMmcHost;

typedef enum : uint32_t {
    SdMmcDmaStateEnabled = 1,
    SdMmcDmaStateRxMulti = 2,
    SdMmcDmaStateRxSingle = 4,
    SdMmcDmaStateTxMulti = 8,
    SdMmcDmaStateTxSingle = 16,
} SdMmcDmaState;

enum : uint32_t {
    SdMmcDmaEventComplete = 1,
    SdMmcDmaEventError = 2,
};

typedef struct {
    uint8_t* rx_buffer;
    uint32_t rx_size;
    const uint8_t* tx_buffer;
    uint32_t tx_size;
    volatile uint32_t state; // SdMmcDmaState bits
    volatile uint32_t error; // VoraHalSdError bits of the current transfer
    VoraEventFlag* event; // or null: event_flags is polled
    volatile uint32_t event_flags;
} SdMmcDmaContext;

typedef enum : uint32_t {
    SdCardStateReady = 1,
    SdCardStateIdentification = 2,
    SdCardStateStandby = 3,
    SdCardStateTransfer = 4,
    SdCardStateSending = 5,
    SdCardStateReceiving = 6,
    SdCardStateProgramming = 7,
    SdCardStateDisconnected = 8,
    SdCardStateError = 255,
} SdCardState;

extern SdMmc sdmmc;
extern SdMmcHost sdmmc_host;
extern SdMmcDmaContext sdmmc_dma;

inline VoraHalSdmmcRegs* sdmmc_regs() {
    return VORA_HAL_SDMMC1;
}
inline uint32_t sdmmc_rca_argument() {
    return sdmmc.card_rca << 16;
}

// Host set-up: rising edge, hardware flow control, the given width, divider
// and power saving; remembered in sdmmc_host.
void sdmmc_host_configure(uint32_t bus_wide, uint32_t clock_div, bool power_save);
// 400 kHz, 1-bit bus, host powered, then 74 card clocks.
void sdmmc_identification_clock(void);
// Reads a data block that the card sends after a command into `words`
// (at most `capacity` words are kept): eight words per half-full FIFO,
// then what is left. Answers data errors or VoraHalSdErrorTimeout.
uint32_t sdmmc_read_polled(uint32_t* words, uint32_t capacity, uint64_t timeout_us);
// CURRENT_STATE of the card status, or SdCardStateError when CMD13 failed.
SdCardState sdmmc_get_card_state(void);
bool sdmmc_wait_for_transfer_state(uint64_t timeout_us);

void sdmmc_parse_csd(void);
void sdmmc_parse_info(void);
void sdmmc_parse_sd_status(const uint8_t bytes[64]);

uint32_t sdmmc_init_mmc(void);
uint32_t sdmmc_init_sdcard(void);
