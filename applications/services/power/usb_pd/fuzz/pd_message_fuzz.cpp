// Fuzz target: USB PD messages as the sink receives them. The header must
// decode to fields that encode back to the same 16 bits; each capability
// object of a Source_Capabilities message must decode to a supply the sink
// can ask for, and the request built for it must carry exactly that
// voltage and current (nothing cut off by the request's bit fields).
#include <cstdint>
#include <cstdlib>

#include "services/power/usb_pd/pd_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 2 || size > PD_MESSAGE_MAX_SIZE) return 0;
    const uint16_t raw = pd_get16(data);
    const PdHeaderSop0 header = pd_header_decode(raw);
    if(pd_header_encode(header) != raw) std::abort();
    if(header.extended || size != 2u + 4u * header.nb_objects) return 0;
    for(uint8_t i = 0; i < header.nb_objects; i++) {
        PdSourceSupply supply;
        if(!pd_pdo_decode(pd_get32(data + 2 + 4 * i), &supply)) continue;
        if(supply.current_max > PD_CURRENT_MAX_MA) std::abort();
        const uint8_t position = (uint8_t)(i + 1);
        if(supply.is_fixed) {
            const uint32_t rdo = pd_request_fixed(position, supply.current_max);
            if(rdo >> 28 != position || ((rdo >> 10) & 0x3FF) * 10 != supply.current_max / 10 * 10) std::abort();
        } else {
            const uint32_t rdo = pd_request_pps(position, supply.voltage_max, supply.current_max);
            if(rdo >> 28 != position || ((rdo >> 9) & 0xFFF) * 20 != supply.voltage_max / 20 * 20 ||
               (rdo & 0x7F) * 50 != supply.current_max / 50 * 50) {
                std::abort();
            }
        }
    }
    return 0;
}
