// Row scan of the front display.
#include "front_display_scan.h"

#include <cstring>

#include "front_display_driver.h"
#include "vora/core/check.h"
#include "vora_hal/bus.h"
#include "vora_hal/dma.h"
#include "vora_hal/gpio.h"
#include "vora_hal/interrupt.h"
#include "vora_hal/nvic.h"
#include "vora_hal/regs/gpdma.h"
#include "vora_hal/regs/spi.h"
#include "vora_hal/regs/tim.h"

namespace {

// Steps in one row pass; the row DMA sends one byte of scan_order_table per step.
constexpr uint32_t kSteps = 24;
// Byte sent at every step while output is off.
constexpr uint8_t kIdleRow = 0x20;
// Bytes copied into scan_order_table when output is switched on, sent in this order each pass.
constexpr uint8_t kRunningRows[kSteps] = {
    0x11, 0x09, 0x19, 0x05, 0x15, 0x0D, 0x1D, 0x02, 0x12, 0x0A, 0x1A, 0x06,
    0x16, 0x0E, 0x1E, 0x40, 0x50, 0x48, 0x58, 0x44, 0x54, 0x4C, 0x5C, 0x01,
};
constexpr uint32_t kScanPrescaler = 15; // 10 MHz counts
// 10 MHz counts and a reload of 179 give 180 counts, 18 us a step; 24 steps make a pass of 432 us.
constexpr uint32_t kScanReload = 179; // 18 us a step
// CC1 matches 170 counts, 17 us, into a step; only its interrupt is used, to start a stream.
constexpr uint32_t kScanSyncCompare = 170;
// CC2 compare at count 176 shapes the latch pulse near the end of each step.
constexpr uint32_t kScanLatchCompare = 176;
constexpr uint32_t kGclkPrescaler = 9;
// A reload of 1 is two counts a period, so 8 MHz needs 16 MHz counts, the timer clock divided by
// 10 (prescaler 9).
constexpr uint32_t kGclkReload = 1; // 8 MHz
// 138 periods at 8 MHz take 17.25 us, inside the 18 us step.
constexpr uint32_t kGclkRepetition = 137; // 138 periods a step
constexpr uint8_t kTim5Level = 0; // above every kernel critical section

struct FrontDisplayScan {
    // Loaded at the end of each pass: the block length, the table again and
    // the link to itself.
    alignas(4) uint32_t dma_link_node[3];
    uint32_t dma_channel;
    // Read by the row DMA as it runs, so rewriting it changes the bytes from the next step on.
    uint8_t scan_order_table[kSteps];
};

FrontDisplayScan scan;

VoraHalGpdmaChannelRegs* row_dma() {
    return VORA_HAL_GPDMA1_CHANNEL(scan.dma_channel);
}

// Runs at the end of a pass only after front_display_scan_data_sync_enable armed it: disarms
// itself, clears any old CC1 match and enables the CC1 interrupt, so the stream starts at the next
// CC1 match.
void scan_dma_tc_irq(void* context) {
    (void)context;
    VoraHalGpdmaChannelRegs* ch = row_dma();
    if(!vora_hal_reg_is_set(&ch->CCR, GPDMA_CCR_TCIE) || !vora_hal_reg_is_set(&ch->CSR, GPDMA_CSR_TCF)) return;
    vora_hal_reg_write(&ch->CFCR, GPDMA_CFCR_TCF);
    vora_hal_reg_clear_bits(&ch->CCR, GPDMA_CCR_TCIE);
    vora_hal_reg_write(&VORA_HAL_TIM5->SR, ~TIM_SR_CC1IF);
    vora_hal_reg_set_bits(&VORA_HAL_TIM5->DIER, TIM_DIER_CC1IE);
}

// Fires once per arming, since it disables its own interrupt; Vsync byte first, then the stream.
void TIM5_IRQHandler(void* context) {
    (void)context;
    VoraHalTimRegs* tim = VORA_HAL_TIM5;
    if(!vora_hal_reg_is_set(&tim->DIER, TIM_DIER_CC1IE) || !vora_hal_reg_is_set(&tim->SR, TIM_SR_CC1IF)) return;
    vora_hal_reg_write(&tim->SR, ~TIM_SR_CC1IF);
    front_display_driver_vsync_trig();
    front_display_driver_send_buf_start();
    vora_hal_reg_clear_bits(&tim->DIER, TIM_DIER_CC1IE);
}

void scan_tim_init() {
    vora_hal_bus_enable(VoraHalBusTIM5);
    VoraHalTimRegs* tim = VORA_HAL_TIM5;
    vora_hal_reg_write(&tim->CR1, TIM_CR1_ARPE);
    vora_hal_reg_write(&tim->PSC, kScanPrescaler);
    vora_hal_reg_write(&tim->ARR, kScanReload);
    // The update event goes out as TRGO; it triggers both the GCLK burst on TIM8 and one row byte
    // on the row DMA, so each step starts both.
    vora_hal_reg_write(&tim->CR2, TIM_CR2_MMS_UPDATE);
    vora_hal_reg_write(&tim->CCMR1,
        (TIM_OCMODE_TOGGLE << TIM_CCMR_OC1M_Pos) | (TIM_OCMODE_PWM1 << TIM_CCMR_OC2M_Pos) | TIM_CCMR_OC2PE);
    vora_hal_reg_write(&tim->CCR1, kScanSyncCompare);
    vora_hal_reg_write(&tim->CCR2, kScanLatchCompare);
    // Channel 1 drives no pin: only its flag and interrupt are used.
    vora_hal_reg_write(&tim->CCER, TIM_CCER_CC1P | TIM_CCER_CC2E | TIM_CCER_CC2P);
    vora_hal_reg_write(&tim->BDTR, TIM_BDTR_MOE);
    // Forces an update so prescaler and reload are loaded before the counter starts.
    vora_hal_reg_write(&tim->EGR, TIM_EGR_UG);
    // Clears a stale CC1 flag before any arming.
    vora_hal_reg_write(&tim->SR, ~TIM_SR_CC1IF);
    vora_hal_gpio_init_ex(&gpio_front_display_scan_latch, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedVeryHigh, 2);
    vora_hal_interrupt_set_isr_ex(VoraHalInterruptIdTIM5, VoraHalInterruptPriorityKamiSama, TIM5_IRQHandler, nullptr);
    vora_hal_nvic_enable((uint32_t)vora_hal_interrupt_get_line(VoraHalInterruptIdTIM5), kTim5Level);
}

// One-pulse mode started by TIM5's TRGO: each step TIM8 runs 138 periods and stops until the next
// step.
void gclk_tim_init() {
    vora_hal_bus_enable(VoraHalBusTIM8);
    VoraHalTimRegs* tim = VORA_HAL_TIM8;
    vora_hal_reg_write(&tim->PSC, kGclkPrescaler);
    vora_hal_reg_write(&tim->ARR, kGclkReload);
    vora_hal_reg_write(&tim->RCR, kGclkRepetition);
    vora_hal_reg_write(&tim->CR1, TIM_CR1_OPM);
    vora_hal_reg_write(&tim->SMCR, TIM_SMCR_SMS_TRIGGER | TIM_SMCR_TS(TIM8_TRIGGER_TIM5_TRGO));
    vora_hal_reg_write(&tim->CCMR2, (TIM_OCMODE_PWM1 << TIM_CCMR_OC4M_Pos) | TIM_CCMR_OC4PE);
    // Compare 1 on a two-count period gives half duty.
    vora_hal_reg_write(&tim->CCR4, 1);
    // Output only on the complementary pin, inverted.
    vora_hal_reg_write(&tim->CCER, TIM_CCER_CC4NE | TIM_CCER_CC4NP);
    vora_hal_reg_write(&tim->BDTR, TIM_BDTR_MOE);
    vora_hal_reg_write(&tim->EGR, TIM_EGR_UG);
    vora_hal_gpio_init_ex(&gpio_front_display_gclk, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedVeryHigh, 3);
}

void spi_595_init() {
    vora_hal_bus_enable(VoraHalBusSPI2);
    VoraHalSpiRegs* spi = VORA_HAL_SPI2;
    // Baud prescaler 8 (MBR 2), eight-bit frames, transmit DMA requests.
    vora_hal_reg_write(&spi->CFG1, (2U << SPI_CFG1_MBR_Pos) | 7U | SPI_CFG1_TXDMAEN);
    // Transmit-only master with software slave select; SSI high keeps it in master mode.
    vora_hal_reg_write(&spi->CFG2, SPI_CFG2_COMM_TRANSMITTER | SPI_CFG2_MASTER | SPI_CFG2_SSM);
    vora_hal_reg_write(&spi->CR1, SPI_CR1_SSI);
    vora_hal_reg_set_bits(&spi->CR1, SPI_CR1_SPE);
    // CSTART lets each write to TXDR go out at once.
    vora_hal_reg_set_bits(&spi->CR1, SPI_CR1_CSTART);
    // The idle byte goes out before the DMA runs.
    vora_hal_reg_write_byte(&spi->TXDR, kIdleRow);
    vora_hal_gpio_init_ex(&gpio_front_display_scan_clk, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedVeryHigh, 5);
    vora_hal_gpio_init_ex(&gpio_front_display_scan_sdi, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedVeryHigh, 3);
}

// The row channel loops with no CPU: its link points at dma_link_node, which reloads block length,
// table address and the same link after each pass. Each rising TRGO edge of TIM5 lets one burst,
// one byte, go to SPI2.
void spi_dma_init() {
    vora_check(vora_hal_dma_allocate_gpdma_channel(&scan.dma_channel));
    VoraHalGpdmaChannelRegs* ch = row_dma();
    vora_hal_reg_set_bits(&ch->CCR, GPDMA_CCR_RESET);
    const uint32_t node = vora_hal_bus_address(scan.dma_link_node);
    const uint32_t link = GPDMA_CLLR_UB1 | GPDMA_CLLR_USA | GPDMA_CLLR_ULL | (node & GPDMA_CLLR_LA_Msk);
    // Node words follow the order the channel loads them: block length, source, link.
    scan.dma_link_node[0] = kSteps;
    scan.dma_link_node[1] = vora_hal_bus_address(scan.scan_order_table);
    scan.dma_link_node[2] = link;
    vora_hal_reg_write(&ch->CTR1, GPDMA_CTR1_SINC);
    vora_hal_reg_write(&ch->CTR2, GPDMA1_REQUEST_SPI2_TX | GPDMA_CTR2_DREQ | GPDMA_CTR2_TRIGM_BURST |
                                      (GPDMA1_TRIGGER_TIM5_TRGO << GPDMA_CTR2_TRIGSEL_Pos) | GPDMA_CTR2_TRIGPOL_RISING);
    vora_hal_reg_write(&ch->CBR1, kSteps);
    vora_hal_reg_write_address(&ch->CSAR, scan.scan_order_table);
    vora_hal_reg_write_address(&ch->CDAR, &VORA_HAL_SPI2->TXDR);
    vora_hal_reg_write_address(&ch->CLBAR, scan.dma_link_node);
    vora_hal_reg_write(&ch->CLLR, link);
    vora_hal_reg_write(&ch->CCR, GPDMA_CCR_PRIO_HIGH);
    vora_hal_interrupt_set_isr_ex(
        vora_hal_dma_get_gpdma_interrupt_id(scan.dma_channel), VoraHalInterruptPriorityKamiSama, scan_dma_tc_irq, nullptr);
    // Enabled now but idle until TIM5 runs and gives triggers.
    vora_hal_reg_set_bits(&ch->CCR, GPDMA_CCR_EN);
}

} // namespace

