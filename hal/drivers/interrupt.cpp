// Interrupt dispatch by id, the interrupt name table and the processor fault
// decoding.
#include "vora_hal/interrupt.h"

#include <array>

#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"
#include "vora_hal/nvic.h"

namespace {

constexpr const char* kTag = "VoraHalInterrupt";

// The handler of one interrupt id and the pointer handed back to it on each dispatch; a null isr
// marks the id as free.
struct Slot {
    VoraHalInterruptISR isr;
    void* context;
};

// One slot per VoraHalInterruptId, emptied by vora_hal_interrupt_init_early and filled or emptied
// only through vora_hal_interrupt_set_isr_ex.
std::array<Slot, VoraHalInterruptIdMax> slots;

// Line of each id on this chip; -1 where the chip has none.
constexpr std::array<int16_t, VoraHalInterruptIdMax> kLines = {
    78, // SDMMC1
    29, 30, 31, 32, 33, 34, 35, 36, // GPDMA1 channels 0..7
    80, 81, 82, 83, 84, 85, 86, 87, // GPDMA1 channels 8..15
    114, 115, 116, 117, // LPDMA1 channels 0..3
    118, // DMA2D
    -1, -1, // GPU2D, GPU2D error
    61, 62, 63, // USART1..3
    126, // USART6
    64, 65, // UART4, UART5
    9, // RCC
    66, // LPUART1
    67, 68, 98, 110, // LPTIM1..4
    106, // UCPD1
    73, // OTG_HS
    48, // TIM5
    11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, // EXTI0..15
};

// External lines by number, as this chip's device header names them.
constexpr std::array<const char*, 132> kLineNames = {
    "WWDG", "PVD_PVM", "RTC", "RTC_S", "TAMP", "RAMCFG", "FLASH", "FLASH_S", "GTZC", "RCC", "RCC_S",
    "EXTI0", "EXTI1", "EXTI2", "EXTI3", "EXTI4", "EXTI5", "EXTI6", "EXTI7", "EXTI8", "EXTI9", "EXTI10",
    "EXTI11", "EXTI12", "EXTI13", "EXTI14", "EXTI15", "IWDG", "SAES", "GPDMA1_Channel0",
    "GPDMA1_Channel1", "GPDMA1_Channel2", "GPDMA1_Channel3", "GPDMA1_Channel4", "GPDMA1_Channel5",
    "GPDMA1_Channel6", "GPDMA1_Channel7", "ADC1_2", "DAC1", "FDCAN1_IT0", "FDCAN1_IT1", "TIM1_BRK",
    "TIM1_UP", "TIM1_TRG_COM", "TIM1_CC", "TIM2", "TIM3", "TIM4", "TIM5", "TIM6", "TIM7", "TIM8_BRK",
    "TIM8_UP", "TIM8_TRG_COM", "TIM8_CC", "I2C1_EV", "I2C1_ER", "I2C2_EV", "I2C2_ER", "SPI1", "SPI2",
    "USART1", "USART2", "USART3", "UART4", "UART5", "LPUART1", "LPTIM1", "LPTIM2", "TIM15", "TIM16",
    "TIM17", "COMP", "OTG_HS", "CRS", "FMC", "OCTOSPI1", "PWR_S3WU", "SDMMC1", "SDMMC2",
    "GPDMA1_Channel8", "GPDMA1_Channel9", "GPDMA1_Channel10", "GPDMA1_Channel11", "GPDMA1_Channel12",
    "GPDMA1_Channel13", "GPDMA1_Channel14", "GPDMA1_Channel15", "I2C3_EV", "I2C3_ER", "SAI1", "SAI2",
    "TSC", "AES", "RNG", "FPU", "HASH", "PKA", "LPTIM3", "SPI3", "I2C4_ER", "I2C4_EV", "MDF1_FLT0",
    "MDF1_FLT1", "MDF1_FLT2", "MDF1_FLT3", "UCPD1", "ICACHE", "OTFDEC1", "OTFDEC2", "LPTIM4", "DCACHE1",
    "ADF1", "ADC4", "LPDMA1_Channel0", "LPDMA1_Channel1", "LPDMA1_Channel2", "LPDMA1_Channel3", "DMA2D",
    "DCMI_PSSI", "OCTOSPI2", "MDF1_FLT4", "MDF1_FLT5", "CORDIC", "FMAC", "LSECSSD", "USART6", "I2C5_ER",
    "I2C5_EV", "I2C6_ER", "I2C6_EV", "HSPI1",
};

// Accepts every value from Lowest up to Highest, plus the separate KamiSama value; any other
// priority stops the caller's vora_check.
bool priority_is_valid(VoraHalInterruptPriority priority) {
    return (priority >= VoraHalInterruptPriorityLowest && priority <= VoraHalInterruptPriorityHighest) ||
           priority == VoraHalInterruptPriorityKamiSama;
}

} // namespace

