#pragma once
// Processor fault handlers. Each decodes the configurable fault status
// register (and the fault address when it is valid) into readable lines on
// the log output, then enters the crash routine.
#include <cstdint>

// Bits of the configurable fault status register.
enum : uint32_t {
    VoraHalFaultIaccViol = 1u << 0,
    VoraHalFaultDaccViol = 1u << 1,
    VoraHalFaultMUnstkErr = 1u << 3,
    VoraHalFaultMStkErr = 1u << 4,
    VoraHalFaultMLspErr = 1u << 5,
    VoraHalFaultMmarValid = 1u << 7,
    VoraHalFaultIBusErr = 1u << 8,
    VoraHalFaultPreciseErr = 1u << 9,
    VoraHalFaultImpreciseErr = 1u << 10,
    VoraHalFaultUnstkErr = 1u << 11,
    VoraHalFaultStkErr = 1u << 12,
    VoraHalFaultLspErr = 1u << 13,
    VoraHalFaultBfarValid = 1u << 15,
    VoraHalFaultUndefInstr = 1u << 16,
    VoraHalFaultInvState = 1u << 17,
    VoraHalFaultInvPc = 1u << 18,
    VoraHalFaultNoCp = 1u << 19,
    VoraHalFaultStkOf = 1u << 20,
    VoraHalFaultUnaligned = 1u << 24,
    VoraHalFaultDivByZero = 1u << 25,
};

// The handlers' decoding, fed with the register values.
[[noreturn]] void vora_hal_fault_memmanage(uint32_t cfsr, uint32_t mmfar);
[[noreturn]] void vora_hal_fault_busfault(uint32_t cfsr, uint32_t bfar);
[[noreturn]] void vora_hal_fault_usagefault(uint32_t cfsr);
[[noreturn]] void vora_hal_fault_hardfault(void);
[[noreturn]] void vora_hal_fault_fpu(void);
