#pragma once
// Access to peripheral registers. Register blocks are structs of 32-bit
// registers named as in the reference manual; firmware reaches a register
// only through these accessors. On the chip they are volatile accesses at
// the block's fixed address; on the desktop board each access goes to the
// model of the peripheral that owns the block.
#include <cstdint>

#if defined(__arm__)
inline uint32_t vora_hal_reg_read(const volatile uint32_t* reg) {
    return *reg;
}
inline void vora_hal_reg_write(volatile uint32_t* reg, uint32_t value) {
    *reg = value;
}
// A byte store into a register (a data register whose FIFO takes bytes).
inline void vora_hal_reg_write_byte(volatile uint32_t* reg, uint8_t value) {
    *(volatile uint8_t*)reg = value;
}
// Writes a bus address (of memory or of another register) into a register.
inline void vora_hal_reg_write_address(volatile uint32_t* reg, const volatile void* address) {
    *reg = (uint32_t)(uintptr_t)address;
}
// The 32-bit bus address of memory or of a register, for words a bus master
// reads from memory (the nodes of a DMA linked list).
inline uint32_t vora_hal_bus_address(const volatile void* address) {
    return (uint32_t)(uintptr_t)address;
}
#else
uint32_t vora_hal_reg_read(const volatile uint32_t* reg);
void vora_hal_reg_write(volatile uint32_t* reg, uint32_t value);
void vora_hal_reg_write_byte(volatile uint32_t* reg, uint8_t value);
void vora_hal_reg_write_address(volatile uint32_t* reg, const volatile void* address);
// On the desktop a bus address names a 64 KiB window of host memory (upper
// half) and the offset in it (lower half), as a DMA linked-list base and
// its link addresses do on the chip.
uint32_t vora_hal_bus_address(const volatile void* address);
#endif

inline void vora_hal_reg_set_bits(volatile uint32_t* reg, uint32_t bits) {
    vora_hal_reg_write(reg, vora_hal_reg_read(reg) | bits);
}
inline void vora_hal_reg_clear_bits(volatile uint32_t* reg, uint32_t bits) {
    vora_hal_reg_write(reg, vora_hal_reg_read(reg) & ~bits);
}
inline void vora_hal_reg_modify(volatile uint32_t* reg, uint32_t mask, uint32_t value) {
    vora_hal_reg_write(reg, (vora_hal_reg_read(reg) & ~mask) | (value & mask));
}
inline bool vora_hal_reg_is_set(const volatile uint32_t* reg, uint32_t bits) {
    return (vora_hal_reg_read(reg) & bits) == bits;
}
