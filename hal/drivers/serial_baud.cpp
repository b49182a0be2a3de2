// Baud-rate arithmetic of the USART: prescaler choice, oversampling and the
// baud register, and the rate that a set of dividers produces.
#include "vora/core/check.h"
#include "vora_hal/serial_port.h"

namespace {

// Indexed by the PRESC field value, so entry 11 divides the kernel clock by 256.
constexpr uint32_t kPrescalerDividers[] = {1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256};
constexpr uint32_t kOver8Above = 10000000;

// The smallest prescaler that keeps the baud register within 16 bits.
uint8_t prescaler_index(uint32_t d) {
    // Entry i is the largest d that divider kPrescalerDividers[i] serves, which is that divider
    // minus one. It keeps clock/baud below divider times 65536, so the baud register fits 16 bits.
    // Example: d = 5 stops at index 3, which divides by 6.
    constexpr uint32_t kUpTo[] = {0, 1, 3, 5, 7, 9, 11, 15, 31, 63, 127};
    for(uint8_t index = 0; index < sizeof(kUpTo) / sizeof(kUpTo[0]); index++) {
        if(d <= kUpTo[index]) return index;
    }
    // Any d above 127 takes the last divider, 256.
    return 11;
}

} // namespace

uint32_t vora_hal_serial_prescaler_divider(uint8_t prescaler) {
    vora_check(prescaler < sizeof(kPrescalerDividers) / sizeof(kPrescalerDividers[0]));
    return kPrescalerDividers[prescaler];
}

// With 16x oversampling the result is clock/baud rounded: 64 MHz at 230400 gives (64000000 +
// 115200) / 230400 = 278. With 8x, div is 2*clock/baud rounded, and its low nibble is halved into
// three bits. Example: 11 (0xB) is stored as 5.
uint32_t vora_hal_serial_divider_brr(uint32_t clock_hz, bool over8, uint8_t prescaler, uint32_t baud_rate) {
    vora_check(baud_rate);
    uint32_t clock = clock_hz / vora_hal_serial_prescaler_divider(prescaler);
    if(!over8) return (clock + baud_rate / 2U) / baud_rate;
    // The 64-bit product keeps 2*clock from overflowing.
    uint32_t div = (uint32_t)(((uint64_t)clock * 2U + baud_rate / 2U) / baud_rate);
    return (div & 0xFFF0U) | ((div & 0x000FU) >> 1U);
}

VoraHalSerialDivider vora_hal_serial_divider_for(uint32_t clock_hz, uint32_t baud_rate) {
    vora_check(baud_rate);
    uint32_t d = clock_hz / baud_rate;
    bool over8 = baud_rate > kOver8Above;
    // The largest mantissa is 65536 at 16x and 32768 at 8x. Example: 64 MHz at 9600 gives 6666 /
    // 65536 = 0, which is prescaler index 0.
    d = over8 ? d / 32768U : d / 65536U;
    uint8_t prescaler = prescaler_index(d);
    return {over8, prescaler, vora_hal_serial_divider_brr(clock_hz, over8, prescaler, baud_rate)};
}

uint32_t vora_hal_serial_divider_rate(uint32_t clock_hz, VoraHalSerialDivider divider) {
    uint32_t clock = clock_hz / vora_hal_serial_prescaler_divider(divider.prescaler);
    if(divider.over8) {
        // This undoes the 8x packing, so the bit that rounding dropped stays lost. BRR 5 reads
        // back as div 10, and 128 MHz / 10 = 12.8 Mbaud rather than 12.
        uint32_t div = (divider.brr & 0xFFF0U) | ((divider.brr & 0x0007U) << 1U);
        // A zero register reports rate 0 instead of dividing by zero.
        return div ? (uint32_t)(((uint64_t)clock * 2U) / div) : 0;
    }
    uint32_t div = divider.brr & 0xFFFFU;
    return div ? clock / div : 0;
}
