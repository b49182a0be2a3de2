#pragma once
// GPIO: the general-purpose I/O ports A to J, every register as the reference manual lays it
// out; fields as the drivers use them.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalGpioRegs = GPIO
// facts: prefix GPIO = GPIO
// facts: instance VORA_HAL_GPIO(n) = GPIO{letter} for n < 10

typedef struct {
    uint32_t MODER; // 0x000
    uint32_t OTYPER; // 0x004
    uint32_t OSPEEDR; // 0x008
    uint32_t PUPDR; // 0x00C
    uint32_t IDR; // 0x010
    uint32_t ODR; // 0x014
    uint32_t BSRR; // 0x018
    uint32_t LCKR; // 0x01C
    uint32_t AFR; // 0x020
    uint32_t RESERVED0; // 0x024
    uint32_t BRR; // 0x028
    uint32_t HSLVR; // 0x02C
    uint32_t SECCFGR; // 0x030
} VoraHalGpioRegs;
static_assert(sizeof(VoraHalGpioRegs) == 0x34);

#define VORA_HAL_GPIO_PORT_COUNT 10U
#if defined(__arm__)
#define VORA_HAL_GPIO(n) ((VoraHalGpioRegs*)(0x42020000UL + 0x400UL * (n)))
#else
extern VoraHalGpioRegs vora_hal_gpio_blocks[VORA_HAL_GPIO_PORT_COUNT];
#define VORA_HAL_GPIO(n) (&vora_hal_gpio_blocks[(n)])
#endif
