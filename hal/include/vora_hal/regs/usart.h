#pragma once
// USART: the USARTs and UARTs, every register as the reference manual lays it
// out; fields as the drivers use them.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalUsartRegs = USART
// facts: prefix USART = USART

typedef struct {
    uint32_t CR1; // 0x000
    uint32_t CR2; // 0x004
    uint32_t CR3; // 0x008
    uint32_t BRR; // 0x00C
    uint32_t GTPR; // 0x010
    uint32_t RTOR; // 0x014
    uint32_t RQR; // 0x018
    uint32_t ISR; // 0x01C
    uint32_t ICR; // 0x020
    uint32_t RDR; // 0x024
    uint32_t TDR; // 0x028
    uint32_t PRESC; // 0x02C
    uint32_t AUTOCR; // 0x030
} VoraHalUsartRegs;
static_assert(sizeof(VoraHalUsartRegs) == 0x34);

#if defined(__arm__)
#define VORA_HAL_USART1 ((VoraHalUsartRegs*)0x40013800UL)
#define VORA_HAL_USART2 ((VoraHalUsartRegs*)0x40004400UL)
#define VORA_HAL_USART3 ((VoraHalUsartRegs*)0x40004800UL)
#define VORA_HAL_UART4 ((VoraHalUsartRegs*)0x40004C00UL)
#define VORA_HAL_UART5 ((VoraHalUsartRegs*)0x40005000UL)
#define VORA_HAL_USART6 ((VoraHalUsartRegs*)0x40006400UL)
#else
extern VoraHalUsartRegs vora_hal_usart1_block;
extern VoraHalUsartRegs vora_hal_usart2_block;
extern VoraHalUsartRegs vora_hal_usart3_block;
extern VoraHalUsartRegs vora_hal_uart4_block;
extern VoraHalUsartRegs vora_hal_uart5_block;
extern VoraHalUsartRegs vora_hal_usart6_block;
#define VORA_HAL_USART1 (&vora_hal_usart1_block)
#define VORA_HAL_USART2 (&vora_hal_usart2_block)
#define VORA_HAL_USART3 (&vora_hal_usart3_block)
#define VORA_HAL_UART4 (&vora_hal_uart4_block)
#define VORA_HAL_UART5 (&vora_hal_uart5_block)
#define VORA_HAL_USART6 (&vora_hal_usart6_block)
#endif
