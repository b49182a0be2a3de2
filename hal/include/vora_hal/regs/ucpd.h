#pragma once
// UCPD1: the USB Type-C / Power Delivery controller, and the power
// controller's USB Type-C / PD register.
#include "vora_hal/regs/regs.h"

// facts: struct VoraHalUcpdRegs = UCPD
// facts: struct VoraHalPwrUcpdRegs = PWR + 0x2C
// facts: prefix UCPD = UCPD
// facts: prefix PWR = PWR
// facts: instance VORA_HAL_PWR_UCPD = PWR

typedef struct {
    uint32_t CFG1;      // 0x00
    uint32_t CFG2;      // 0x04
    uint32_t CFG3;      // 0x08
    uint32_t CR;        // 0x0C
    uint32_t IMR;       // 0x10
    uint32_t SR;        // 0x14
    uint32_t ICR;       // 0x18
    uint32_t TX_ORDSET; // 0x1C
    uint32_t TX_PAYSZ;  // 0x20
    uint32_t TXDR;      // 0x24
    uint32_t RX_ORDSET; // 0x28
    uint32_t RX_PAYSZ;  // 0x2C
    uint32_t RXDR;      // 0x30
    uint32_t RX_ORDEXT1; // 0x34
    uint32_t RX_ORDEXT2; // 0x38
} VoraHalUcpdRegs;

typedef struct {
    uint32_t UCPDR; // USB Type-C / PD register at 0x2C of the power controller
} VoraHalPwrUcpdRegs;

#if defined(__arm__)
#define VORA_HAL_UCPD1 ((VoraHalUcpdRegs*)0x4000DC00UL)
#define VORA_HAL_PWR_UCPD ((VoraHalPwrUcpdRegs*)(0x46020800UL + 0x2CUL))
#else
extern VoraHalUcpdRegs vora_hal_ucpd1_block;
extern VoraHalPwrUcpdRegs vora_hal_pwr_ucpd_block;
#define VORA_HAL_UCPD1 (&vora_hal_ucpd1_block)
#define VORA_HAL_PWR_UCPD (&vora_hal_pwr_ucpd_block)
#endif

#define UCPD_CFG1_HBITCLKDIV_Pos 0U
#define UCPD_CFG1_IFRGAP_Pos 6U
#define UCPD_CFG1_TRANSWIN_Pos 11U
#define UCPD_CFG1_PSC_UCPDCLK_Pos 17U
#define UCPD_CFG1_RXORDSETEN_Pos 20U
#define UCPD_CFG1_RXORDSETEN_Msk (0x1FFU << 20)
#define UCPD_CFG1_TXDMAEN (1U << 29)
#define UCPD_CFG1_RXDMAEN (1U << 30)
#define UCPD_CFG1_UCPDEN (1U << 31)

#define UCPD_CR_TXSEND (1U << 2)
#define UCPD_CR_TXHRST (1U << 3)
#define UCPD_CR_PHYRXEN (1U << 5)
#define UCPD_CR_PHYCCSEL (1U << 6)
#define UCPD_CR_ANASUBMODE_Pos 7U
#define UCPD_CR_ANASUBMODE_Msk (3U << 7)
#define UCPD_CR_ANAMODE (1U << 9)
#define UCPD_CR_CCENABLE_Pos 10U
#define UCPD_CR_CCENABLE_Msk (3U << 10)
#define UCPD_CR_FRSRXEN (1U << 16)
#define UCPD_CR_CC1TCDIS (1U << 20)
#define UCPD_CR_CC2TCDIS (1U << 21)

// Interrupt flags in SR, their enables in IMR and clears in ICR share bits.
#define UCPD_SR_TXMSGDISC (1U << 1)
#define UCPD_SR_TXMSGSENT (1U << 2)
#define UCPD_SR_TXMSGABT (1U << 3)
#define UCPD_SR_HRSTDISC (1U << 4)
#define UCPD_SR_HRSTSENT (1U << 5)
#define UCPD_SR_TXUND (1U << 6)
#define UCPD_SR_RXORDDET (1U << 9)
#define UCPD_SR_RXHRSTDET (1U << 10)
#define UCPD_SR_RXOVR (1U << 11)
#define UCPD_SR_RXMSGEND (1U << 12)
#define UCPD_SR_RXERR (1U << 13)
#define UCPD_SR_TYPECEVT1 (1U << 14)
#define UCPD_SR_TYPECEVT2 (1U << 15)
#define UCPD_SR_TYPEC_VSTATE_CC1_Pos 16U
#define UCPD_SR_TYPEC_VSTATE_CC2_Pos 18U
#define UCPD_TYPEC_VSTATE_MASK 3U // either line's state, once shifted down

#define UCPD_RX_ORDSET_RXORDSET_Msk 7U
// The SOP ordered set: three Sync-1 and one Sync-2 K-codes.
#define UCPD_ORDSET_SOP 0x8E318U

#define PWR_UCPDR_UCPD_DBDIS (1U << 0)
