// The panel models and the peripherals under them at register level: what
// they decode, the protocol errors they log, and that they schedule nothing
// the firmware cannot observe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/gpio_lines.h"
#include "models/led_matrix/led_matrix_model.h"
#include "sim/sim_clock.h"
#include "models/ssd1320/ssd1320_model.h"
#include "testing/board_fixture.h"
#include "vora/core/kernel.h"
#include "vora_hal/bus.h"
#include "vora_hal/dma.h"
#include "vora_hal/gpio.h"
#include "vora_hal/interrupt.h"
#include "vora_hal/regs/gpdma.h"
#include "vora_hal/regs/octospi.h"
#include "vora_hal/regs/tim.h"
#include "vora_hal/spi.h"

namespace {

void on_board(const std::function<void()>& body) {
    const auto result = host::testing::run_on_board(body);
    EXPECT_EQ(result.reason, host::StopReason::Requested) << result.console;
}

void octospi_dual_line_write() {
    vora_hal_bus_enable(VoraHalBusOCTOSPI1);
    vora_hal_bus_enable(VoraHalBusOCTOSPIM);
    vora_hal_reg_write(&VORA_HAL_OCTOSPI1->DCR2, 7);
    vora_hal_reg_write(&VORA_HAL_OCTOSPI1->CCR, OCTOSPI_CCR_DMODE_TWO_LINES);
    vora_hal_reg_write(&VORA_HAL_OCTOSPI1->CR, OCTOSPI_CR_EN);
    for(const GpioPin* pin : {&gpio_front_display_sdi_ospi_d0, &gpio_front_display_le_ospi_d1, &gpio_front_display_dclk_ospi_clk}) {
        vora_hal_gpio_init_ex(pin, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedVeryHigh, 10);
    }
}

// One 16-bit word on the wire with LE high in its last `le` cycles (up to
// 16), as the CPU would write it byte by byte.
void send_word(uint16_t word, uint32_t le) {
    for(int byte = 0; byte < 4; byte++) {
        uint8_t out = 0;
        for(int pair = 0; pair < 4; pair++) {
            const int cycle = byte * 4 + pair; // 0 .. 15
            const int bit = 15 - cycle;
            if((word >> bit) & 1) out |= (uint8_t)(1 << (2 * (3 - pair)));
            if(cycle >= 16 - (int)le) out |= (uint8_t)(2 << (2 * (3 - pair)));
        }
        vora_hal_reg_write_byte(&VORA_HAL_OCTOSPI1->DR, out);
    }
}

// Lets the OCTOSPI's FIFO drain: the lines fall idle and LE's fall ends
// the last command.
void drain() {
    vora_delay_ms(1);
}

TEST(LedMatrixModel, DecodesConfigurationWritesAndLogsBadCommands) {
    on_board([] {
        host::LedMatrixModel& panel = host::LedMatrixModel::instance();
        octospi_dual_line_write();
        // Preactive, then nine words, the last one ending in WriteCfg3.
        send_word(0, 14);
        for(uint16_t w = 0; w < 9; w++) send_word((uint16_t)(0x1000 + w), w == 8 ? 8 : 0);
        drain();
        EXPECT_TRUE(panel.errors().empty());
        for(uint32_t chip = 0; chip < 9; chip++) EXPECT_EQ(panel.config(chip, 3), 0x1000 + chip);
        // A configuration write without Preactive is refused.
        send_word(0x5555, 4);
        drain();
        ASSERT_EQ(panel.errors().size(), 1u);
        EXPECT_NE(panel.errors()[0].find("without Preactive"), std::string::npos);
        EXPECT_EQ(panel.config(0, 1), 0);
        // LE high over more than fifteen cycles is no command.
        send_word(0, 16);
        send_word(0, 4);
        drain();
        // (The 16 cycles, then the next word's 4 without Preactive.)
        ASSERT_EQ(panel.errors().size(), 3u) << panel.errors().back();
        EXPECT_NE(panel.errors()[1].find("16 DCLK cycles"), std::string::npos) << panel.errors()[1];
        // Without its pins the OCTOSPI reaches no chip.
        vora_hal_gpio_init_simple(&gpio_front_display_le_ospi_d1, GpioModeInput);
        send_word(0, 16);
        send_word(0, 4);
        drain();
        EXPECT_EQ(panel.errors().size(), 3u) << panel.errors().back();
    });
}

TEST(LedMatrixModel, PowerLineLowMakesTheChipsForgetEverything) {
    on_board([] {
        host::LedMatrixModel& panel = host::LedMatrixModel::instance();
        octospi_dual_line_write();
        send_word(0, 14);
        for(int w = 0; w < 9; w++) send_word(0x00FF, w == 8 ? 12 : 0); // EnOp
        drain();
        EXPECT_TRUE(panel.operating());
        host::gpio_drive_input(gpio_front_display_power_en, false);
        EXPECT_FALSE(panel.powered());
        host::gpio_drive_input(gpio_front_display_power_en, true);
        EXPECT_TRUE(panel.powered());
        EXPECT_FALSE(panel.operating());
    });
}

TEST(Ssd1320Model, LogsDataBeforeAWindowAndTransfersWithoutChipSelect) {
    on_board([] {
        host::Ssd1320Model& panel = host::Ssd1320Model::instance();
        vora_hal_gpio_write(&gpio_back_display_dc, true);
        vora_hal_gpio_init_simple(&gpio_back_display_dc, GpioModeOutputPushPull);
        const uint8_t data[4] = {1, 2, 3, 4};
        vora_hal_spi_acquire(&vora_hal_spi_bus_handle_back_display);
        vora_hal_spi_bus_tx(&vora_hal_spi_bus_handle_back_display, data, sizeof(data), 100);
        // The bus hardware clocked without the chip select low.
        vora_hal_spi_port_exchange(1, &vora_hal_spi_preset_back_display, data, nullptr, sizeof(data), 100);
        vora_hal_spi_release(&vora_hal_spi_bus_handle_back_display);
        ASSERT_EQ(panel.errors().size(), 2u);
        EXPECT_EQ(panel.errors()[0], "data before a window");
        EXPECT_NE(panel.errors()[1].find("without chip select"), std::string::npos);
        // The window, the RAM and the remap: a byte lands where the panel shows it.
        vora_hal_gpio_write(&gpio_back_display_dc, false);
        const uint8_t setup[] = {0xA1, 0xD3, 0x78, 0xA8, 0x4F, 0x21, 0x00, 0x4F, 0x22, 0x05, 0x9F, 0xAF};
        vora_hal_spi_acquire(&vora_hal_spi_bus_handle_back_display);
        vora_hal_spi_bus_tx(&vora_hal_spi_bus_handle_back_display, setup, sizeof(setup), 100);
        vora_hal_gpio_write(&gpio_back_display_dc, true);
        const uint8_t pixels[] = {0x3A};
        vora_hal_spi_bus_tx(&vora_hal_spi_bus_handle_back_display, pixels, 1, 100);
        vora_hal_spi_release(&vora_hal_spi_bus_handle_back_display);
        vora_hal_gpio_init_simple(&gpio_back_display_vcc_en, GpioModeOutputPushPull);
        vora_hal_gpio_write(&gpio_back_display_vcc_en, true);
        const std::vector<uint8_t> levels = panel.levels();
        EXPECT_EQ(levels[5 * 160 + 0], 0xA);
        EXPECT_EQ(levels[5 * 160 + 1], 0x3);
        EXPECT_EQ(panel.errors().size(), 2u);
    });
}

struct Hits {
    std::vector<uint64_t> ns;
};

void on_tim5(void* context) {
    vora_hal_reg_write(&VORA_HAL_TIM5->SR, ~TIM_SR_CC1IF);
    ((Hits*)context)->ns.push_back(sim::clock_now_ns());
    if(((Hits*)context)->ns.size() == 3) vora_hal_reg_clear_bits(&VORA_HAL_TIM5->DIER, TIM_DIER_CC1IE);
}

TEST(TimerAndDmaModels, ScheduleOnlyWhatAnInterruptWaitsFor) {
    on_board([] {
        host::LedMatrixModel::instance(); // attaches the timers, SPI2 and the OCTOSPI
        Hits hits;
        vora_hal_bus_enable(VoraHalBusTIM5);
        VoraHalTimRegs* tim = VORA_HAL_TIM5;
        vora_hal_reg_write(&tim->PSC, 15);
        vora_hal_reg_write(&tim->ARR, 179);
        vora_hal_reg_write(&tim->CCR1, 170);
        vora_hal_reg_write(&tim->CR2, TIM_CR2_MMS_UPDATE);
        vora_hal_interrupt_set_isr_ex(VoraHalInterruptIdTIM5, VoraHalInterruptPriorityKamiSama, on_tim5, &hits);
        // A circular list on the timer's trigger output, its interrupt off.
        uint32_t channel = 0;
        ASSERT_TRUE(vora_hal_dma_allocate_gpdma_channel(&channel));
        VoraHalGpdmaChannelRegs* ch = VORA_HAL_GPDMA1_CHANNEL(channel);
        alignas(4) static uint32_t node[3];
        static uint8_t table[24];
        static volatile uint32_t sink;
        const uint32_t link = GPDMA_CLLR_UB1 | GPDMA_CLLR_USA | GPDMA_CLLR_ULL | (vora_hal_bus_address(node) & GPDMA_CLLR_LA_Msk);
        node[0] = 24;
        node[1] = vora_hal_bus_address(table);
        node[2] = link;
        vora_hal_reg_write(&ch->CTR1, GPDMA_CTR1_SINC);
        vora_hal_reg_write(&ch->CTR2, GPDMA_CTR2_TRIGM_BURST | (GPDMA1_TRIGGER_TIM5_TRGO << GPDMA_CTR2_TRIGSEL_Pos) | GPDMA_CTR2_TRIGPOL_RISING);
        vora_hal_reg_write(&ch->CBR1, 24);
        vora_hal_reg_write_address(&ch->CSAR, table);
        vora_hal_reg_write_address(&ch->CDAR, &sink);
        vora_hal_reg_write_address(&ch->CLBAR, node);
        vora_hal_reg_write(&ch->CLLR, link);
        vora_hal_reg_write(&ch->CCR, GPDMA_CCR_EN);
        const uint64_t start = sim::clock_now_ns();
        vora_hal_reg_set_bits(&tim->CR1, TIM_CR1_CEN);
        // Both run, and nothing is scheduled for them: the next event on the
        // clock is no timer step (18 us) or list pass (432 us) away.
        auto nothing_soon = [] {
            const uint64_t next = sim::event_next_ns();
            return next == sim::kNever || next >= sim::clock_now_ns() + 500000;
        };
        vora_delay_ms(5);
        EXPECT_TRUE(nothing_soon());
        EXPECT_TRUE(vora_hal_reg_is_set(&ch->CSR, GPDMA_CSR_TCF)) << "the flag is there when looked at";
        EXPECT_EQ(vora_hal_reg_read(&ch->CBR1) & GPDMA_CBR1_BNDT_Msk, 24 - ((sim::clock_now_ns() - start) / 18000) % 24);
        EXPECT_TRUE(vora_hal_reg_is_set(&tim->SR, TIM_SR_CC1IF));
        // The compare interrupt, once enabled, comes at count 170 of each 18 us step.
        vora_hal_reg_write(&tim->SR, ~TIM_SR_CC1IF);
        vora_hal_reg_set_bits(&tim->DIER, TIM_DIER_CC1IE);
        vora_delay_ms(1);
        ASSERT_EQ(hits.ns.size(), 3u);
        for(size_t i = 0; i < hits.ns.size(); i++) {
            EXPECT_EQ((hits.ns[i] - start) % 18000, 17000u) << i;
            if(i > 0) {
                EXPECT_EQ(hits.ns[i] - hits.ns[i - 1], 18000u);
            }
        }
        EXPECT_TRUE(nothing_soon()) << "its interrupt off again, the timer costs nothing";
        vora_hal_interrupt_set_isr_ex(VoraHalInterruptIdTIM5, VoraHalInterruptPriorityKamiSama, nullptr, nullptr);
        vora_hal_dma_free_gpdma_channel(channel);
    });
}

} // namespace
