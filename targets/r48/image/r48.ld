/* The updater image. It is loaded into and runs from the SRAM window at
 * 0x20000000 (SRAM1, SRAM2, SRAM3 and SRAM5, contiguous, 2496 KiB): code,
 * constants and data first, then .bss; the heap is everything from the end
 * of the static data to the start-up stack, which is reserved at the top of
 * the window. The start-up stack later serves the exception handlers. */
MEMORY
{
  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 2496K
}

STARTUP_STACK_SIZE = 8K;
/* Less heap than this and the image is not worth loading. */
MINIMUM_HEAP_SIZE = 1024K;

ENTRY(chip_reset_handler)

SECTIONS
{
  /* The initial stack pointer, then the handlers. */
  .vectors : {
    __vectors_start = .;
    LONG(__stack_top)
    KEEP(*(.vectors))
  } > RAM
  .text : {
    *(.text .text.*)
    *(.rodata .rodata.*)
    KEEP(*(.init)) KEEP(*(.fini))
  } > RAM
  .ARM.exidx : { *(.ARM.exidx*) } > RAM
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } > RAM
  .data : {
    . = ALIGN(4);
    __data_start__ = .;
    *(.data .data.*)
    . = ALIGN(4);
    __data_end__ = .;
  } > RAM
  __data_load__ = LOADADDR(.data);
  .bss (NOLOAD) : {
    . = ALIGN(8);
    __bss_start__ = .;
    *(.bss .bss.*) *(COMMON)
    . = ALIGN(8);
    __bss_end__ = .;
  } > RAM

  __heap_start = ALIGN(8);
  __stack_top = ORIGIN(RAM) + LENGTH(RAM);
  __stack_limit = __stack_top - STARTUP_STACK_SIZE;
  __heap_end = __stack_limit;
  ASSERT(__heap_end - __heap_start >= MINIMUM_HEAP_SIZE, "r48.ld: the static data leave too little heap")
}
