#pragma once
// Registers of the Cortex-M33 core itself (system control block, interrupt
// controller, SysTick, debug blocks) and the few chip registers the core
// drivers touch. Addresses from the Armv8-M architecture and the STM32U5
// memory map.
#include <cstdint>

namespace chip {

inline volatile uint32_t& reg32(uintptr_t address) {
    return *reinterpret_cast<volatile uint32_t*>(address);
}
inline volatile uint8_t& reg8(uintptr_t address) {
    return *reinterpret_cast<volatile uint8_t*>(address);
}

// System control block.
constexpr uintptr_t kScbIcsr = 0xE000ED04u;
constexpr uintptr_t kScbVtor = 0xE000ED08u;
constexpr uintptr_t kScbAircr = 0xE000ED0Cu;
constexpr uintptr_t kScbShpr3 = 0xE000ED20u;
constexpr uintptr_t kScbShcsr = 0xE000ED24u;
constexpr uintptr_t kScbCfsr = 0xE000ED28u;
constexpr uintptr_t kScbMmfar = 0xE000ED34u;
constexpr uintptr_t kScbBfar = 0xE000ED38u;
constexpr uintptr_t kScbCpacr = 0xE000ED88u;
constexpr uint32_t kIcsrPendSvClear = 1u << 27;
constexpr uint32_t kIcsrPendStClear = 1u << 25;
constexpr uint32_t kAircrVectKey = 0x05FAu << 16;
constexpr uint32_t kAircrSysResetReq = 1u << 2;
constexpr uint32_t kShcsrFaultsEnable = 0x7u << 16; // MemManage, BusFault, UsageFault
constexpr uint32_t kCpacrFpuFull = 0xFu << 20;      // CP10 and CP11

// Debug: halting control and status, exception and monitor control, the
// cycle counter.
constexpr uintptr_t kDhcsr = 0xE000EDF0u;
constexpr uintptr_t kDemcr = 0xE000EDFCu;
constexpr uint32_t kDhcsrDebugEnabled = 1u << 0; // C_DEBUGEN
constexpr uint32_t kDemcrTraceEnable = 1u << 24; // TRCENA
constexpr uintptr_t kDwtCtrl = 0xE0001000u;
constexpr uintptr_t kDwtCyccnt = 0xE0001004u;
constexpr uint32_t kDwtCycCntEnable = 1u << 0;

// SysTick control and status.
constexpr uintptr_t kSysTickCsr = 0xE000E010u;

// Nested vectored interrupt controller: 4 priority bits in the upper nibble.
constexpr uintptr_t kNvicIser = 0xE000E100u;
constexpr uintptr_t kNvicIcer = 0xE000E180u;
constexpr uintptr_t kNvicIcpr = 0xE000E280u;
constexpr uintptr_t kNvicIpr = 0xE000E400u;
constexpr uint32_t kPriorityShift = 4;

// The chip's debug support: debug access kept in Stop and Standby modes.
constexpr uintptr_t kDbgmcuCr = 0xE0044004u;
constexpr uint32_t kDbgmcuStopStandby = (1u << 1) | (1u << 2);

// System configuration: the FPU's exception interrupt enables (six bits).
constexpr uintptr_t kSyscfgFpuimr = 0x46000408u;
constexpr uint32_t kFpuimrAll = 0x3Fu;

// External lines the core drivers own themselves.
constexpr uint32_t kLineTamp = 4;
constexpr uint32_t kLineFpu = 95;
// External lines of this chip (the last one is HSPI1, 131).
constexpr uint32_t kLineCount = 132;

} // namespace chip
