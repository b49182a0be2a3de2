// LED-driver chain of the front display over OCTOSPI1 and its DMA channel.
#include "front_display_driver.h"

#include <cstring>

#include "front_display_scan.h"
#include "front_display_tables.h"
#include "toolbox/precise_timer.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora_hal/bus.h"
#include "vora_hal/dma.h"
#include "vora_hal/gpio.h"
#include "vora_hal/interrupt.h"
#include "vora_hal/regs/gpdma.h"
#include "vora_hal/regs/octospi.h"

namespace {

// Black streams sent before the rows switch on; also the number of Vsync bytes, one before each of
// them.
constexpr uint32_t kWarmUpStreams = 10;
constexpr uint8_t kVsyncByte = 0xA8; // LE high for three cycles, no data
// Limit, in microseconds, for one register write to finish.
constexpr uint32_t kRegisterWriteTimeoutUs = 1000;
// A stream waits for at most one row pass (432 us) and then takes 2.8 ms.
constexpr uint32_t kStreamTimeoutMs = 20;
// Bytes per DMA burst on both sides; the burst-length fields take the length minus one, 63.
constexpr uint32_t kBurstBytes = 64;

// refresh_count and vsync_count are volatile because interrupt handlers raise them while
// warm_up_until polls refresh_count from the thread. spi_buf holds either a register write or a
// whole stream; register writes end before warm-up starts.
struct FrontDisplayDriver {
    uint8_t spi_buf[FRONT_DISPLAY_STREAM_SIZE];
    uint16_t gamma_lut[256];
    uint16_t index_lut[FRONT_DISPLAY_PIXELS];
    uint32_t dma_channel;
    volatile uint32_t refresh_count;
    volatile uint32_t vsync_count;
    FrontDisplayCallback load_done_callback;
    void* callback_context;
};

// Single instance; init clears it, so the counters and the warm-up start from zero on every start.
FrontDisplayDriver driver;

struct RegisterInit {
    LedDriverCommand command;
    uint16_t values[3];
};

// Written in this order by front_display_driver_send_init, each command with three values; the
// enable command comes last.
constexpr RegisterInit kRegisterInit[] = {
    {LedDriverCmdWriteCfg1, {0x1730, 0x1730, 0x1730}},
    {LedDriverCmdWriteCfg2, {0x7FFF, 0x73FF, 0x5FFF}},
    {LedDriverCmdWriteCfg3, {0x41F7, 0x41F7, 0x41F7}},
    {LedDriverCmdWriteCfg4, {0x4001, 0x4001, 0x4001}},
    {LedDriverCmdEnOp, {0, 0, 0}},
};

VoraHalGpdmaChannelRegs* stream_dma() {
    return VORA_HAL_GPDMA1_CHANNEL(driver.dma_channel);
}

void octospi_init() {
    vora_hal_bus_enable(VoraHalBusOCTOSPI1);
    vora_hal_bus_enable(VoraHalBusOCTOSPIM);
    VoraHalOctospiRegs* ospi = VORA_HAL_OCTOSPI1;
    vora_hal_reg_write(&ospi->DCR1, OCTOSPI_DCR1_MTYP_STANDARD | (0x1FU << OCTOSPI_DCR1_DEVSIZE_Pos));
    vora_hal_reg_write(&ospi->DCR2, 7); // kernel clock / 8
    vora_hal_reg_write(&ospi->DCR3, 0);
    vora_hal_reg_write(&ospi->DCR4, 0);
    vora_hal_reg_write(&ospi->TCR, 0);
    vora_hal_reg_write(&ospi->DLR, 0xFFFFFFFFU); // no defined length: the clock runs while data comes
    vora_hal_reg_write(&ospi->CCR, OCTOSPI_CCR_DMODE_TWO_LINES);
    vora_hal_reg_write(&ospi->IR, 0);
    // Indirect write, DMA requests, FIFO threshold of one byte.
    vora_hal_reg_write(&ospi->CR, OCTOSPI_CR_DMAEN | (0U << OCTOSPI_CR_FTHRES_Pos));
    vora_hal_reg_set_bits(&ospi->CR, OCTOSPI_CR_EN);
    vora_hal_reg_set_bits(&VORA_HAL_OCTOSPIM->PCR1, OCTOSPIM_PCR_CLKEN | OCTOSPIM_PCR_DQSEN);
    vora_hal_gpio_init_ex(&gpio_front_display_sdi_ospi_d0, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedVeryHigh, 10);
    vora_hal_gpio_init_ex(&gpio_front_display_le_ospi_d1, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedVeryHigh, 10);
    vora_hal_gpio_init_ex(&gpio_front_display_dclk_ospi_clk, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedVeryHigh, 10);
}

// A bus reset returns the OCTOSPI1 registers to their reset values; the pins go back to plain
// inputs.
void octospi_deinit() {
    vora_hal_bus_reset(VoraHalBusOCTOSPI1);
    vora_hal_bus_disable(VoraHalBusOCTOSPI1);
    vora_hal_bus_disable(VoraHalBusOCTOSPIM);
    vora_hal_gpio_init_simple(&gpio_front_display_sdi_ospi_d0, GpioModeInput);
    vora_hal_gpio_init_simple(&gpio_front_display_le_ospi_d1, GpioModeInput);
    vora_hal_gpio_init_simple(&gpio_front_display_dclk_ospi_clk, GpioModeInput);
}

// Counts completions of armed streams: the first ten only count, the eleventh switches the row
// outputs on, later ones report a sent frame through the callback. TCIE is cleared so each stream
// is reported once; register writes never set TCIE, so they are not counted.
void octospi_dma_tc_irq(void* context) {
    FrontDisplayDriver* d = (FrontDisplayDriver*)context;
    VoraHalGpdmaChannelRegs* ch = stream_dma();
    if(!vora_hal_reg_is_set(&ch->CCR, GPDMA_CCR_TCIE) || !vora_hal_reg_is_set(&ch->CSR, GPDMA_CSR_TCF)) return;
    vora_hal_reg_clear_bits(&ch->CCR, GPDMA_CCR_TCIE);
    vora_hal_reg_write(&ch->CFCR, GPDMA_CFCR_TCF);
    if(d->refresh_count < kWarmUpStreams) {
        d->refresh_count = d->refresh_count + 1;
    } else if(d->refresh_count == kWarmUpStreams) {
        front_display_scan_output_enable(true);
        d->refresh_count = d->refresh_count + 1;
    } else if(d->load_done_callback) {
        d->load_done_callback(d->callback_context);
    }
}

void octospi_dma_init() {
    vora_check(vora_hal_dma_allocate_gpdma_channel(&driver.dma_channel));
    VoraHalGpdmaChannelRegs* ch = stream_dma();
    // The source address steps through spi_buf while the destination stays on the data register;
    // both sides burst 64 bytes.
    vora_hal_reg_write(&ch->CTR1, GPDMA_CTR1_SINC | ((kBurstBytes - 1) << GPDMA_CTR1_SBL_Pos) | GPDMA_CTR1_SAP |
                                      ((kBurstBytes - 1) << GPDMA_CTR1_DBL_Pos) | GPDMA_CTR1_DAP);
    // Transfers are paced by OCTOSPI1's requests.
    vora_hal_reg_write(&ch->CTR2, GPDMA1_REQUEST_OCTOSPI1 | GPDMA_CTR2_DREQ | GPDMA_CTR2_BREQ);
    // No linked list: each enable moves one block and stops.
    vora_hal_reg_write(&ch->CLLR, 0);
    vora_hal_reg_write_address(&ch->CDAR, &VORA_HAL_OCTOSPI1->DR);
    vora_hal_reg_write(&ch->CCR, GPDMA_CCR_PRIO_HIGH | GPDMA_CCR_LAP);
    vora_hal_reg_set_bits(&ch->CCR, GPDMA_CCR_SUSP);
    vora_hal_reg_set_bits(&ch->CCR, GPDMA_CCR_RESET);
    vora_hal_interrupt_set_isr_ex(
        vora_hal_dma_get_gpdma_interrupt_id(driver.dma_channel), VoraHalInterruptPriorityHighest, octospi_dma_tc_irq, &driver);
}

void octospi_dma_deinit() {
    vora_hal_dma_free_gpdma_channel(driver.dma_channel);
}

// Loads source, destination and length into a suspended, reset channel without starting it;
// front_display_driver_send_buf_start starts it.
void octospi_send_buf_prepare(const uint8_t* buf, uint32_t length) {
    VoraHalGpdmaChannelRegs* ch = stream_dma();
    vora_hal_reg_set_bits(&ch->CCR, GPDMA_CCR_SUSP);
    vora_hal_reg_set_bits(&ch->CCR, GPDMA_CCR_RESET);
    vora_hal_reg_write_address(&ch->CSAR, buf);
    vora_hal_reg_write_address(&ch->CDAR, &VORA_HAL_OCTOSPI1->DR);
    vora_hal_reg_write(&ch->CBR1, length);
}

bool channel_idle(void*) {
    return vora_hal_reg_is_set(&stream_dma()->CSR, GPDMA_CSR_IDLEF);
}

// Crashes if the channel has not gone idle within 1 ms.
void octospi_wait_end() {
    if(!precise_timer_wait_for(precise_timer_create(kRegisterWriteTimeoutUs), channel_idle, nullptr)) {
        vora_crash("FrontDisplay: register write time-out");
    }
}

// Runs synchronously from the thread and is started directly instead of by the scan timer.
void led_driver_write_reg(LedDriverCommand command, const uint16_t values[3]) {
    led_driver_encode_reg(driver.spi_buf, command, values);
    octospi_send_buf_prepare(driver.spi_buf, LED_DRIVER_REG_WRITE_SIZE);
    front_display_driver_send_buf_start();
    octospi_wait_end();
    // With TCIE off no handler clears this flag, so it is cleared here.
    vora_hal_reg_write(&stream_dma()->CFCR, GPDMA_CFCR_TCF);
}

void front_display_driver_send_init() {
    for(const RegisterInit& init : kRegisterInit) led_driver_write_reg(init.command, init.values);
}

// Arms a stream of spi_buf for the next row pass.
void front_display_driver_send_buffer() {
    VoraHalGpdmaChannelRegs* ch = stream_dma();
    // Clears a stale completion flag before arming.
    vora_hal_reg_write(&ch->CFCR, GPDMA_CFCR_TCF);
    octospi_send_buf_prepare(driver.spi_buf, FRONT_DISPLAY_STREAM_SIZE);
    // With TCIE on, the completion reaches octospi_dma_tc_irq.
    vora_hal_reg_set_bits(&ch->CCR, GPDMA_CCR_TCIE);
    // Nothing starts here: the scan arms its TIM5 interrupt at the end of the current row pass,
    // and that handler starts this stream.
    front_display_scan_data_sync_enable();
}

// Sends the black stream again until `count` streams have completed,
// waiting for each one (with a limit) so a slow stream is never cut.
void warm_up_until(uint32_t count) {
    // Each pass arms one stream and waits for its completion to raise refresh_count; with count 11
    // that is ten black streams plus the one that switches the rows on.
    while(driver.refresh_count < count) {
        const uint32_t before = driver.refresh_count;
        front_display_driver_send_buffer();
        uint32_t waited = 0;
        while(driver.refresh_count == before) {
            if(waited++ == kStreamTimeoutMs) vora_crash("FrontDisplay: stream time-out");
            vora_delay_ms(1);
        }
    }
}

} // namespace

