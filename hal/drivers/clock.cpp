// The clock tree. Every frequency of the board comes from kPlan below; the
// start-up programs it into the clock controller, and the frequencies the
// drivers ask for are computed from the same table.
#include "vora_hal/clock.h"

#include "vora/core/check.h"
#include "vora_hal/bus.h"
#include "vora_hal/cortex.h"
#include "vora_hal/reg_wait.h"
#include "vora_hal/regs/flash.h"
#include "vora_hal/regs/icache.h"
#include "vora_hal/regs/pwr.h"
#include "vora_hal/regs/rcc.h"

namespace {

struct Pll {
    uint32_t m; // input divider: HSE / m is the reference
    uint32_t range; // PLLxRGE value for that reference
    uint32_t n; // VCO = reference * (n + frac / 8192)
    uint32_t frac;
    uint32_t p, q, r; // output dividers
    uint32_t outputs; // PLLxPEN/QEN/REN bits in use
};

// The board's clock plan.
//   HSE 16 MHz crystal, LSE 32.768 kHz crystal (RTC).
//   PLL1: 16 MHz / 1 * 20 = 320 MHz VCO; R / 2 = 160 MHz system clock,
//         P / 2 = 160 MHz SDMMC kernel clock.
//   PLL3: 16 MHz / 4 * 98.30396 = 393.216 MHz VCO; P / 8 = 49.152 MHz for
//         SAI1 (1024 x 48 kHz, within 0.5 ppm).
//   AHB, APB1, APB2, APB3 undivided: 160 MHz.
//   Voltage range 1 (up to 160 MHz) with the EPOD booster (above 55 MHz),
//   4 flash wait states (range 1, 128 to 160 MHz).
//   Kernel clocks: USART1..3, UART4/5, USART6, I2C1, SPI1, SPI2 from their
//   bus clock (160 MHz), OCTOSPI1 from the system clock, SDMMC from PLL1 P,
//   SAI1 from PLL3 P.
constexpr struct {
    uint32_t hse_hz;
    uint32_t lse_hz;
    Pll pll1;
    Pll pll3;
    uint32_t vos;
    uint32_t flash_latency;
    uint32_t ccipr1; // kernel clock selections (0 in a field: the bus clock)
    uint32_t ccipr2;
} kPlan = {
    .hse_hz = 16000000,
    .lse_hz = 32768,
    .pll1 = {1, RCC_PLL1CFGR_PLL1RGE_8_16MHZ, 20, 0, 2, 2, 2, RCC_PLL1CFGR_PLL1PEN | RCC_PLL1CFGR_PLL1REN},
    .pll3 = {4, RCC_PLL1CFGR_PLL1RGE_4_8MHZ, 98, 2490, 8, 2, 2, RCC_PLL1CFGR_PLL1PEN},
    .vos = PWR_VOSR_VOS_RANGE1,
    .flash_latency = 4,
    .ccipr1 = (0U << RCC_CCIPR1_USART1SEL_Pos) | (0U << RCC_CCIPR1_USART2SEL_Pos) |
              (0U << RCC_CCIPR1_USART3SEL_Pos) | (0U << RCC_CCIPR1_UART4SEL_Pos) |
              (0U << RCC_CCIPR1_UART5SEL_Pos) | (0U << RCC_CCIPR1_I2C1SEL_Pos) | (0U << RCC_CCIPR1_SPI2SEL_Pos) |
              (0U << RCC_CCIPR1_SPI1SEL_Pos),
    .ccipr2 = (1U << RCC_CCIPR2_SAI1SEL_Pos) | RCC_CCIPR2_SDMMCSEL | (0U << RCC_CCIPR2_USART6SEL_Pos) |
              (0U << RCC_CCIPR2_OCTOSPISEL_Pos),
};
constexpr uint32_t kCcipr1Mask = RCC_CCIPR1_USART1SEL_Msk | RCC_CCIPR1_USART2SEL_Msk | RCC_CCIPR1_USART3SEL_Msk |
                                 RCC_CCIPR1_UART4SEL_Msk | RCC_CCIPR1_UART5SEL_Msk | RCC_CCIPR1_I2C1SEL_Msk |
                                 RCC_CCIPR1_SPI2SEL_Msk | RCC_CCIPR1_SPI1SEL_Msk;
constexpr uint32_t kCcipr2Mask =
    RCC_CCIPR2_SAI1SEL_Msk | RCC_CCIPR2_SDMMCSEL | RCC_CCIPR2_USART6SEL_Msk | RCC_CCIPR2_OCTOSPISEL_Msk;

constexpr uint64_t vco_hz(const Pll& pll) {
    return (uint64_t)kPlan.hse_hz * (pll.n * 8192ULL + pll.frac) / (pll.m * 8192ULL);
}

constexpr uint32_t kSysclkHz = (uint32_t)(vco_hz(kPlan.pll1) / kPlan.pll1.r);
constexpr uint32_t kSdmmcHz = (uint32_t)(vco_hz(kPlan.pll1) / kPlan.pll1.p);
constexpr uint32_t kSai1Hz = (uint32_t)(vco_hz(kPlan.pll3) / kPlan.pll3.p);
static_assert(kSysclkHz == 160000000);
static_assert(kSdmmcHz == 160000000);
constexpr uint32_t kSai1TargetHz = 1024 * 48000;
static_assert(kSai1Hz <= kSai1TargetHz && kSai1TargetHz - kSai1Hz < kSai1TargetHz / 1000000); // within 1 ppm
static_assert(vco_hz(kPlan.pll1) >= 128000000 && vco_hz(kPlan.pll1) <= 544000000);
static_assert(vco_hz(kPlan.pll3) >= 128000000 && vco_hz(kPlan.pll3) <= 544000000);
static_assert(kPlan.hse_hz / kPlan.pll1.m >= 8000000 && kPlan.hse_hz / kPlan.pll1.m <= 16000000);
static_assert(kPlan.hse_hz / kPlan.pll3.m >= 4000000 && kPlan.hse_hz / kPlan.pll3.m <= 8000000);
static_assert(kSysclkHz <= (kPlan.flash_latency + 1) * 32000000U);

constexpr uint32_t kWaitUs = 10000;

// A step of the clock start-up that does not take effect within kWaitUs
// stops the system.
void wait_for(const volatile uint32_t* reg, uint32_t mask, uint32_t value, const char* what) {
    if(!vora_hal_reg_wait(reg, mask, value, kWaitUs)) vora_crash(what);
}

uint32_t pll_cfgr(const Pll& pll) {
    return RCC_PLL1CFGR_PLL1SRC_HSE | pll.range | ((pll.m - 1) << RCC_PLL1CFGR_PLL1M_Pos) |
           (pll.frac ? RCC_PLL1CFGR_PLL1FRACEN : 0) | pll.outputs;
}

uint32_t pll_divr(const Pll& pll) {
    return ((pll.n - 1) << RCC_PLL1DIVR_PLL1N_Pos) | ((pll.p - 1) << RCC_PLL1DIVR_PLL1P_Pos) |
           ((pll.q - 1) << RCC_PLL1DIVR_PLL1Q_Pos) | ((pll.r - 1) << RCC_PLL1DIVR_PLL1R_Pos);
}

void cache_init() {
    vora_hal_reg_set_bits(&VORA_HAL_FLASH->ACR, FLASH_ACR_PRFTEN);
    VoraHalIcacheRegs* icache = VORA_HAL_ICACHE;
    vora_hal_reg_clear_bits(&icache->CR, ICACHE_CR_WAYSEL);
    vora_hal_reg_set_bits(&icache->CR, ICACHE_CR_EN);
}

} // namespace

