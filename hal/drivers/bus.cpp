// Clock gates: the table of enable bits and the checked operations.
#include "vora_hal/bus.h"

#include <array>
#include <cstddef>

#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora_hal/regs/rcc.h"

namespace {

struct Gate {
    uint8_t reg; // 0xFF: no gate on this chip
    uint8_t bit;
};

constexpr std::array<Gate, VoraHalBusMAX> kGates = {{
    {0xFF, 0}, // AHB1_GRP1
    {0, 0}, // GPDMA1
    {0, 1}, // CORDIC
    {0, 2}, // FMAC
    {0, 3}, // MDF1
    {0, 8}, // FLASH
    {0, 12}, // CRC
    {0, 16}, // TSC
    {0, 17}, // RAMCFG
    {0, 18}, // DMA2D
    {0, 24}, // GTZC1
    {0, 28}, // BKPSRAM
    {0, 30}, // DCACHE1
    {0, 31}, // SRAM1
    {1, 0}, // GPIOA
    {1, 1}, // GPIOB
    {1, 2}, // GPIOC
    {1, 3}, // GPIOD
    {1, 4}, // GPIOE
    {1, 5}, // GPIOF
    {1, 6}, // GPIOG
    {1, 7}, // GPIOH
    {1, 8}, // GPIOI
    {1, 9}, // GPIOJ
    {1, 10}, // ADC12
    {1, 12}, // DCMI_PSSI
    {1, 14}, // OTG
    {1, 15}, // OTGHSPHY
    {1, 16}, // AES
    {1, 17}, // HASH
    {1, 18}, // RNG
    {1, 19}, // PKA
    {1, 20}, // SAES
    {1, 21}, // OCTOSPIM
    {1, 23}, // OTFDEC1
    {1, 24}, // OTFDEC2
    {1, 27}, // SDMMC1
    {1, 28}, // SDMMC2
    {1, 30}, // SRAM2
    {1, 31}, // SRAM3
    {2, 0}, // FSMC
    {2, 4}, // OCTOSPI1
    {2, 8}, // OCTOSPI2
    {2, 12}, // HSPI1
    {0xFF, 0}, // SRAM6
    {2, 31}, // SRAM5
    {3, 0}, // LPGPIO1
    {3, 2}, // PWR
    {3, 5}, // ADC4
    {3, 6}, // DAC1
    {3, 9}, // LPDMA1
    {3, 10}, // ADF1
    {3, 12}, // GTZC2
    {3, 31}, // SRAM4
    {4, 0}, // TIM2
    {4, 1}, // TIM3
    {4, 2}, // TIM4
    {4, 3}, // TIM5
    {4, 4}, // TIM6
    {4, 5}, // TIM7
    {4, 11}, // WWDG
    {4, 14}, // SPI2
    {4, 17}, // USART2
    {4, 18}, // USART3
    {4, 19}, // UART4
    {4, 20}, // UART5
    {4, 21}, // I2C1
    {4, 22}, // I2C2
    {4, 24}, // CRS
    {4, 25}, // USART6
    {5, 1}, // I2C4
    {5, 5}, // LPTIM2
    {5, 6}, // I2C5
    {5, 7}, // I2C6
    {5, 9}, // FDCAN1
    {5, 23}, // UCPD1
    {6, 11}, // TIM1
    {6, 12}, // SPI1
    {6, 13}, // TIM8
    {6, 14}, // USART1
    {6, 16}, // TIM15
    {6, 17}, // TIM16
    {6, 18}, // TIM17
    {6, 21}, // SAI1
    {6, 22}, // SAI2
    {0xFF, 0}, // USB
    {7, 1}, // SYSCFG
    {7, 5}, // SPI3
    {7, 6}, // LPUART1
    {7, 7}, // I2C3
    {7, 11}, // LPTIM1
    {7, 12}, // LPTIM3
    {7, 13}, // LPTIM4
    {7, 14}, // OPAMP
    {7, 15}, // COMP
    {7, 20}, // VREF
    {0xFF, 0}, // GPU2D
    {0xFF, 0}, // LTDC
    {0xFF, 0}, // JPEG
    {7, 21}, // RTCAPB
}};

// The enable and reset registers of the clock controller, in the order of
// the table's register numbers.
constexpr size_t kEnable[] = {offsetof(VoraHalRccRegs, AHB1ENR), offsetof(VoraHalRccRegs, AHB2ENR1),
    offsetof(VoraHalRccRegs, AHB2ENR2), offsetof(VoraHalRccRegs, AHB3ENR), offsetof(VoraHalRccRegs, APB1ENR1),
    offsetof(VoraHalRccRegs, APB1ENR2), offsetof(VoraHalRccRegs, APB2ENR), offsetof(VoraHalRccRegs, APB3ENR)};
constexpr size_t kReset[] = {offsetof(VoraHalRccRegs, AHB1RSTR), offsetof(VoraHalRccRegs, AHB2RSTR1),
    offsetof(VoraHalRccRegs, AHB2RSTR2), offsetof(VoraHalRccRegs, AHB3RSTR), offsetof(VoraHalRccRegs, APB1RSTR1),
    offsetof(VoraHalRccRegs, APB1RSTR2), offsetof(VoraHalRccRegs, APB2RSTR), offsetof(VoraHalRccRegs, APB3RSTR)};

volatile uint32_t* rcc_register(const size_t (&offsets)[8], uint8_t reg) {
    vora_check(reg < 8);
    return (volatile uint32_t*)((uintptr_t)VORA_HAL_RCC + offsets[reg]);
}

} // namespace

