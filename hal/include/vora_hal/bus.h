#pragma once
// Peripheral clock gates of the reset and clock controller. Identifiers
// without a gate on this chip are ignored by enable, disable and reset.
#include <cstdint>

typedef enum : uint8_t {
    VoraHalBusAHB1_GRP1, // 0
    VoraHalBusGPDMA1, // 1
    VoraHalBusCORDIC, // 2
    VoraHalBusFMAC, // 3
    VoraHalBusMDF1, // 4
    VoraHalBusFLASH, // 5
    VoraHalBusCRC, // 6
    VoraHalBusTSC, // 7
    VoraHalBusRAMCFG, // 8
    VoraHalBusDMA2D, // 9
    VoraHalBusGTZC1, // 10
    VoraHalBusBKPSRAM, // 11
    VoraHalBusDCACHE1, // 12
    VoraHalBusSRAM1, // 13
    VoraHalBusGPIOA, // 14
    VoraHalBusGPIOB, // 15
    VoraHalBusGPIOC, // 16
    VoraHalBusGPIOD, // 17
    VoraHalBusGPIOE, // 18
    VoraHalBusGPIOF, // 19
    VoraHalBusGPIOG, // 20
    VoraHalBusGPIOH, // 21
    VoraHalBusGPIOI, // 22
    VoraHalBusGPIOJ, // 23
    VoraHalBusADC12, // 24
    VoraHalBusDCMI_PSSI, // 25
    VoraHalBusOTG, // 26
    VoraHalBusOTGHSPHY, // 27
    VoraHalBusAES, // 28
    VoraHalBusHASH, // 29
    VoraHalBusRNG, // 30
    VoraHalBusPKA, // 31
    VoraHalBusSAES, // 32
    VoraHalBusOCTOSPIM, // 33
    VoraHalBusOTFDEC1, // 34
    VoraHalBusOTFDEC2, // 35
    VoraHalBusSDMMC1, // 36
    VoraHalBusSDMMC2, // 37
    VoraHalBusSRAM2, // 38
    VoraHalBusSRAM3, // 39
    VoraHalBusFSMC, // 40
    VoraHalBusOCTOSPI1, // 41
    VoraHalBusOCTOSPI2, // 42
    VoraHalBusHSPI1, // 43
    VoraHalBusSRAM6, // 44
    VoraHalBusSRAM5, // 45
    VoraHalBusLPGPIO1, // 46
    VoraHalBusPWR, // 47
    VoraHalBusADC4, // 48
    VoraHalBusDAC1, // 49
    VoraHalBusLPDMA1, // 50
    VoraHalBusADF1, // 51
    VoraHalBusGTZC2, // 52
    VoraHalBusSRAM4, // 53
    VoraHalBusTIM2, // 54
    VoraHalBusTIM3, // 55
    VoraHalBusTIM4, // 56
    VoraHalBusTIM5, // 57
    VoraHalBusTIM6, // 58
    VoraHalBusTIM7, // 59
    VoraHalBusWWDG, // 60
    VoraHalBusSPI2, // 61
    VoraHalBusUSART2, // 62
    VoraHalBusUSART3, // 63
    VoraHalBusUART4, // 64
    VoraHalBusUART5, // 65
    VoraHalBusI2C1, // 66
    VoraHalBusI2C2, // 67
    VoraHalBusCRS, // 68
    VoraHalBusUSART6, // 69
    VoraHalBusI2C4, // 70
    VoraHalBusLPTIM2, // 71
    VoraHalBusI2C5, // 72
    VoraHalBusI2C6, // 73
    VoraHalBusFDCAN1, // 74
    VoraHalBusUCPD1, // 75
    VoraHalBusTIM1, // 76
    VoraHalBusSPI1, // 77
    VoraHalBusTIM8, // 78
    VoraHalBusUSART1, // 79
    VoraHalBusTIM15, // 80
    VoraHalBusTIM16, // 81
    VoraHalBusTIM17, // 82
    VoraHalBusSAI1, // 83
    VoraHalBusSAI2, // 84
    VoraHalBusUSB, // 85
    VoraHalBusSYSCFG, // 86
    VoraHalBusSPI3, // 87
    VoraHalBusLPUART1, // 88
    VoraHalBusI2C3, // 89
    VoraHalBusLPTIM1, // 90
    VoraHalBusLPTIM3, // 91
    VoraHalBusLPTIM4, // 92
    VoraHalBusOPAMP, // 93
    VoraHalBusCOMP, // 94
    VoraHalBusVREF, // 95
    VoraHalBusGPU2D, // 96
    VoraHalBusLTDC, // 97
    VoraHalBusJPEG, // 98
    VoraHalBusRTCAPB, // 99
    VoraHalBusMAX,
} VoraHalBus;

typedef enum {
    VoraHalClockHwSdMmc12,
    VoraHalClockHwSAI1,
} VoraHalClockHW;

void vora_hal_bus_enable(VoraHalBus bus);
void vora_hal_bus_disable(VoraHalBus bus);
void vora_hal_bus_reset(VoraHalBus bus);
bool vora_hal_bus_is_enabled(VoraHalBus bus);
// Early init: reset then release every peripheral; deinit disables them all.
void vora_hal_bus_init_early(void);
void vora_hal_bus_deinit_early(void);

// Kernel clock of the SD/MMC or SAI peripheral in Hz; anything else stops
// the system with "Unknown hardware".
uint32_t vora_hal_clock_get_freq(VoraHalClockHW hw);
// Selects the clock that feeds the SDMMC kernel clock (the PLL output the
// clock layer reports for VoraHalClockHwSdMmc12).
void vora_hal_clock_select_sdmmc_kernel_source(void);

// The gate behind an identifier: enable register (0 AHB1, 1 AHB2 group 1,
// 2 AHB2 group 2, 3 AHB3, 4 APB1 group 1, 5 APB1 group 2, 6 APB2, 7 APB3)
// and bit; false when the chip has none.
bool vora_hal_bus_gate(VoraHalBus bus, uint8_t* reg, uint8_t* bit);

// The clock controller's enable and reset bits behind a gate (the
// register numbers above); called inside a critical section.
void vora_hal_bus_port_enable(uint8_t reg, uint8_t bit, bool enabled);
bool vora_hal_bus_port_is_enabled(uint8_t reg, uint8_t bit);
void vora_hal_bus_port_reset(uint8_t reg, uint8_t bit);
