/*
 * Declares the chip's register numbers, the bits the driver changes and the types that name what
 * comes back. The status and fault unions lay bitfields over the raw bytes that
 * bq25798_get_charger_status and bq25798_get_charger_fault read into their data arrays, the flag
 * enum names bits of the word from bq25798_get_charger_irq_flags, and Bq25798AdcValues receives
 * the decoded readings. Setters take milliamps or millivolts, check them against the maximum
 * macros and write 10 mA or 10 mV steps.
 */
#pragma once
// Driver of the TI BQ25798 buck-boost battery charger on I2C bus 1. It keeps
// no state: every call performs one or a few register transfers on a bus
// handle that the caller has acquired.
#include <cstdint>

#include "vora_hal/i2c.h"

#define BQ25798_ADDRESS 0xD6U // 7-bit address 0x6B shifted left
// Applies to each transfer separately.
#define BQ25798_TIMEOUT_MS 50U

// Upper bounds checked with vora_check by the matching setters before conversion.
#define BQ25798_INPUT_CURRENT_LIMIT_MAX_MA 3300U
#define BQ25798_CHARGE_CURRENT_LIMIT_MAX_MA 5000U
#define BQ25798_CHARGE_VOLTAGE_LIMIT_MAX_MV 4200U

// Values of the 4-bit vbus_stat field of 0x1C; 9 and 10 have no name here.
typedef enum : uint8_t {
    Bq25798ChargerStatusVbusStatNoInput = 0,
    Bq25798ChargerStatusVbusStatSdp = 1,
    Bq25798ChargerStatusVbusStatCdp = 2,
    Bq25798ChargerStatusVbusStatDcp = 3,
    Bq25798ChargerStatusVbusStatHVDCP = 4,
    Bq25798ChargerStatusVbusStatUnknown = 5,
    Bq25798ChargerStatusVbusStatNonStandard = 6,
    Bq25798ChargerStatusVbusStatOtg = 7,
    Bq25798ChargerStatusVbusStatNotQualified = 8,
    Bq25798ChargerStatusVbusStatVbus = 11,
    Bq25798ChargerStatusVbusStatBackup = 12,
} Bq25798ChargerStatusVbusStat;

// Values of the 3-bit chg_stat field; 5 has no name here.
typedef enum : uint8_t {
    Bq25798ChargerStatusChargeStatNot = 0,
    Bq25798ChargerStatusChargeStatTrickle = 1,
    Bq25798ChargerStatusChargeStatPre = 2,
    Bq25798ChargerStatusChargeStatFast = 3,
    Bq25798ChargerStatusChargeStatTaper = 4,
    Bq25798ChargerStatusChargeStatTopOff = 6,
    Bq25798ChargerStatusChargeStatTermination = 7,
} Bq25798ChargerStatusChargeStat;

// Values of the 2-bit ico_stat field of 0x1D.
typedef enum : uint8_t {
    Bq25798ChargerStatusIcoDisabled = 0,
    Bq25798ChargerStatusIcoOptimization = 1,
    Bq25798ChargerStatusIcoMaximum = 2,
} Bq25798ChargerStatusIco;

// Status registers 0x1B to 0x1F.
typedef union {
    // Filled by one block read; bitfield layout is implementation-defined, and these fields rely
    // on the first one sitting at bit 0 of each byte.
    uint8_t data[5];
    struct __attribute__((packed)) {
        // 0x1B
        uint8_t vbus_present : 1;
        uint8_t ac1_present : 1;
        uint8_t ac2_present : 1;
        uint8_t power_good : 1;
        // Unnamed padding keeps the later fields at their bits; removing it would shift them.
        uint8_t : 1;
        uint8_t wd : 1;
        uint8_t vindpm_votg : 1;
        uint8_t iindpm_iotg : 1;
        // 0x1C
        uint8_t bc1_2_done_stat : 1;
        // vbus_stat is bits 4:1 and chg_stat bits 7:5.
        uint8_t vbus_stat : 4;
        uint8_t chg_stat : 3;
        // 0x1D
        uint8_t vbat_present_stat : 1;
        uint8_t dpdm_stat : 1;
        uint8_t treg_stat : 1;
        uint8_t : 3;
        // Bits 7:6 of 0x1D.
        uint8_t ico_stat : 2;
        // 0x1E
        uint8_t : 1;
        uint8_t prechg_timer_stat : 1;
        uint8_t trichg_timer_stat : 1;
        uint8_t chg_timer_stat : 1;
        uint8_t vsys_stat : 1;
        uint8_t adc_done_stat : 1;
        uint8_t acrb1_stat : 1;
        uint8_t acrb2_stat : 1;
        // 0x1F
        uint8_t ts_hot_stat : 1;
        uint8_t ts_warm_stat : 1;
        uint8_t ts_cool_stat : 1;
        uint8_t ts_cold_stat : 1;
        uint8_t vbat_otg_low_stat : 1;
        uint8_t : 3;
    };
} Bq25798ChargerStatus;