void vora_hal_interrupt_init_early(void) {
    for(Slot& slot : slots) slot = Slot{};
}

int32_t vora_hal_interrupt_get_line(VoraHalInterruptId index) {
    vora_check(index < VoraHalInterruptIdMax);
    return kLines[index];
}

// The NVIC level is 10 minus the priority, so a higher priority gives a smaller level number:
// priority 3 gives level 7, priority 6 gives level 4.
uint8_t vora_hal_interrupt_priority_level(VoraHalInterruptPriority priority) {
    vora_check(priority_is_valid(priority));
    return (uint8_t)(10 - priority);
}

// Installing needs a free slot, so a handler can only be replaced after it has been removed with a
// null isr. Ids whose line is -1 only have their slot recorded, and no NVIC line is touched for
// them.
void vora_hal_interrupt_set_isr_ex(
    VoraHalInterruptId index, VoraHalInterruptPriority priority, VoraHalInterruptISR isr, void* context) {
    vora_check(index < VoraHalInterruptIdMax);
    vora_check(priority_is_valid(priority));
    const int32_t line = kLines[index];
    if(isr) {
        // A second install for the same id stops here instead of silently replacing the first
        // handler.
        vora_check(slots[index].isr == nullptr);
        slots[index].context = context;
        slots[index].isr = isr;
        __atomic_thread_fence(__ATOMIC_SEQ_CST); // the pair is whole before the line can fire
        // A request left pending from an earlier use is dropped before enabling, so it cannot
        // reach the new handler the moment the line is on.
        if(line >= 0) {
            vora_hal_nvic_clear_pending((uint32_t)line);
            vora_hal_nvic_enable((uint32_t)line, vora_hal_interrupt_priority_level(priority));
        }
    } else {
        // The line is switched off before the slot is emptied, the reverse of installation, so the
        // line cannot fire into dispatch after isr is null, where the check on slot.isr would
        // stop.
        if(line >= 0) {
            vora_hal_nvic_disable((uint32_t)line);
            vora_hal_nvic_clear_pending((uint32_t)line);
        }
        slots[index].isr = nullptr;
        slots[index].context = nullptr;
    }
}

// Picks the priority by kernel state: Normal once the kernel runs, KamiSama before it, then
// installs through the _ex variant with all its checks.
void vora_hal_interrupt_set_isr(VoraHalInterruptId index, VoraHalInterruptISR isr, void* context) {
    const VoraHalInterruptPriority priority =
        vora_kernel_is_running() ? VoraHalInterruptPriorityNormal : VoraHalInterruptPriorityKamiSama;
    vora_hal_interrupt_set_isr_ex(index, priority, isr, context);
}

// The slot is copied once, so the handler and context used for the call come from the same read of
// the slot; an id without a handler stops at the check.
void vora_hal_interrupt_dispatch(VoraHalInterruptId index) {
    vora_check(index < VoraHalInterruptIdMax);
    const Slot slot = slots[index];
    vora_check(slot.isr);
    slot.isr(slot.context);
}

const char* vora_hal_interrupt_get_name(uint32_t exception_number) {
    switch(exception_number) {
    case 2: return "NMI";
    case 3: return "HardFault";
    case 4: return "MemMgmt";
    case 5: return "BusFault";
    case 6: return "UsageFault";
    case 11: return "SVC";
    case 12: return "DebugMon";
    case 14: return "PendSV";
    case 15: return "SysTick";
    default: break;
    }
    // Numbers below the base that are not in the switch, such as 0, 1, 7 to 10 and 13, have no
    // name.
    if(exception_number < VoraHalExceptionExternalBase) return nullptr;
    const uint32_t line = exception_number - VoraHalExceptionExternalBase;
    return line < kLineNames.size() ? kLineNames[line] : nullptr;
}

// ----- Fault decoding ----------------------------------------------------------------

namespace {

// One fault status bit of cfsr and the line printed when that bit is set.
struct FaultBit {
    uint32_t bit;
    const char* text;
};

// Prints the text of every entry whose bit is set, in table order, so one fault can print several
// lines.
void print_bits(uint32_t cfsr, const FaultBit* bits, size_t count) {
    for(size_t i = 0; i < count; i++) {
        if(cfsr & bits[i].bit) vora_log_puts(bits[i].text);
    }
}

void print_address(uint32_t address) {
    vora_log_puts(" -- at 0x");
    vora_log_puthex32(address);
    vora_log_puts("\r\n");
}

} // namespace

#include "vora_hal/fault.h"

