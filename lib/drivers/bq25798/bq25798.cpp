// BQ25798 charger: register transfers over the board's I2C layer. 16-bit
// registers go high byte first.
#include "bq25798.h"

#include "vora/core/check.h"
#include "vora/core/log.h"

// Tag of this driver's log lines.
#define TAG "bq25798"

namespace {

// Every transfer uses the fixed address and the 50 ms timeout and returns whether the HAL call
// succeeded.
bool read_reg(Bq25798Bus* handle, uint8_t reg, uint8_t* value) {
    return vora_hal_i2c_read_reg_8(handle, BQ25798_ADDRESS, reg, value, BQ25798_TIMEOUT_MS);
}

bool write_reg(Bq25798Bus* handle, uint8_t reg, uint8_t value) {
    return vora_hal_i2c_write_reg_8(handle, BQ25798_ADDRESS, reg, value, BQ25798_TIMEOUT_MS);
}

// Reads size bytes starting at register reg in one transfer.
bool read_mem(Bq25798Bus* handle, uint8_t reg, uint8_t* data, uint8_t size) {
    return vora_hal_i2c_read_mem(handle, BQ25798_ADDRESS, reg, data, size, BQ25798_TIMEOUT_MS);
}

bool write_reg_16(Bq25798Bus* handle, uint8_t reg, uint16_t value) {
    // High byte first: 500 mA becomes 50, sent as 0x00 0x32.
    const uint8_t data[2] = {(uint8_t)(value >> 8), (uint8_t)value};
    return vora_hal_i2c_write_mem(handle, BQ25798_ADDRESS, reg, data, sizeof(data), BQ25798_TIMEOUT_MS);
}

// Read-modify-write from a zero byte; the read is not checked.
bool modify_reg(Bq25798Bus* handle, uint8_t reg, uint8_t clear, uint8_t set) {
    uint8_t value = 0;
    // When the read fails value stays 0, so only the set bits are written and every other bit of
    // the register is cleared.
    read_reg(handle, reg, &value);
    value = (uint8_t)((value & ~clear) | set);
    return write_reg(handle, reg, value);
}

uint16_t be16(const uint8_t* data) {
    // Big-endian: the first byte is the high byte.
    return (uint16_t)((data[0] << 8) | data[1]);
}

} // namespace

bool bq25798_init(Bq25798Bus* handle) {
    vora_check(handle);
    uint8_t part = 0;
    const bool ok = read_reg(handle, Bq25798RegPartInformation, &part);
    // Logs whether the read worked and the fields at bits 5:3 and 2:0 of the part register.
    VORA_LOG_I(TAG, "ret: %u pn: %u rev: %u", ok ? 1U : 0U, (unsigned)((part >> 3) & 0x7), (unsigned)(part & 0x7));
    // Bits 5:3 must read 3 (0x18 under mask 0x38).
    return ok && (part & BQ25798_REG48_PN_MASK) == BQ25798_REG48_PN_BQ25798;
}

bool bq25798_reset(Bq25798Bus* handle) {
    vora_check(handle);
    return write_reg(handle, Bq25798RegTerminationControl, BQ25798_REG09_REG_RST);
}

// The results of the transfers are ignored, so this returns true even if the bus fails.
bool bq25798_set_cfg(Bq25798Bus* handle) {
    vora_check(handle);
    // Clears watchdog bits 2:0 and sets bit 3.
    modify_reg(handle, Bq25798RegChargerControl1, BQ25798_REG10_WATCHDOG_MASK, BQ25798_REG10_WD_RST);
    // Only the VBUS-present interrupt stays unmasked.
    write_reg(handle, Bq25798RegChargerMask0, 0xFE);
    // Masks 1 to 3 are fully set.
    write_reg(handle, Bq25798RegChargerMask1, 0xFF);
    write_reg(handle, Bq25798RegChargerMask2, 0xFF);
    write_reg(handle, Bq25798RegChargerMask3, 0xFF);
    // Writes the whole register, so every ADC bit except ADC_EN is cleared.
    write_reg(handle, Bq25798RegAdcControl, BQ25798_REG2E_ADC_EN);
    // Also clears the SDRV bits of 0x11 that bq25798_power_switch sets.
    write_reg(handle, Bq25798RegChargerControl2, 0x00);
    modify_reg(handle, Bq25798RegChargerControl3, 0, BQ25798_REG12_PFM_FWD_DIS);
    // Clears EN_EXTILIM and sets EN_IBAT and SFET_PRESENT, leaving the other bits.
    modify_reg(
        handle, Bq25798RegChargerControl5, BQ25798_REG14_EN_EXTILIM, BQ25798_REG14_EN_IBAT | BQ25798_REG14_SFET_PRESENT);
    // JEITA: charge current and voltage set points in the warm and cool ranges.
    write_reg(handle, Bq25798RegNtcControl0, 0x72);
    // TS_COOL 5 C, TS_WARM 55 C, BHOT 60 C, BCOLD -10 C, thermistor in use.
    write_reg(handle, Bq25798RegNtcControl1, 0x34);
    // 500 mA input limit, written last.
    bq25798_set_input_current_limit(handle, 500);
    return true;
}

