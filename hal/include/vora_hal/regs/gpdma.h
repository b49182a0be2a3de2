#pragma once
// GPDMA1 channels: the registers of one channel, as the reference manual
// lays them out from the channel's link base (0x50 + 0x80 x channel).
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalGpdmaChannelRegs = DMA_Channel
// facts: prefix GPDMA = DMA_Channel
// facts: alias DMA_Channel CTR1.SBL = SBL_1
// facts: alias DMA_Channel CTR1.DBL = DBL_1
// facts: instance VORA_HAL_GPDMA1_CHANNEL(n) = GPDMA1_Channel{n} for n < 16

typedef struct {
    uint32_t CLBAR;          // 0x00
    uint32_t RESERVED0[2];   // 0x04
    uint32_t CFCR;           // 0x0C
    uint32_t CSR;            // 0x10
    uint32_t CCR;            // 0x14
    uint32_t RESERVED1[10];  // 0x18
    uint32_t CTR1;           // 0x40
    uint32_t CTR2;           // 0x44
    uint32_t CBR1;           // 0x48
    uint32_t CSAR;           // 0x4C
    uint32_t CDAR;           // 0x50
    uint32_t RESERVED2[10];  // 0x54
    uint32_t CLLR;           // 0x7C
} VoraHalGpdmaChannelRegs;

#define VORA_HAL_GPDMA1_CHANNEL_COUNT 16U

#if defined(__arm__)
#define VORA_HAL_GPDMA1_CHANNEL(n) ((VoraHalGpdmaChannelRegs*)(0x40020050UL + 0x80UL * (n)))
#else
extern VoraHalGpdmaChannelRegs vora_hal_gpdma1_channel_blocks[VORA_HAL_GPDMA1_CHANNEL_COUNT];
#define VORA_HAL_GPDMA1_CHANNEL(n) (&vora_hal_gpdma1_channel_blocks[(n)])
#endif

#define GPDMA_CLBAR_LBA_Msk 0xFFFF0000U

#define GPDMA_CCR_EN (1U << 0)
#define GPDMA_CCR_RESET (1U << 1)
#define GPDMA_CCR_SUSP (1U << 2)
#define GPDMA_CCR_TCIE (1U << 8)
#define GPDMA_CCR_LAP (1U << 17) // linked-list accesses through port 1
#define GPDMA_CCR_PRIO_Pos 22U
#define GPDMA_CCR_PRIO_HIGH (3U << 22)

#define GPDMA_CSR_IDLEF (1U << 0)
#define GPDMA_CSR_TCF (1U << 8)
#define GPDMA_CSR_SUSPF (1U << 13)

#define GPDMA_CFCR_TCF (1U << 8)
#define GPDMA_CFCR_ALL 0x7F00U

#define GPDMA_CTR1_SINC (1U << 3)
#define GPDMA_CTR1_SBL_Pos 4U // source burst length - 1
#define GPDMA_CTR1_SAP (1U << 14) // source through port 1
#define GPDMA_CTR1_DINC (1U << 19)
#define GPDMA_CTR1_DBL_Pos 20U // destination burst length - 1
#define GPDMA_CTR1_DAP (1U << 30) // destination through port 1

#define GPDMA_CTR2_REQSEL_Msk 0x7FU
#define GPDMA_CTR2_DREQ (1U << 10)
#define GPDMA_CTR2_BREQ (1U << 11) // a request moves a whole block
#define GPDMA_CTR2_TRIGM_Pos 14U
#define GPDMA_CTR2_TRIGM_Msk (3U << 14)
#define GPDMA_CTR2_TRIGM_BURST (2U << 14) // one burst per trigger
#define GPDMA_CTR2_TRIGSEL_Pos 16U
#define GPDMA_CTR2_TRIGSEL_Msk (0x3FU << 16)
#define GPDMA_CTR2_TRIGPOL_Msk (3U << 24)
#define GPDMA_CTR2_TRIGPOL_RISING (1U << 24)
#define GPDMA_CTR2_TCEM_Msk (3U << 30) // 0: transfer complete at the end of each block

#define GPDMA_CBR1_BNDT_Msk 0xFFFFU

// Linked-list register: which registers the next node loads, and its
// offset in the list's 64 KiB window. A node holds the selected registers'
// words in the order CTR1, CTR2, CBR1, CSAR, CDAR, CLLR.
#define GPDMA_CLLR_UT1 (1U << 31)
#define GPDMA_CLLR_UT2 (1U << 30)
#define GPDMA_CLLR_UB1 (1U << 29)
#define GPDMA_CLLR_USA (1U << 28)
#define GPDMA_CLLR_UDA (1U << 27)
#define GPDMA_CLLR_ULL (1U << 16)
#define GPDMA_CLLR_LA_Msk 0xFFFCU

// Request lines of GPDMA1.
#define GPDMA1_REQUEST_SPI2_TX 9U
#define GPDMA1_REQUEST_OCTOSPI1 40U
#define GPDMA1_REQUEST_UCPD1_TX 90U
#define GPDMA1_REQUEST_UCPD1_RX 91U

// Trigger inputs of GPDMA1.
#define GPDMA1_TRIGGER_TIM5_TRGO 46U

static_assert(sizeof(VoraHalGpdmaChannelRegs) == 0x80);