// Fault registers 0x20 and 0x21.
typedef union {
    // data[0] is 0x20 and data[1] is 0x21.
    uint8_t data[2];
    struct __attribute__((packed)) {
        uint8_t vac1_ovp : 1;
        uint8_t vac2_ovp : 1;
        uint8_t conv_ocp : 1;
        uint8_t ibat_ocp : 1;
        uint8_t ibus_ocp : 1;
        uint8_t vbat_ovp : 1;
        uint8_t vbus_ovp : 1;
        uint8_t ibat_reg : 1;
        // Bits 1:0 of 0x21 carry no name.
        uint8_t : 2;
        uint8_t therm_shut : 1;
        uint8_t : 1;
        uint8_t otg_uvp : 1;
        uint8_t otg_ovp : 1;
        uint8_t vsys_ovp : 1;
        uint8_t vsys_short : 1;
    };
} Bq25798ChargerFault;

// Interrupt flags: registers 0x22 (bits 7:0) to 0x25 (bits 31:24).
typedef enum : uint32_t {
    // Bits 11, 13, 23 and 29-31 carry no name.
    Bq25798ChargerFlagVbusPresent = 1U << 0,
    Bq25798ChargerFlagAC1Present = 1U << 1,
    Bq25798ChargerFlagAC2Present = 1U << 2,
    Bq25798ChargerFlagPowerGood = 1U << 3,
    Bq25798ChargerFlagPoorSrc = 1U << 4,
    Bq25798ChargerFlagWd = 1U << 5,
    Bq25798ChargerFlagVindpmVotg = 1U << 6,
    Bq25798ChargerFlagIindpmIotg = 1U << 7,
    Bq25798ChargerFlagBC12Done = 1U << 8,
    Bq25798ChargerFlagVbatPresent = 1U << 9,
    Bq25798ChargerFlagThermReg = 1U << 10,
    Bq25798ChargerFlagVbusStatus = 1U << 12,
    Bq25798ChargerFlagICOStatus = 1U << 14,
    Bq25798ChargerFlagChargeStatus = 1U << 15,
    Bq25798ChargerFlagTopOffTmr = 1U << 16,
    Bq25798ChargerFlagPreChgTmr = 1U << 17,
    Bq25798ChargerFlagTrickleChgTmr = 1U << 18,
    Bq25798ChargerFlagFastChgTmr = 1U << 19,
    Bq25798ChargerFlagVsysMinReg = 1U << 20,
    Bq25798ChargerFlagAdcDone = 1U << 21,
    Bq25798ChargerFlagDpDmDone = 1U << 22,
    Bq25798ChargerFlagTsHot = 1U << 24,
    Bq25798ChargerFlagTsWarm = 1U << 25,
    Bq25798ChargerFlagTsCool = 1U << 26,
    Bq25798ChargerFlagTsCold = 1U << 27,
    Bq25798ChargerFlagVbatOtgLow = 1U << 28,
} Bq25798ChargerFlag;

// Filled from two block reads; the field order here differs from the register order.
typedef struct {
    uint16_t bat_v;      // mV
    int16_t bat_i;       // mA, positive while charging
    uint16_t usb_v;      // mV
    int16_t usb_i;       // mA
    uint16_t sys_v;      // mV
    // Raw TS count times 0.0976563.
    float temp_bat_pct;  // thermistor, % of the regulation voltage
    float temp_charger;  // die temperature, degrees C
} Bq25798AdcValues;

// Shifted into the SDRV_CTRL field, bits 2:1 of 0x11.
typedef enum : uint8_t {
    Bq25798PowerIdle = 0,
    Bq25798PowerShutdown = 1,
    Bq25798PowerOff = 2,   // ship mode
    Bq25798PowerReset = 3, // system power reset
} Bq25798PowerSwitch;