void vora_hal_bus_port_enable(uint8_t reg, uint8_t bit, bool enabled) {
    vora_check(bit < 32);
    volatile uint32_t* enable = rcc_register(kEnable, reg);
    if(enabled) {
        vora_hal_reg_set_bits(enable, 1U << bit);
        // The clock reaches the peripheral two bus cycles later: a read back
        // of the register waits them out.
        (void)vora_hal_reg_read(enable);
    } else {
        vora_hal_reg_clear_bits(enable, 1U << bit);
    }
}

bool vora_hal_bus_port_is_enabled(uint8_t reg, uint8_t bit) {
    vora_check(bit < 32);
    return vora_hal_reg_is_set(rcc_register(kEnable, reg), 1U << bit);
}

void vora_hal_bus_port_reset(uint8_t reg, uint8_t bit) {
    vora_check(bit < 32);
    volatile uint32_t* reset = rcc_register(kReset, reg);
    vora_hal_reg_set_bits(reset, 1U << bit);
    vora_hal_reg_clear_bits(reset, 1U << bit);
}

bool vora_hal_bus_gate(VoraHalBus bus, uint8_t* reg, uint8_t* bit) {
    if(bus >= VoraHalBusMAX) vora_crash("Invalid bus");
    const Gate gate = kGates[bus];
    if(gate.reg == 0xFF) return false;
    *reg = gate.reg;
    *bit = gate.bit;
    return true;
}

void vora_hal_bus_enable(VoraHalBus bus) {
    uint8_t reg, bit;
    if(!vora_hal_bus_gate(bus, &reg, &bit)) return;
    VORA_CRITICAL_ENTER();
    vora_hal_bus_port_enable(reg, bit, true);
    VORA_CRITICAL_EXIT();
}

void vora_hal_bus_disable(VoraHalBus bus) {
    uint8_t reg, bit;
    if(!vora_hal_bus_gate(bus, &reg, &bit)) return;
    VORA_CRITICAL_ENTER();
    vora_hal_bus_port_enable(reg, bit, false);
    VORA_CRITICAL_EXIT();
}

void vora_hal_bus_reset(VoraHalBus bus) {
    uint8_t reg, bit;
    if(!vora_hal_bus_gate(bus, &reg, &bit)) return;
    VORA_CRITICAL_ENTER();
    vora_hal_bus_port_reset(reg, bit);
    VORA_CRITICAL_EXIT();
}

bool vora_hal_bus_is_enabled(VoraHalBus bus) {
    uint8_t reg, bit;
    if(!vora_hal_bus_gate(bus, &reg, &bit)) return false;
    VORA_CRITICAL_ENTER();
    const bool enabled = vora_hal_bus_port_is_enabled(reg, bit);
    VORA_CRITICAL_EXIT();
    return enabled;
}

void vora_hal_bus_init_early(void) {
    for(uint32_t bus = 0; bus < VoraHalBusMAX; bus++) vora_hal_bus_reset((VoraHalBus)bus);
}

void vora_hal_bus_deinit_early(void) {
    for(uint32_t bus = 0; bus < VoraHalBusMAX; bus++) vora_hal_bus_disable((VoraHalBus)bus);
}