// Prints each set MemManage cause, then the fault address, but only when MmarValid says mmfar
// holds one. It always ends in vora_crash.
void vora_hal_fault_memmanage(uint32_t cfsr, uint32_t mmfar) {
    static constexpr FaultBit kBits[] = {
        {VoraHalFaultMLspErr, " - lazy stacking for exception entry\r\n"},
        {VoraHalFaultMStkErr, " - stacking for exception entry\r\n"},
        {VoraHalFaultMUnstkErr, " - unstacking for exception return\r\n"},
        {VoraHalFaultDaccViol, " - data access violation\r\n"},
        {VoraHalFaultIaccViol, " - instruction access violation\r\n"},
    };
    vora_log_puts("\r\n\x1b[0;31mMem fault:\r\n");
    print_bits(cfsr, kBits, sizeof(kBits) / sizeof(kBits[0]));
    if(cfsr & VoraHalFaultMmarValid) {
        print_address(mmfar);
        // Any valid address below 0x100000 is reported as a null dereference, and every other
        // address as an MPU fault.
        vora_log_puts(mmfar < 0x100000 ? " -- NULL pointer dereference" : " -- MPU fault, possibly stack overflow");
    }
    vora_log_puts("\x1b[0m\r\n");
    vora_crash("MemManage");
}

// Same shape as the MemManage report: the address is printed only when BfarValid is set, and only
// an address of exactly 0 is labelled a null dereference.
void vora_hal_fault_busfault(uint32_t cfsr, uint32_t bfar) {
    static constexpr FaultBit kBits[] = {
        {VoraHalFaultLspErr, " - lazy stacking for exception entry\r\n"},
        {VoraHalFaultStkErr, " - stacking for exception entry\r\n"},
        {VoraHalFaultUnstkErr, " - unstacking for exception return\r\n"},
        {VoraHalFaultImpreciseErr, " - imprecise data access\r\n"},
        {VoraHalFaultPreciseErr, " - precise data access\r\n"},
        {VoraHalFaultIBusErr, " - instruction\r\n"},
    };
    vora_log_puts("\r\n\x1b[0;31mBus fault:\r\n");
    print_bits(cfsr, kBits, sizeof(kBits) / sizeof(kBits[0]));
    if(cfsr & VoraHalFaultBfarValid) {
        print_address(bfar);
        if(bfar == 0) vora_log_puts(" -- NULL pointer dereference");
    }
    vora_log_puts("\x1b[0m\r\n");
    vora_crash("BusFault");
}

// The usage fault has no address register, so only the set causes are printed before the crash.
void vora_hal_fault_usagefault(uint32_t cfsr) {
    static constexpr FaultBit kBits[] = {
        {VoraHalFaultDivByZero, " - division by zero\r\n"},
        {VoraHalFaultUnaligned, " - unaligned access\r\n"},
        {VoraHalFaultStkOf, " - stack overflow\r\n"},
        {VoraHalFaultNoCp, " - no coprocessor\r\n"},
        {VoraHalFaultInvPc, " - invalid PC\r\n"},
        {VoraHalFaultInvState, " - invalid state\r\n"},
        {VoraHalFaultUndefInstr, " - undefined instruction\r\n"},
    };
    vora_log_puts("\r\n\x1b[0;31mUsage fault\r\n");
    print_bits(cfsr, kBits, sizeof(kBits) / sizeof(kBits[0]));
    vora_log_puts("\x1b[0m");
    vora_crash("UsageFault");
}

void vora_hal_fault_hardfault(void) {
    vora_crash("HardFault");
}

void vora_hal_fault_fpu(void) {
    vora_crash("FpuFault");
}

// ----- Clock security ----------------------------------------------------------------

#include "vora_hal/clock_security.h"
#include "vora_hal/cortex.h"

// Acts only on an LSE clock security failure. It switches the security off and resets if the
// crystal is not ready. If the crystal still runs, it logs this and switches the security back on.
void vora_hal_interrupt_tamp_handler(void) {
    if(!vora_hal_clock_security_lse_failed()) return;
    vora_hal_clock_security_lse_enable(false);
    if(!vora_hal_clock_security_lse_ready()) {
        VORA_LOG_E(kTag, "LSE CSS fired: resetting system");
        vora_hal_cortex_system_reset();
    }
    VORA_LOG_E(kTag, "LSE CSS fired: but LSE is alive");
    vora_hal_clock_security_lse_enable(true);
}

// Only an HSE clock security failure is handled here; the flag is cleared before the reset, and
// for any other cause the handler returns with nothing done.
void vora_hal_interrupt_nmi_handler(void) {
    if(!vora_hal_clock_security_hse_failed()) return;
    vora_hal_clock_security_hse_clear();
    VORA_LOG_E(kTag, "HSE CSS fired: resetting system");
    vora_hal_cortex_system_reset();
}
