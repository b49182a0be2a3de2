#pragma once
// GPIO: the general-purpose I/O ports A to J, every register as the reference manual lays it
// out; fields as the drivers use them.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalGpioRegs = GPIO
// facts: prefix GPIO = GPIO
// facts: instance VORA_HAL_GPIO(n) = GPIO{letter} for n < 10
// facts: alias GPIO AFRL = AFR
// facts: alias GPIO AFRH = AFR + 0x4

typedef struct {
    uint32_t MODER; // 0x000
    uint32_t OTYPER; // 0x004
    uint32_t OSPEEDR; // 0x008
    uint32_t PUPDR; // 0x00C
    uint32_t IDR; // 0x010
    uint32_t ODR; // 0x014
    uint32_t BSRR; // 0x018
    uint32_t LCKR; // 0x01C
    uint32_t AFRL; // 0x020
    uint32_t AFRH; // 0x024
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

// ----- Fields -----------------------------------------------------------------------
// Two-bit fields per pin in MODER, OSPEEDR and PUPDR, four-bit fields in
// AFRL (pins 0 to 7) and AFRH (8 to 15); one bit per pin elsewhere.

#define GPIO_MODER_INPUT 0U
#define GPIO_MODER_OUTPUT 1U
#define GPIO_MODER_ALTERNATE 2U
#define GPIO_MODER_ANALOG 3U
#define GPIO_MODER_MODE0_Msk (3U << 0)

#define GPIO_PUPDR_NONE 0U
#define GPIO_PUPDR_UP 1U
#define GPIO_PUPDR_DOWN 2U

#define GPIO_AFRL_AFSEL0_Msk (0xFU << 0)
#define GPIO_BSRR_BR0 (1U << 16)
