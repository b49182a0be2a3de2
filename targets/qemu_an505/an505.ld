/* The checks image for an emulated Cortex-M33 board (AN505): everything,
 * code included, runs from the 4 MiB SRAM behind the secure vector base. */
MEMORY
{
  SRAM (rwx) : ORIGIN = 0x10000000, LENGTH = 4M
}

ENTRY(qemu_reset_handler)

SECTIONS
{
  .vectors : { KEEP(*(.vectors)) } > SRAM
  .text : {
    *(.text .text.*)
    *(.rodata .rodata.*)
    KEEP(*(.init)) KEEP(*(.fini))
  } > SRAM
  .ARM.exidx : { *(.ARM.exidx*) } > SRAM
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } > SRAM
  .data : { *(.data .data.*) } > SRAM
  .bss (NOLOAD) : {
    . = ALIGN(8);
    __bss_start__ = .;
    *(.bss .bss.*) *(COMMON)
    . = ALIGN(8);
    __bss_end__ = .;
  } > SRAM
  /* The heap runs from here to the start-up stack. */
  __heap_start = ALIGN(8);
  __stack_top = ORIGIN(SRAM) + LENGTH(SRAM);
  __heap_end = __stack_top - 8K;
}
