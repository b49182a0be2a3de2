// Battery calibration files and the charge estimate.
#include "power_bat_cal.h"

#include <cmath>
#include <cstring>

#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"

#define TAG "PowerSoc"

namespace {

// The first seven header bytes must equal these.
constexpr char kSignature[7] = {'z', 'e', 'l', 'b', 'c', 'a', 'l'};
// Header byte 7 must hold this version.
constexpr uint8_t kVersion = 0;
// The largest curve data a file may carry; far above any real calibration.
constexpr uint64_t kCurvesMaxSize = 64U * 1024U;

// Reads a 16-bit little-endian value; the header fields and the end-point voltages of every band
// use it.
uint16_t get16(const uint8_t* bytes) {
    return (uint16_t)(bytes[0] | (bytes[1] << 8));
}

} // namespace

PowerBatCalibration* power_bat_calibration_parse(const PowerBatCalSource* source, const char* path) {
    vora_check(source && path);
    uint8_t header[POWER_BAT_CAL_HEADER_SIZE];
    if(source->read(source->context, header, sizeof(header)) != sizeof(header)) {
        VORA_LOG_E(TAG, "Incomplete header: %s", path);
        return nullptr;
    }
    if(memcmp(header, kSignature, sizeof(kSignature)) != 0) {
        VORA_LOG_E(TAG, "Signature mismatch: %s", path);
        return nullptr;
    }
    if(header[7] != kVersion) {
        VORA_LOG_E(TAG, "Unsupported version: %s declares %hhu, we only support %d", path, header[7], kVersion);
        return nullptr;
    }
    // Four 16-bit fields follow the version at bytes 8 to 15. At least four percent points are
    // required because each band stores two leading and two trailing voltages.
    const uint16_t tolerance = get16(header + 8);
    const uint16_t current_range = get16(header + 10);
    const uint16_t percent_points = get16(header + 12);
    const uint16_t current_points = get16(header + 14);
    // A zero current range would divide by zero in the estimate.
    if(percent_points < 4 || current_points == 0 || current_range == 0) {
        VORA_LOG_E(TAG, "Invalid header: %s", path);
        return nullptr;
    }
    // Each current band holds two 16-bit voltages, percent_points - 4 one-byte steps and two more
    // 16-bit voltages, percent_points + 4 bytes in all. Casting before the product keeps the
    // multiplication in 64 bits.
    const uint64_t curves_size = (uint64_t)(percent_points + 4U) * current_points;
    const uint64_t file_size = source->size(source->context);
    if(file_size < POWER_BAT_CAL_HEADER_SIZE + curves_size) {
        VORA_LOG_E(TAG, "Incomplete curves: %s", path);
        return nullptr;
    }
    // Bytes after the curves (a padded factory file) are not read.
    if(curves_size > kCurvesMaxSize) {
        VORA_LOG_E(TAG, "Size mismatch: %s", path);
        return nullptr;
    }
    // Memory is allocated only after both size checks have passed.
    uint8_t* curves = (uint8_t*)vora_malloc((size_t)curves_size);
    if(source->read(source->context, curves, (size_t)curves_size) != curves_size) {
        VORA_LOG_E(TAG, "Incomplete curves: %s", path);
        vora_free(curves);
        return nullptr;
    }
    PowerBatCalibration* calibration = (PowerBatCalibration*)vora_malloc(sizeof(PowerBatCalibration));
    calibration->curves = curves;
    calibration->percent_points = percent_points;
    calibration->current_points = current_points;
    calibration->current_range = current_range;
    calibration->tolerance = tolerance;
    // Parsed data lives on the heap, so free releases it; free leaves calibrations marked as in
    // flash untouched.
    calibration->is_in_flash = false;
    // The logged current step is the full span 2 * current_range split into current_points bands.
    VORA_LOG_I(
        TAG,
        "Loaded cal: -%hdmA<=I<=%hdmA, Istep=%hdmA, %%step=%hd%%, tol=+/-%hd%%",
        (short)current_range,
        (short)current_range,
        (short)(2 * current_range / current_points),
        (short)(100 / percent_points),
        (short)tolerance);
    return calibration;
}

void power_bat_calibration_free(const PowerBatCalibration* calibration) {
    if(!calibration || calibration->is_in_flash) return;
    vora_free((void*)calibration->curves);
    vora_free((void*)calibration);
}

uint8_t power_get_battery_charge(const PowerBatCalibration* calibration, int32_t voltage_mv, int32_t current_ma) {
    vora_check(calibration);
    // The charging current lifts the terminal voltage a little.
    if(current_ma > 1) voltage_mv -= 10;

    // Maps current linearly onto a band, with zero current in the middle band. With 8 bands and a
    // 3000 mA range, 1500 mA gives 4 + 4 * 0.5 = 6, while 3000 mA gives 8, which is flagged out of
    // range and clamped to 7.
    const int32_t half = calibration->current_points / 2;
    int32_t band = (int32_t)lroundf((float)half + (float)half * (float)current_ma / (float)calibration->current_range);
    const bool out_of_range = band < 0 || band >= calibration->current_points;
    if(band < 0) band = 0;
    if(band >= calibration->current_points) band = calibration->current_points - 1;

    const uint16_t points = calibration->percent_points;
    // Bands are stored back to back, each points + 4 bytes long.
    const uint8_t* data = calibration->curves + (size_t)band * (points + 4U);
    int32_t best_diff = INT32_MAX;
    int32_t charge = 0;
    int32_t mv = 0;
    // Voltages are rebuilt point by point, and the point nearest the measured voltage wins;
    // because the comparison is strict, the earlier point keeps a tie.
    for(uint16_t p = 0; p < points; p++) {
        if(p < 2) {
            mv = get16(data + 2 * p);
        } else if(p < points - 2) {
            // Middle points add a signed byte to the previous point's voltage.
            mv += (int8_t)data[4 + p - 2];
        } else {
            // The last two points are absolute voltages stored after the steps, at offsets points
            // and points + 2.
            mv = get16(data + 4 + (points - 4) + 2 * (p - (points - 2)));
        }
        const int32_t diff = mv > voltage_mv ? mv - voltage_mv : voltage_mv - mv;
        if(diff < best_diff) {
            best_diff = diff;
            // Scales the point index to 0..100, so with 5 points, p = 3 gives 75; since p is at
            // most points - 1, the result never exceeds 100.
            charge = p * 100 / (points - 1);
        }
    }
    // Tolerance only widens the range shown in the trace log; it does not change the returned
    // charge.
    const float tolerance = (float)calibration->tolerance / 100.0f;
    VORA_LOG_T(
        TAG,
        "%ldmV, %ldmA => %ld%% (%ld%%..%ld%%), Ibkt=%ld%s, ΔmV=%ld",
        (long)voltage_mv,
        (long)current_ma,
        (long)charge,
        (long)((float)charge * (1.0f - tolerance)),
        (long)((float)charge * (1.0f + tolerance)),
        (long)band,
        out_of_range ? " (out of range)" : "",
        (long)best_diff);
    return (uint8_t)charge;
}
