// GPIO and EXTI at register level on the desktop board: what the pin
// driver writes into MODER, OTYPER, PUPDR, AFR and EXTICR; BSRR and IDR
// against the wire; edge selection, pending bits that clear by writing ones,
// the mask, and an edge reaching the line's callback through the dispatch.
#include <gtest/gtest.h>

#include "board/gpio_lines.h"
#include "testing/board_fixture.h"
#include "vora/core/thread.h"
#include "vora_hal/bus.h"
#include "vora_hal/gpio.h"
#include "vora_hal/regs/exti.h"
#include "vora_hal/regs/gpio.h"

using host::testing::run_on_board;

namespace {

// The mask 1U << 9 selects pin 9, so its EXTI line is also 9.
const GpioPin kPin = {GpioPortE, 1U << 9}; // line 9, a pin no signal uses

// Takes field n of the given bit width from a register. Example: MODER with n = 9 and width 2 is
// bits 18 and 19; AFRH with n = 1 and width 4 is bits 4 to 7.
uint32_t field(uint32_t reg, uint32_t n, uint32_t width) {
    return (reg >> (n * width)) & ((1U << width) - 1U);
}

TEST(GpioRegisters, ConfigurationLandsInThePortsRegisters) {
    struct Case {
        GpioMode mode;
        GpioPull pull;
        uint32_t moder;
        uint32_t otyper;
        uint32_t pupdr;
    } cases[] = {
        {GpioModeInput, GpioPullUp, GPIO_MODER_INPUT, 0, GPIO_PUPDR_UP},
        {GpioModeOutputPushPull, GpioPullNo, GPIO_MODER_OUTPUT, 0, GPIO_PUPDR_NONE},
        {GpioModeOutputOpenDrain, GpioPullUp, GPIO_MODER_OUTPUT, 1, GPIO_PUPDR_UP},
        {GpioModeAltFunctionOpenDrain, GpioPullDown, GPIO_MODER_ALTERNATE, 1, GPIO_PUPDR_DOWN},
        {GpioModeAnalog, GpioPullUp, GPIO_MODER_ANALOG, 0, GPIO_PUPDR_NONE},
        {GpioModeInterruptFall, GpioPullUp, GPIO_MODER_INPUT, 0, GPIO_PUPDR_UP},
    };
    for(const Case& c : cases) {
        run_on_board([&c] {
            // 11 is the alternate function number; it is checked only for the alternate case.
            vora_hal_gpio_init_ex(&kPin, c.mode, c.pull, GpioSpeedHigh, 11);
            VoraHalGpioRegs* gpio = VORA_HAL_GPIO(GpioPortE);
            EXPECT_EQ(field(vora_hal_reg_read(&gpio->MODER), 9, 2), c.moder) << c.mode;
            EXPECT_EQ(field(vora_hal_reg_read(&gpio->OTYPER), 9, 1), c.otyper) << c.mode;
            EXPECT_EQ(field(vora_hal_reg_read(&gpio->PUPDR), 9, 2), c.pupdr) << c.mode;
            // AFRH holds pins 8 to 15, four bits each.
            if(c.moder == GPIO_MODER_ALTERNATE) {
                EXPECT_EQ(field(vora_hal_reg_read(&gpio->AFRH), 1, 4), 11u) << "pin 9 is AFRH's second field";
                EXPECT_EQ(field(vora_hal_reg_read(&gpio->OSPEEDR), 9, 2), (uint32_t)GpioSpeedHigh);
            }
            // The pin model reports an interrupt mode as a plain input.
            EXPECT_EQ(host::gpio_mode(kPin), c.mode == GpioModeInterruptFall ? GpioModeInput : c.mode);
        });
    }
}

TEST(GpioRegisters, BsrrDrivesTheWireAndIdrReadsIt) {
    run_on_board([] {
        VoraHalGpioRegs* gpio = VORA_HAL_GPIO(GpioPortE);
        vora_hal_gpio_init_simple(&kPin, GpioModeOutputOpenDrain);
        vora_hal_reg_write(&gpio->BSRR, kPin.pin);
        EXPECT_TRUE(host::gpio_line_level(kPin));
        host::gpio_drive_input(kPin, false); // held low outside: open drain reads low
        // In open drain ODR still holds the one while IDR follows the wire, which is held low from
        // outside.
        EXPECT_FALSE(vora_hal_reg_read(&gpio->IDR) & kPin.pin);
        EXPECT_TRUE(vora_hal_reg_read(&gpio->ODR) & kPin.pin);
        // With the outside drive released, the wire follows ODR again.
        host::gpio_drive_input(kPin, true);
        // Set and reset of one pin in one write: set wins.
        vora_hal_reg_write(&gpio->BSRR, (uint32_t)kPin.pin << 16);
        EXPECT_FALSE(host::gpio_line_level(kPin));
        vora_hal_reg_write(&gpio->BSRR, kPin.pin | ((uint32_t)kPin.pin << 16));
        EXPECT_TRUE(host::gpio_line_level(kPin));
        vora_hal_reg_write(&gpio->IDR, 0); // read-only
        EXPECT_TRUE(vora_hal_reg_read(&gpio->IDR) & kPin.pin);
        // A port without its clock neither answers nor drives.
        vora_hal_bus_disable(VoraHalBusGPIOE);
        EXPECT_EQ(vora_hal_reg_read(&gpio->ODR), 0u);
        vora_hal_reg_write(&gpio->BSRR, (uint32_t)kPin.pin << 16);
        vora_hal_bus_enable(VoraHalBusGPIOE);
        EXPECT_TRUE(host::gpio_line_level(kPin));
    });
}

TEST(ExtiRegisters, EdgesSetThePendingBitsTheirSelectionAsks) {
    struct Case {
        GpioMode mode;
        bool rising_pending;
        bool falling_pending;
    } cases[] = {
        {GpioModeInterruptRise, true, false},
        {GpioModeInterruptFall, false, true},
        {GpioModeInterruptRiseFall, true, true},
        {GpioModeEventRise, true, false},
    };
    for(const Case& c : cases) {
        run_on_board([&c] {
            VoraHalExtiRegs* exti = VORA_HAL_EXTI;
            vora_hal_gpio_init(&kPin, c.mode, GpioPullUp, GpioSpeedLow);
            // Line 9 is routed by EXTICR3's second byte to port E.
            EXPECT_EQ(field(vora_hal_reg_read(&exti->EXTICR[2]), 1, 8), (uint32_t)GpioPortE);
            // EMR1 is set only for event modes; this relies on every event mode coming at or after
            // GpioModeEventRise in the enum.
            EXPECT_EQ(field(vora_hal_reg_read(&exti->EMR1), 9, 1), c.mode >= GpioModeEventRise ? 1u : 0u);
            // Low then high gives one falling and then one rising edge.
            host::gpio_drive_input(kPin, false);
            host::gpio_drive_input(kPin, true);
            EXPECT_EQ(field(vora_hal_reg_read(&exti->RPR1), 9, 1), c.rising_pending ? 1u : 0u) << c.mode;
            EXPECT_EQ(field(vora_hal_reg_read(&exti->FPR1), 9, 1), c.falling_pending ? 1u : 0u) << c.mode;
            // Writing zeros or another line's bit leaves them; a one clears.
            vora_hal_reg_write(&exti->RPR1, 1U << 8);
            vora_hal_reg_write(&exti->FPR1, 0);
            EXPECT_EQ(field(vora_hal_reg_read(&exti->RPR1), 9, 1), c.rising_pending ? 1u : 0u) << c.mode;
            vora_hal_reg_write(&exti->RPR1, 1U << 9);
            vora_hal_reg_write(&exti->FPR1, 1U << 9);
            EXPECT_EQ((vora_hal_reg_read(&exti->RPR1) | vora_hal_reg_read(&exti->FPR1)) & (1U << 9), 0u);
        });
    }
}

TEST(ExtiRegisters, AnEdgeOnAnotherPortsPinOfTheLineIsNotSeen) {
    run_on_board([] {
        VoraHalExtiRegs* exti = VORA_HAL_EXTI;
        vora_hal_gpio_init(&kPin, GpioModeInterruptRiseFall, GpioPullUp, GpioSpeedLow);
        const GpioPin same_line = {GpioPortD, 1U << 9};
        host::gpio_drive_input(same_line, false);
        EXPECT_EQ(vora_hal_reg_read(&exti->FPR1) & (1U << 9), 0u);
    });
}

int calls;
// Adds the int the context points to, so the count also shows that the callback received its
// context.
void count(void* context) {
    calls += *(int*)context;
}

TEST(ExtiRegisters, OnlyAnUnmaskedLineInterruptsAndItsHandlerClearsThePendingEdge) {
    static int one = 1;
    calls = 0;
    run_on_board([] {
        VoraHalExtiRegs* exti = VORA_HAL_EXTI;
        vora_hal_gpio_init(&kPin, GpioModeInterruptFall, GpioPullUp, GpioSpeedLow);
        // Masked: the edge stays pending and nothing runs.
        host::gpio_drive_input(kPin, false);
        // Gives the dispatch a chance to run before the count is checked.
        vora_thread_yield();
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(vora_hal_reg_read(&exti->FPR1) & (1U << 9));
        host::gpio_drive_input(kPin, true);
        // The edge from the masked phase is cleared first, so the count afterwards comes only from
        // the next edge.
        vora_hal_reg_write(&exti->FPR1, 1U << 9);
        vora_hal_gpio_add_int_callback(&kPin, count, &one);
        // Adding a callback unmasks the line.
        EXPECT_TRUE(vora_hal_reg_read(&exti->IMR1) & (1U << 9));
        host::gpio_drive_input(kPin, false);
        vora_thread_yield();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(vora_hal_reg_read(&exti->FPR1) & (1U << 9), 0u) << "the handler cleared it";
        vora_hal_gpio_remove_int_callback(&kPin);
        EXPECT_EQ(vora_hal_reg_read(&exti->IMR1) & (1U << 9), 0u);
    });
    // Checked after the run too: nothing called the callback again once it was removed.
    EXPECT_EQ(calls, 1);
}

} // namespace
