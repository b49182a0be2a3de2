#pragma once
// Interrupt dispatch of the board. Drivers never touch the vector table:
// they register a callback and its context for one of the ids below; the
// vector handlers call it, and an interrupt without a callback stops the
// system.
#include <cstdint>

typedef void (*VoraHalInterruptISR)(void* context);

typedef enum : uint8_t {
    VoraHalInterruptIdSdMmc1,
    VoraHalInterruptIdGPDMA1Channel0,
    VoraHalInterruptIdGPDMA1Channel1,
    VoraHalInterruptIdGPDMA1Channel2,
    VoraHalInterruptIdGPDMA1Channel3,
    VoraHalInterruptIdGPDMA1Channel4,
    VoraHalInterruptIdGPDMA1Channel5,
    VoraHalInterruptIdGPDMA1Channel6,
    VoraHalInterruptIdGPDMA1Channel7,
    VoraHalInterruptIdGPDMA1Channel8,
    VoraHalInterruptIdGPDMA1Channel9,
    VoraHalInterruptIdGPDMA1Channel10,
    VoraHalInterruptIdGPDMA1Channel11,
    VoraHalInterruptIdGPDMA1Channel12,
    VoraHalInterruptIdGPDMA1Channel13,
    VoraHalInterruptIdGPDMA1Channel14,
    VoraHalInterruptIdGPDMA1Channel15,
    VoraHalInterruptIdLPDMA1Channel0,
    VoraHalInterruptIdLPDMA1Channel1,
    VoraHalInterruptIdLPDMA1Channel2,
    VoraHalInterruptIdLPDMA1Channel3,
    VoraHalInterruptIdDMA2D,
    VoraHalInterruptIdGPU2D,
    VoraHalInterruptIdGPU2DError,
    VoraHalInterruptIdUsart1,
    VoraHalInterruptIdUsart2,
    VoraHalInterruptIdUsart3,
    VoraHalInterruptIdUsart6,
    VoraHalInterruptIdUart4,
    VoraHalInterruptIdUart5,
    VoraHalInterruptIdRcc,
    VoraHalInterruptIdLPUART1,
    VoraHalInterruptIdLPTIM1,
    VoraHalInterruptIdLPTIM2,
    VoraHalInterruptIdLPTIM3,
    VoraHalInterruptIdLPTIM4,
    VoraHalInterruptIdUCPD1,
    VoraHalInterruptIdUSBHS,
    VoraHalInterruptIdTIM5,
    // The sixteen pin lines of the EXTI, in line order.
    VoraHalInterruptIdExti0,
    VoraHalInterruptIdExti15 = VoraHalInterruptIdExti0 + 15,
    VoraHalInterruptIdMax,
} VoraHalInterruptId;

typedef enum : int8_t {
    VoraHalInterruptPriorityLowest = -3,
    VoraHalInterruptPriorityLower = -2,
    VoraHalInterruptPriorityLow = -1,
    VoraHalInterruptPriorityNormal = 0,
    VoraHalInterruptPriorityHigh = 1,
    VoraHalInterruptPriorityHigher = 2,
    VoraHalInterruptPriorityHighest = 3,
    VoraHalInterruptPriorityKamiSama = 6,
} VoraHalInterruptPriority;

// Exception numbers of the core's own exceptions; an external line n is
// exception 16 + n.
enum : uint32_t {
    VoraHalExceptionNmi = 2,
    VoraHalExceptionHardFault = 3,
    VoraHalExceptionMemManage = 4,
    VoraHalExceptionBusFault = 5,
    VoraHalExceptionUsageFault = 6,
    VoraHalExceptionExternalBase = 16,
};

// Empties the dispatch table (first thing of the early start-up).
void vora_hal_interrupt_init_early(void);
// Tamper, PendSV, FPU and fault handler set-up; logs "Init OK".
void vora_hal_interrupt_init(void);

void vora_hal_interrupt_set_isr(VoraHalInterruptId index, VoraHalInterruptISR isr, void* context);
void vora_hal_interrupt_set_isr_ex(
    VoraHalInterruptId index, VoraHalInterruptPriority priority, VoraHalInterruptISR isr, void* context);

// The chip's interrupt line of an id, or -1 for the ids without one.
int32_t vora_hal_interrupt_get_line(VoraHalInterruptId index);
// The pre-emption level (0 most urgent .. 15) of a priority value.
uint8_t vora_hal_interrupt_priority_level(VoraHalInterruptPriority priority);

// Called by the vector handler of an id's line: runs the registered
// callback, or stops the system when there is none.
void vora_hal_interrupt_dispatch(VoraHalInterruptId index);

// The exception whose handler is running, or -1 in thread context.
int32_t vora_hal_interrupt_get_active(void);
// The name of an exception number, or null when the table has none.
const char* vora_hal_interrupt_get_name(uint32_t exception_number);
