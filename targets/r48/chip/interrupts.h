#pragma once
// The chip's exception and interrupt handlers, as the vector table in the
// start-up code names them.

// Builds the line-to-id table of the external handler; called at reset,
// before anything can be enabled.
void chip_interrupts_prepare(void);

// Every external line enters here and is dispatched by its id, except the
// tamper and FPU lines, which have handlers of their own.
void chip_external_irq_handler(void);
void chip_tamp_handler(void);
void chip_fpu_handler(void);
void chip_nmi_handler(void);
void chip_hard_fault_handler(void);
void chip_mem_manage_handler(void);
void chip_bus_fault_handler(void);
void chip_usage_fault_handler(void);
void chip_debug_monitor_handler(void);
// SVCall and the reserved entries: nothing here raises them.
void chip_unexpected_handler(void);