void vora_hal_clock_init_early(void) {
    cache_init();
    VoraHalRccRegs* rcc = VORA_HAL_RCC;
    VoraHalPwrRegs* pwr = VORA_HAL_PWR;

    // The regulator first: range 1, then the crystal.
    vora_hal_reg_set_bits(&rcc->AHB3ENR, RCC_AHB3ENR_PWREN);
    wait_for(&rcc->AHB3ENR, RCC_AHB3ENR_PWREN, RCC_AHB3ENR_PWREN, "PWR clock not enabled");
    vora_hal_reg_modify(&pwr->VOSR, PWR_VOSR_VOS_Msk, kPlan.vos);
    wait_for(&pwr->VOSR, PWR_VOSR_VOSRDY, PWR_VOSR_VOSRDY, "Voltage range not ready");
    vora_hal_reg_set_bits(&rcc->CR, RCC_CR_HSEON);
    wait_for(&rcc->CR, RCC_CR_HSERDY, RCC_CR_HSERDY, "HSE not ready");
    vora_hal_reg_set_bits(&rcc->CR, RCC_CR_CSSON); // a failing crystal raises the NMI

    // PLL1 from HSE; the booster takes its clock from the same source.
    vora_hal_reg_write(&rcc->PLL1CFGR, pll_cfgr(kPlan.pll1));
    vora_hal_reg_write(&rcc->PLL1DIVR, pll_divr(kPlan.pll1));
    vora_hal_reg_set_bits(&pwr->VOSR, PWR_VOSR_BOOSTEN);
    wait_for(&pwr->VOSR, PWR_VOSR_BOOSTRDY, PWR_VOSR_BOOSTRDY, "Booster not ready");
    vora_hal_reg_set_bits(&rcc->CR, RCC_CR_PLL1ON);
    wait_for(&rcc->CR, RCC_CR_PLL1RDY, RCC_CR_PLL1RDY, "PLL1 not ready");

    // Wait states before the faster clock, the bus dividers at 1, then the switch.
    vora_hal_reg_modify(&VORA_HAL_FLASH->ACR, FLASH_ACR_LATENCY_Msk, kPlan.flash_latency << FLASH_ACR_LATENCY_Pos);
    wait_for(&VORA_HAL_FLASH->ACR, FLASH_ACR_LATENCY_Msk, kPlan.flash_latency << FLASH_ACR_LATENCY_Pos,
        "Flash latency not set");
    vora_hal_reg_modify(&rcc->CFGR2, RCC_CFGR2_HPRE_Msk | RCC_CFGR2_PPRE1_Msk | RCC_CFGR2_PPRE2_Msk, 0);
    vora_hal_reg_modify(&rcc->CFGR3, RCC_CFGR3_PPRE3_Msk, 0);
    vora_hal_reg_modify(&rcc->CFGR1, RCC_CFGR1_SW_Msk, RCC_CFGR1_SW_PLL1);
    wait_for(&rcc->CFGR1, RCC_CFGR1_SWS_Msk, RCC_CFGR1_SW_PLL1 << RCC_CFGR1_SWS_Pos, "System clock not switched");

    // PLL3 for the audio interface.
    vora_hal_reg_write(&rcc->PLL3CFGR, pll_cfgr(kPlan.pll3));
    vora_hal_reg_write(&rcc->PLL3DIVR, pll_divr(kPlan.pll3));
    vora_hal_reg_write(&rcc->PLL3FRACR, kPlan.pll3.frac << RCC_PLL1FRACR_PLL1FRACN_Pos);
    vora_hal_reg_set_bits(&rcc->CR, RCC_CR_PLL3ON);
    wait_for(&rcc->CR, RCC_CR_PLL3RDY, RCC_CR_PLL3RDY, "PLL3 not ready");

    vora_hal_reg_modify(&rcc->CCIPR1, kCcipr1Mask, kPlan.ccipr1);
    vora_hal_reg_modify(&rcc->CCIPR2, kCcipr2Mask, kPlan.ccipr2);
}

