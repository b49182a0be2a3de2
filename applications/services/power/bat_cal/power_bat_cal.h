#pragma once
// Battery calibration and charge estimate: the battery's voltage is looked up
// in a family of voltage-versus-charge curves, one per battery-current band.
//
// Calibration file (".bat_cal", little-endian): "zelbcal", version byte 0,
// then uint16 tolerance (%), current_range (mA), percent_points and
// current_points, then current_points curves of percent_points + 4 bytes:
// points 0 and 1 as uint16 mV, points 2 .. percent_points - 3 as int8
// differences to the previous point, the last two points as uint16 mV.
// Curve j covers band j of current_points equal bands from -current_range
// (discharging) to +current_range (charging).
#include <cstddef>
#include <cstdint>

#define POWER_BAT_CAL_FACTORY_PATH "/bkp/recovery/resources/power/factory.bat_cal"
#define POWER_BAT_CAL_HEADER_SIZE 16U

typedef struct {
    const uint8_t* curves;   // packed curve data
    uint16_t percent_points; // points per curve, at least 4
    uint16_t current_points; // number of curves, at least 1
    uint16_t current_range;  // mA, above 0
    uint16_t tolerance;      // %, only reported
    bool is_in_flash;        // the built-in calibration, never released
} PowerBatCalibration;

// Source of calibration file bytes: the whole size and sequential reads.
typedef struct {
    uint64_t (*size)(void* context);
    size_t (*read)(void* context, void* buffer, size_t size);
    void* context;
} PowerBatCalSource;

// The built-in calibration.
const PowerBatCalibration* power_get_crude_calibration(void);

// Reads a calibration file through the storage service; null when the file
// cannot be read or is malformed (logged).
PowerBatCalibration* power_load_bat_calibration(const char* path);
// The same checks over any byte source; path only names the file in the log.
PowerBatCalibration* power_bat_calibration_parse(const PowerBatCalSource* source, const char* path);
// Releases a loaded calibration; the built-in one is left alone.
void power_bat_calibration_free(const PowerBatCalibration* calibration);

// Charge in percent for a battery voltage and current (positive: charging).
uint8_t power_get_battery_charge(const PowerBatCalibration* calibration, int32_t voltage_mv, int32_t current_ma);