bool bq25798_adc_enable(Bq25798Bus* handle, bool enabled) {
    vora_check(handle);
    return write_reg(handle, Bq25798RegAdcControl, enabled ? BQ25798_REG2E_ADC_EN : 0);
}

bool bq25798_get_charger_status(Bq25798Bus* handle, Bq25798ChargerStatus* status) {
    vora_check(handle && status);
    return read_mem(handle, Bq25798RegChargerStatus0, status->data, sizeof(status->data));
}

bool bq25798_get_charger_fault(Bq25798Bus* handle, Bq25798ChargerFault* fault) {
    vora_check(handle && fault);
    return read_mem(handle, Bq25798RegFaultStatus0, fault->data, sizeof(fault->data));
}

bool bq25798_get_charger_irq_flags(Bq25798Bus* handle, uint32_t* flags) {
    vora_check(handle && flags);
    uint8_t data[4] = {};
    const bool ok = read_mem(handle, Bq25798RegChargerFlag0, data, sizeof(data));
    *flags = (uint32_t)data[0] | ((uint32_t)data[1] << 8) | ((uint32_t)data[2] << 16) | ((uint32_t)data[3] << 24);
    return ok;
}

bool bq25798_get_adc_values(Bq25798Bus* handle, Bq25798AdcValues* values) {
    vora_check(handle && values);
    // Six bytes from 0x31 hold IBUS, IBAT and VBUS; eight from 0x3B hold VBAT, VSYS, TS and TDIE.
    // Registers 0x37-0x3A are not read.
    uint8_t first[6];
    if(!read_mem(handle, Bq25798RegIbusAdc, first, sizeof(first))) return false;
    // The currents and the die temperature are two's complement.
    values->usb_i = (int16_t)be16(first + 0);
    values->bat_i = (int16_t)be16(first + 2);
    values->usb_v = be16(first + 4);
    uint8_t second[8];
    // If this second read fails, the first three fields have already been written.
    if(!read_mem(handle, Bq25798RegVbatAdc, second, sizeof(second))) return false;
    values->bat_v = be16(second + 0);
    values->sys_v = be16(second + 2);
    // 0.0976563 % per count.
    values->temp_bat_pct = (float)be16(second + 4) * 0.0976563f;
    // 0.5 degree per count; raw 0xFFEC is -20 and gives -10 C.
    values->temp_charger = (float)(int16_t)be16(second + 6) * 0.5f;
    return true;
}

bool bq25798_set_input_current_limit(Bq25798Bus* handle, uint32_t current_ma) {
    vora_check(handle);
    vora_check(current_ma <= BQ25798_INPUT_CURRENT_LIMIT_MAX_MA);
    // 10 mA steps truncated, e.g. 505 mA becomes 50; the write result is ignored and true
    // returned.
    write_reg_16(handle, Bq25798RegInputCurrentLimit, (uint16_t)(current_ma / 10));
    return true;
}

bool bq25798_set_charge_current_limit(Bq25798Bus* handle, uint32_t current_ma) {
    vora_check(handle);
    vora_check(current_ma <= BQ25798_CHARGE_CURRENT_LIMIT_MAX_MA);
    // 5000 mA gives 500, which fits the 9-bit field (0x1FF).
    return write_reg_16(handle, Bq25798RegChargeCurrentLimit, (uint16_t)((current_ma / 10) & 0x1FF));
}

bool bq25798_set_charge_voltage_limit(Bq25798Bus* handle, uint32_t voltage_mv) {
    vora_check(handle);
    vora_check(voltage_mv <= BQ25798_CHARGE_VOLTAGE_LIMIT_MAX_MV);
    // 4200 mV gives 420 inside the 11-bit field (0x7FF).
    return write_reg_16(handle, Bq25798RegChargeVoltageLimit, (uint16_t)((voltage_mv / 10) & 0x7FF));
}

bool bq25798_charge_enable(Bq25798Bus* handle, bool enabled) {
    vora_check(handle);
    // Changes only EN_CHG; the result is the write's.
    return modify_reg(handle, Bq25798RegChargerControl0, BQ25798_REG0F_EN_CHG, enabled ? BQ25798_REG0F_EN_CHG : 0);
}

bool bq25798_is_charge_enabled(Bq25798Bus* handle) {
    vora_check(handle);
    uint8_t value = 0;
    // A failed read leaves value 0 and reports charging as disabled.
    read_reg(handle, Bq25798RegChargerControl0, &value);
    return (value & BQ25798_REG0F_EN_CHG) != 0;
}

void bq25798_power_switch(Bq25798Bus* handle, Bq25798PowerSwitch mode) {
    vora_check(handle);
    // Modes 0 to 3 fill the two-bit field at bits 2:1 and SDRV_DLY is always set, e.g.
    // Bq25798PowerOff gives (2 << 1) | 1 = 0x05.
    vora_check(mode <= Bq25798PowerReset);
    modify_reg(
        handle,
        Bq25798RegChargerControl2,
        BQ25798_REG11_SDRV_CTRL_MASK | BQ25798_REG11_SDRV_DLY,
        (uint8_t)((mode << BQ25798_REG11_SDRV_CTRL_SHIFT) | BQ25798_REG11_SDRV_DLY));
}
