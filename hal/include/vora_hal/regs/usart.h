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

// ----- Fields -----------------------------------------------------------------------

#define USART_CR1_UE (1U << 0)
#define USART_CR1_RE (1U << 2)
#define USART_CR1_TE (1U << 3)
#define USART_CR1_RXFNEIE (1U << 5) // receive FIFO not empty
#define USART_CR1_TCIE (1U << 6)
#define USART_CR1_TXFNFIE (1U << 7) // transmit FIFO not full
#define USART_CR1_PEIE (1U << 8)
#define USART_CR1_PS (1U << 9) // odd parity
#define USART_CR1_PCE (1U << 10)
#define USART_CR1_M0 (1U << 12)
#define USART_CR1_OVER8 (1U << 15)
#define USART_CR1_M1 (1U << 28)
#define USART_CR1_FIFOEN (1U << 29)
// Word length (parity bit included): M1 M0 = 10 seven bits, 00 eight, 01 nine.
#define USART_CR1_WORD_7 USART_CR1_M1
#define USART_CR1_WORD_8 0U
#define USART_CR1_WORD_9 USART_CR1_M0

#define USART_CR2_STOP_Pos 12U
#define USART_CR2_STOP_Msk (3U << 12)
#define USART_CR2_STOP_1 (0U << 12)
#define USART_CR2_STOP_0_5 (1U << 12)
#define USART_CR2_STOP_2 (2U << 12)
#define USART_CR2_STOP_1_5 (3U << 12)
#define USART_CR2_ABREN (1U << 20)
#define USART_CR2_ABRMODE_Pos 21U
#define USART_CR2_ABRMODE_Msk (3U << 21)

#define USART_CR3_EIE (1U << 0)
#define USART_CR3_RTSE (1U << 8)
#define USART_CR3_CTSE (1U << 9)
#define USART_CR3_RXFTCFG_Pos 25U
#define USART_CR3_RXFTCFG_Msk (7U << 25)
#define USART_CR3_TXFTCFG_Pos 29U
#define USART_CR3_TXFTCFG_Msk (7U << 29)

// Requests (write-only).
#define USART_RQR_ABRRQ (1U << 0)
#define USART_RQR_SBKRQ (1U << 1)
#define USART_RQR_MMRQ (1U << 2)
#define USART_RQR_RXFRQ (1U << 3)
#define USART_RQR_TXFRQ (1U << 4)

// Status; the names are those of FIFO mode.
#define USART_ISR_PE (1U << 0)
#define USART_ISR_FE (1U << 1)
#define USART_ISR_NE (1U << 2)
#define USART_ISR_ORE (1U << 3)
#define USART_ISR_IDLE (1U << 4)
#define USART_ISR_RXFNE (1U << 5)
#define USART_ISR_TC (1U << 6)
#define USART_ISR_TXFNF (1U << 7)
#define USART_ISR_ABRE (1U << 14)
#define USART_ISR_ABRF (1U << 15)
#define USART_ISR_BUSY (1U << 16)
#define USART_ISR_TEACK (1U << 21)
#define USART_ISR_REACK (1U << 22)
#define USART_ISR_TXFE (1U << 23)
#define USART_ISR_RXFF (1U << 24)

// Write-one-to-clear of the status flags.
#define USART_ICR_PECF (1U << 0)
#define USART_ICR_FECF (1U << 1)
#define USART_ICR_NECF (1U << 2)
#define USART_ICR_ORECF (1U << 3)
#define USART_ICR_IDLECF (1U << 4)
#define USART_ICR_TCCF (1U << 6)

#define USART_PRESC_PRESCALER_Msk 0xFU