// Tables come first, with initial_brightness built into the gamma table; register writes need
// OCTOSPI1 and its DMA channel up.
void front_display_driver_init(uint8_t initial_brightness) {
    memset(&driver, 0, sizeof(driver));
    front_display_index_lut_generate(driver.index_lut);
    front_display_gamma_lut_generate(driver.gamma_lut, FRONT_DISPLAY_GAMMA, initial_brightness);
    octospi_init();
    octospi_dma_init();
    front_display_driver_send_init();
}

void front_display_driver_deinit(void) {
    octospi_dma_deinit();
    octospi_deinit();
}

void front_display_driver_start(void) {
    // spi_buf becomes a black stream, resent on every warm-up pass.
    led_driver_encode_empty_buffer(driver.spi_buf);
    // Ten black streams, each after a Vsync, then the one whose completion
    // switches the rows on.
    warm_up_until(kWarmUpStreams + 1);
}

void front_display_driver_send_frame(const uint8_t* frame_buf) {
    vora_check(frame_buf);
    // The frame is encoded with the gamma table as it is now, so a brightness change shows only
    // with the next frame.
    led_driver_encode_buffer(driver.spi_buf, frame_buf, driver.gamma_lut, driver.index_lut);
    front_display_driver_send_buffer();
}

void front_display_driver_set_brightness(uint8_t brightness) {
    // Only rebuilds the table; nothing is sent.
    front_display_gamma_lut_generate(driver.gamma_lut, FRONT_DISPLAY_GAMMA, brightness);
}

void front_display_driver_set_update_callback(FrontDisplayCallback callback, void* context) {
    driver.load_done_callback = callback;
    driver.callback_context = context;
}

// Called from the TIM5 handler just before a stream starts: for the first ten streams after init
// it writes one Vsync byte straight into the data register, after that nothing.
void front_display_driver_vsync_trig(void) {
    if(driver.vsync_count < kWarmUpStreams) {
        vora_hal_reg_write_byte(&VORA_HAL_OCTOSPI1->DR, kVsyncByte);
        driver.vsync_count = driver.vsync_count + 1;
    }
}

// Starts the prepared block; used by register writes and by the TIM5 handler.
void front_display_driver_send_buf_start(void) {
    vora_hal_reg_set_bits(&stream_dma()->CCR, GPDMA_CCR_EN);
}
