// Fuzz target: calibration files of any content, and the charge estimate over
// every calibration that loads (at voltages and currents from the input).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "services/power/bat_cal/power_bat_cal.h"

namespace {

// A read cursor over the fuzzer's bytes; position only grows and stops at size.
struct Source {
    const uint8_t* data;
    size_t size;
    size_t position;
};

uint64_t source_size(void* context) {
    return static_cast<Source*>(context)->size;
}

size_t source_read(void* context, void* buffer, size_t size) {
    auto* source = static_cast<Source*>(context);
    // Near the end a read returns fewer bytes than asked, which is how the parser meets truncated
    // input.
    size_t count = source->size - source->position;
    if(count > size) count = size;
    std::memcpy(buffer, source->data + source->position, count);
    source->position += count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Source source{data, size, 0};
    // The parser pulls both the header and the curves through these callbacks, so the whole input
    // is treated as one calibration file.
    const PowerBatCalSource callbacks = {source_size, source_read, &source};
    PowerBatCalibration* calibration = power_bat_calibration_parse(&callbacks, "/bkp/fuzz.bat_cal");
    if(!calibration) return 0;
    for(int32_t voltage = 0; voltage <= 5000; voltage += 250) {
        for(int32_t current : {-100000, -3000, -1, 0, 1, 2, 2999, 3000, 100000}) {
            // Each calibration that loads is probed at 21 voltages and 9 currents, including
            // currents beyond any range. A result above 100 aborts, so the fuzzer records it as a
            // crash.
            if(power_get_battery_charge(calibration, voltage, current) > 100) std::abort();
        }
    }
    power_bat_calibration_free(calibration);
    return 0;
}