void vora_hal_clock_deinit_early(void) {
    VoraHalRccRegs* rcc = VORA_HAL_RCC;
    vora_hal_reg_set_bits(&rcc->CR, RCC_CR_MSISON);
    wait_for(&rcc->CR, RCC_CR_MSISRDY, RCC_CR_MSISRDY, "MSIS not ready");
    vora_hal_reg_modify(&rcc->CFGR1, RCC_CFGR1_SW_Msk, RCC_CFGR1_SW_MSIS);
    wait_for(&rcc->CFGR1, RCC_CFGR1_SWS_Msk, RCC_CFGR1_SW_MSIS << RCC_CFGR1_SWS_Pos, "System clock not switched");
    vora_hal_reg_clear_bits(&rcc->CR, RCC_CR_PLL1ON | RCC_CR_PLL3ON);
    wait_for(&rcc->CR, RCC_CR_PLL1RDY | RCC_CR_PLL3RDY, 0, "PLL not stopped");
    vora_hal_reg_clear_bits(&rcc->CR, RCC_CR_HSEON);
    vora_hal_reg_modify(&VORA_HAL_FLASH->ACR, FLASH_ACR_LATENCY_Msk, 0);
    vora_hal_reg_clear_bits(&VORA_HAL_PWR->VOSR, PWR_VOSR_BOOSTEN);
}

uint32_t vora_hal_cpu_get_cycles_per_us(void) {
    return kSysclkHz / 1000000;
}

uint32_t vora_hal_clock_get_freq(VoraHalClockHW hw) {
    switch(hw) {
    case VoraHalClockHwSdMmc12: return kSdmmcHz;
    case VoraHalClockHwSAI1: return kSai1Hz;
    }
    vora_crash("Unknown hardware");
}

void vora_hal_clock_select_sdmmc_kernel_source(void) {
    vora_hal_reg_set_bits(&VORA_HAL_RCC->CCIPR2, RCC_CCIPR2_SDMMCSEL);
}
