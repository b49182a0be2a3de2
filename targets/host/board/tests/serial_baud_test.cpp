// Baud-rate arithmetic of the USART at the 160 MHz system clock: prescaler
// and oversampling choice, the baud register and the rate read back.
#include <gtest/gtest.h>

#include "vora_hal/serial_port.h"

namespace {

constexpr uint32_t kClock = 160000000;

TEST(SerialBaud, DividersAndReadBackRate) {
    struct Case {
        uint32_t rate;
        bool over8;
        uint8_t prescaler;
        uint32_t brr;
        uint32_t read_back;
    } cases[] = {
        // 16-times oversampling: brr = (clock / divider + rate / 2) / rate.
        {115200, false, 0, 1389, 115190},
        {230400, false, 0, 694, 230547},
        {921600, false, 0, 174, 919540},
        {9600, false, 0, 16667, 9599},
        {2442, false, 0, 65520, 2442}, // clock / rate / 65536 is still 0
        {2000, false, 1, 40000, 2000}, // ... 1: divider 2
        {700, false, 2, 57143, 699}, // ... 3: divider 4
        {500, false, 3, 53333, 500}, // ... 4: divider 6
        {100, false, 8, 50000, 100}, // ... 24: divider 32
        {10, false, 11, 62500, 10}, // ... 244: divider 256
        {10000000, false, 0, 16, 10000000},
        // Above 10 MHz 8-times oversampling: u = (2 clock / divider + rate / 2)
        // / rate, the low 4 bits halved.
        {10000001, true, 0, 0x20, 10000000}, // u = 32
        {12000000, true, 0, 0x15, 12307692}, // u = 27 = 0x1B
        {20000000, true, 0, 0x10, 20000000}, // u = 16
    };
    for(const Case& c : cases) {
        VoraHalSerialDivider divider = vora_hal_serial_divider_for(kClock, c.rate);
        EXPECT_EQ(divider.over8, c.over8) << c.rate;
        EXPECT_EQ(divider.prescaler, c.prescaler) << c.rate;
        EXPECT_EQ(divider.brr, c.brr) << c.rate;
        EXPECT_EQ(vora_hal_serial_divider_rate(kClock, divider), c.read_back) << c.rate;
    }
}

TEST(SerialBaud, PrescalerTableAndEmptyRegister) {
    const uint32_t dividers[] = {1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256};
    for(uint8_t index = 0; index < 12; index++) EXPECT_EQ(vora_hal_serial_prescaler_divider(index), dividers[index]);
    EXPECT_EQ(vora_hal_serial_divider_rate(kClock, VoraHalSerialDivider{false, 0, 0}), 0u);
    EXPECT_EQ(vora_hal_serial_divider_rate(kClock, VoraHalSerialDivider{true, 0, 0}), 0u);
}

} // namespace