// Register numbers of the chip's register map.
typedef enum : uint8_t {
    // A 16-bit register takes its number and the next, e.g. IBUS ADC uses 0x31 and 0x32.
    Bq25798RegChargeVoltageLimit = 0x01,
    Bq25798RegChargeCurrentLimit = 0x03,
    Bq25798RegInputCurrentLimit = 0x06,
    Bq25798RegTerminationControl = 0x09,
    Bq25798RegChargerControl0 = 0x0F,
    Bq25798RegChargerControl1 = 0x10,
    Bq25798RegChargerControl2 = 0x11,
    Bq25798RegChargerControl3 = 0x12,
    Bq25798RegChargerControl5 = 0x14,
    Bq25798RegNtcControl0 = 0x17,
    Bq25798RegNtcControl1 = 0x18,
    Bq25798RegChargerStatus0 = 0x1B,
    Bq25798RegFaultStatus0 = 0x20,
    Bq25798RegChargerFlag0 = 0x22,
    Bq25798RegChargerMask0 = 0x28,
    Bq25798RegChargerMask1 = 0x29,
    Bq25798RegChargerMask2 = 0x2A,
    Bq25798RegChargerMask3 = 0x2B,
    Bq25798RegAdcControl = 0x2E,
    Bq25798RegIbusAdc = 0x31,
    // The ADC registers between 0x31 and 0x42 are reached by the two block reads from 0x31 and
    // 0x3B.
    Bq25798RegIbatAdc = 0x33,
    Bq25798RegVbusAdc = 0x35,
    Bq25798RegVbatAdc = 0x3B,
    Bq25798RegVsysAdc = 0x3D,
    Bq25798RegTsAdc = 0x3F,
    Bq25798RegTdieAdc = 0x41,
    Bq25798RegPartInformation = 0x48,
} Bq25798Reg;

// Bits of the registers that the driver changes.
#define BQ25798_REG09_REG_RST (1U << 6)
#define BQ25798_REG0F_EN_CHG (1U << 5)
// Bits 2:0 of 0x10.
#define BQ25798_REG10_WATCHDOG_MASK 0x07U
#define BQ25798_REG10_WD_RST (1U << 3)
#define BQ25798_REG11_SDRV_DLY (1U << 0)
#define BQ25798_REG11_SDRV_CTRL_SHIFT 1U
// Bits 2:1 of 0x11; power-switch modes are shifted here by SDRV_CTRL_SHIFT.
#define BQ25798_REG11_SDRV_CTRL_MASK (3U << 1)
#define BQ25798_REG12_PFM_FWD_DIS (1U << 4)
#define BQ25798_REG14_EN_EXTILIM (1U << 1)
#define BQ25798_REG14_EN_IBAT (1U << 5)
#define BQ25798_REG14_SFET_PRESENT (1U << 7)
#define BQ25798_REG2E_ADC_EN (1U << 7)
// Bits 5:3 of 0x48; a BQ25798 reads 3 there.
#define BQ25798_REG48_PN_MASK 0x38U
#define BQ25798_REG48_PN_BQ25798 0x18U

// Handle type for every call; functions take a pointer to it.
typedef const VoraHalI2cBusHandle Bq25798Bus;

// True when the chip answers and identifies as a BQ25798.
bool bq25798_init(Bq25798Bus* handle);
// Returns every register to its default (REG_RST).
bool bq25798_reset(Bq25798Bus* handle);
// The board's fixed configuration; always true.
bool bq25798_set_cfg(Bq25798Bus* handle);
// Writes the whole 0x2E register, clearing every other bit of it.
bool bq25798_adc_enable(Bq25798Bus* handle, bool enabled);
// Reads the five status bytes into status->data.
bool bq25798_get_charger_status(Bq25798Bus* handle, Bq25798ChargerStatus* status);
bool bq25798_get_charger_fault(Bq25798Bus* handle, Bq25798ChargerFault* fault);
// The word is meaningful only when the read succeeded.
bool bq25798_get_charger_irq_flags(Bq25798Bus* handle, uint32_t* flags);
// False if either block read fails, in which case values may be partly filled.
bool bq25798_get_adc_values(Bq25798Bus* handle, Bq25798AdcValues* values);
// Always true once the range check passes.
bool bq25798_set_input_current_limit(Bq25798Bus* handle, uint32_t current_ma);
bool bq25798_set_charge_current_limit(Bq25798Bus* handle, uint32_t current_ma);
bool bq25798_set_charge_voltage_limit(Bq25798Bus* handle, uint32_t voltage_mv);
// Read-modify-write of EN_CHG.
bool bq25798_charge_enable(Bq25798Bus* handle, bool enabled);
// Also false when the register cannot be read.
bool bq25798_is_charge_enabled(Bq25798Bus* handle);
// Reports no result; the write's outcome is not returned.
void bq25798_power_switch(Bq25798Bus* handle, Bq25798PowerSwitch mode);