void front_display_scan_init(void) {
    // Idle bytes first, so the rows stay dark until warm-up ends.
    memset(scan.scan_order_table, kIdleRow, sizeof(scan.scan_order_table));
    scan_tim_init();
    gclk_tim_init();
    spi_595_init();
    spi_dma_init();
}

// Frees the row channel, resets and stops SPI2, TIM8 and TIM5, returns the pins to inputs and
// drops the TIM5 handler.
void front_display_scan_deinit(void) {
    vora_hal_dma_free_gpdma_channel(scan.dma_channel);
    vora_hal_bus_reset(VoraHalBusSPI2);
    vora_hal_bus_disable(VoraHalBusSPI2);
    vora_hal_bus_reset(VoraHalBusTIM8);
    vora_hal_bus_disable(VoraHalBusTIM8);
    vora_hal_bus_reset(VoraHalBusTIM5);
    vora_hal_bus_disable(VoraHalBusTIM5);
    vora_hal_gpio_init_simple(&gpio_front_display_scan_clk, GpioModeInput);
    vora_hal_gpio_init_simple(&gpio_front_display_scan_sdi, GpioModeInput);
    vora_hal_gpio_init_simple(&gpio_front_display_scan_latch, GpioModeInput);
    vora_hal_gpio_init_simple(&gpio_front_display_gclk, GpioModeInput);
    vora_hal_interrupt_set_isr_ex(VoraHalInterruptIdTIM5, VoraHalInterruptPriorityKamiSama, nullptr, nullptr);
}

void front_display_scan_start(void) {
    // Starts TIM5; GCLK bursts, row bytes and streams all follow its events.
    vora_hal_reg_set_bits(&VORA_HAL_TIM5->CR1, TIM_CR1_CEN);
}

void front_display_scan_output_enable(bool enable) {
    if(enable) {
        // The stream DMA handler passes true at the eleventh completion.
        memcpy(scan.scan_order_table, kRunningRows, sizeof(kRunningRows));
    } else {
        memset(scan.scan_order_table, kIdleRow, sizeof(scan.scan_order_table));
    }
}

// Arms the end-of-pass interrupt on the row channel after clearing an old completion flag.
void front_display_scan_data_sync_enable(void) {
    VoraHalGpdmaChannelRegs* ch = row_dma();
    vora_hal_reg_write(&ch->CFCR, GPDMA_CFCR_TCF);
    vora_hal_reg_set_bits(&ch->CCR, GPDMA_CCR_TCIE);
}
