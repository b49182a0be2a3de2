// I2C1 on its registers: the timing register for a 400 kHz bus from the
// kernel clock, the pins, and one master transfer (a write part, then after
// a repeated start a read part) in chunks of at most 255 bytes, with NACK
// and time-out handling. The same code runs on the chip and against the
// desktop board's I2C model.
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora_hal/cortex.h"
#include "vora_hal/gpio.h"
#include "vora_hal/i2c.h"
#include "vora_hal/regs/i2c.h"

namespace {

constexpr uint32_t kBusHz = 400000;
constexpr size_t kChunk = 255;
constexpr uint32_t kErrorFlags = I2C_ISR_BERR | I2C_ISR_ARLO | I2C_ISR_OVR | I2C_ISR_TIMEOUT;
constexpr GpioAltFn kAltFunction = 4; // I2C1 on PB8 and PB9

VoraHalI2cRegs* regs(uint32_t peripheral) {
    vora_check(peripheral == 1);
    return VORA_HAL_I2C1;
}

// The kernel clock: I2C1 runs from its bus clock, which the clock plan
// keeps at the system clock.
uint32_t kernel_clock_hz() {
    return vora_hal_cpu_get_cycles_per_us() * 1000000U;
}

// A transfer's deadline, armed once for the whole transfer.
struct Deadline {
    uint32_t start;
    uint32_t timeout_ms;
    bool passed() const {
        return vora_get_tick() - start >= timeout_ms;
    }
};

enum class Wait { Reached, Nack, Failed };

// Waits until one of `flags` is set; a NACK, a bus error or the deadline
// ends the wait first.
Wait wait_for(VoraHalI2cRegs* i2c, uint32_t flags, const Deadline& deadline) {
    for(;;) {
        const uint32_t isr = vora_hal_reg_read(&i2c->ISR);
        if(isr & I2C_ISR_NACKF) return Wait::Nack;
        if(isr & kErrorFlags) return Wait::Failed;
        if(isr & flags) return Wait::Reached;
        if(deadline.passed()) return Wait::Failed;
    }
}

// NBYTES, RELOAD and AUTOEND of the next chunk of a part with `left` bytes.
uint32_t chunk_bits(size_t left, bool last_part) {
    const size_t size = left > kChunk ? kChunk : left;
    uint32_t bits = (uint32_t)size << I2C_CR2_NBYTES_Pos;
    if(left > kChunk) {
        bits |= I2C_CR2_RELOAD;
    } else if(last_part) {
        bits |= I2C_CR2_AUTOEND;
    }
    return bits;
}

// Starts a part (with the address) or, after TCR, goes on with its next
// chunk.
void start_part(VoraHalI2cRegs* i2c, uint8_t address, bool read, size_t left, bool last_part) {
    uint32_t cr2 = ((uint32_t)address & 0xFEU) | chunk_bits(left, last_part) | I2C_CR2_START;
    if(read) cr2 |= I2C_CR2_RD_WRN;
    vora_hal_reg_write(&i2c->CR2, cr2);
}

void next_chunk(VoraHalI2cRegs* i2c, size_t left, bool last_part) {
    vora_hal_reg_modify(
        &i2c->CR2, I2C_CR2_NBYTES_Msk | I2C_CR2_RELOAD | I2C_CR2_AUTOEND | I2C_CR2_START, chunk_bits(left, last_part));
}

// The bytes of a write part, head first.
struct Bytes {
    const uint8_t* head;
    size_t head_size;
    const uint8_t* tail;
    size_t size;
    uint8_t at(size_t i) const {
        return i < head_size ? head[i] : tail[i - head_size];
    }
};

Wait write_part(VoraHalI2cRegs* i2c, uint8_t address, const Bytes& bytes, bool last_part, const Deadline& deadline) {
    start_part(i2c, address, false, bytes.size, last_part);
    for(size_t sent = 0; sent < bytes.size; sent++) {
        if(sent && sent % kChunk == 0) {
            Wait reload = wait_for(i2c, I2C_ISR_TCR, deadline);
            if(reload != Wait::Reached) return reload;
            next_chunk(i2c, bytes.size - sent, last_part);
        }
        Wait ready = wait_for(i2c, I2C_ISR_TXIS, deadline);
        if(ready != Wait::Reached) return ready;
        vora_hal_reg_write(&i2c->TXDR, bytes.at(sent));
    }
    return wait_for(i2c, last_part ? I2C_ISR_STOPF : I2C_ISR_TC, deadline);
}

Wait read_part(VoraHalI2cRegs* i2c, uint8_t address, uint8_t* data, size_t size, const Deadline& deadline) {
    start_part(i2c, address, true, size, true);
    for(size_t got = 0; got < size; got++) {
        if(got && got % kChunk == 0) {
            Wait reload = wait_for(i2c, I2C_ISR_TCR, deadline);
            if(reload != Wait::Reached) return reload;
            next_chunk(i2c, size - got, true);
        }
        Wait ready = wait_for(i2c, I2C_ISR_RXNE, deadline);
        if(ready != Wait::Reached) return ready;
        data[got] = (uint8_t)vora_hal_reg_read(&i2c->RXDR);
    }
    return wait_for(i2c, I2C_ISR_STOPF, deadline);
}

// After a NACK the peripheral sends the stop condition itself; the flags are
// cleared and the transmit register emptied for the next transfer.
void end_after_nack(VoraHalI2cRegs* i2c, const Deadline& deadline) {
    while(!(vora_hal_reg_read(&i2c->ISR) & I2C_ISR_STOPF) && !deadline.passed()) {
    }
    vora_hal_reg_write(&i2c->ICR, I2C_ICR_NACKCF | I2C_ICR_STOPCF);
    vora_hal_reg_write(&i2c->ISR, I2C_ISR_TXE);
    vora_hal_reg_write(&i2c->CR2, 0);
}

// A bus that stopped answering: the peripheral's software reset (PE low)
// releases the lines and clears the state machines and flags.
void reset_peripheral(VoraHalI2cRegs* i2c) {
    vora_hal_reg_clear_bits(&i2c->CR1, I2C_CR1_PE);
    while(vora_hal_reg_is_set(&i2c->CR1, I2C_CR1_PE)) {
    }
    vora_hal_reg_write(&i2c->ICR, I2C_ICR_NACKCF | I2C_ICR_STOPCF | I2C_ICR_BERRCF | I2C_ICR_ARLOCF | I2C_ICR_OVRCF |
                                      I2C_ICR_TIMOUTCF);
    vora_hal_reg_write(&i2c->CR2, 0);
    vora_hal_reg_set_bits(&i2c->CR1, I2C_CR1_PE);
}

void configure_pins(bool enabled) {
    const GpioPin* const pins[] = {&gpio_i2c_scl, &gpio_i2c_sda};
    for(const GpioPin* pin : pins) {
        if(enabled) {
            vora_hal_gpio_init_ex(pin, GpioModeAltFunctionOpenDrain, GpioPullNo, GpioSpeedHigh, kAltFunction);
        } else {
            vora_hal_gpio_init_simple(pin, GpioModeAnalog);
        }
    }
}

} // namespace

uint32_t vora_hal_i2c_timing_for(uint32_t kernel_hz, uint32_t bus_hz) {
    vora_check(kernel_hz && bus_hz && bus_hz <= kBusHz);
    // The prescaled clock no faster than 20 MHz, so that the low and high
    // periods fit their 8-bit counts at every kernel clock up to 320 MHz.
    uint32_t presc = (kernel_hz + 19999999U) / 20000000U;
    presc = presc ? presc - 1 : 0;
    vora_check(presc <= 15);
    const uint64_t tick_ps = (uint64_t)(presc + 1) * 1000000000000ULL / kernel_hz;
    // One SCL period is (SCLL + 1 + SCLH + 1) ticks plus the peripheral's
    // synchronisation, kVoraHalI2cSyncCycles kernel clocks.
    const uint64_t period_ps = 1000000000000ULL / bus_hz;
    const uint64_t sync_ps = (uint64_t)kVoraHalI2cSyncCycles * 1000000000000ULL / kernel_hz;
    const uint32_t ticks = (uint32_t)((period_ps - sync_ps + tick_ps - 1) / tick_ps);
    // Low at least 1.3 us (with a margin), high the rest: at least 0.6 us.
    const uint32_t low = (uint32_t)((1350000ULL + tick_ps - 1) / tick_ps);
    vora_check(ticks > low);
    const uint32_t high = ticks - low;
    vora_check(low <= 256 && high <= 256 && high * tick_ps >= 600000ULL);
    // Data setup 400 ns after the fall (rise time 300 ns plus 100 ns), data
    // hold 2 ticks.
    uint32_t scldel = (uint32_t)((400000ULL + tick_ps - 1) / tick_ps);
    scldel = scldel > 16 ? 15 : scldel - 1;
    const uint32_t sdadel = 2;
    return (presc << I2C_TIMINGR_PRESC_Pos) | (scldel << I2C_TIMINGR_SCLDEL_Pos) | (sdadel << I2C_TIMINGR_SDADEL_Pos) |
           ((high - 1) << I2C_TIMINGR_SCLH_Pos) | ((low - 1) << I2C_TIMINGR_SCLL_Pos);
}

void vora_hal_i2c_port_configure(uint32_t peripheral, bool enabled) {
    VoraHalI2cRegs* i2c = regs(peripheral);
    if(!enabled) {
        vora_hal_reg_clear_bits(&i2c->CR1, I2C_CR1_PE);
        configure_pins(false);
        return;
    }
    configure_pins(true);
    // The timing register is taken only while the peripheral is off.
    vora_hal_reg_clear_bits(&i2c->CR1, I2C_CR1_PE);
    vora_hal_reg_write(&i2c->TIMINGR, vora_hal_i2c_timing_for(kernel_clock_hz(), kBusHz));
    vora_hal_reg_set_bits(&i2c->CR1, I2C_CR1_PE);
}

bool vora_hal_i2c_port_transfer(uint32_t peripheral, uint8_t address, const uint8_t* head, size_t head_size,
    const uint8_t* tx_data, size_t tx_size, uint8_t* rx_data, size_t rx_size, uint32_t timeout) {
    VoraHalI2cRegs* i2c = regs(peripheral);
    vora_check(vora_hal_reg_is_set(&i2c->CR1, I2C_CR1_PE));
    const Deadline deadline{vora_get_tick(), timeout};
    Wait result = Wait::Reached;
    if(head_size + tx_size > 0 || rx_size == 0) {
        const Bytes bytes{head, head_size, tx_data, head_size + tx_size};
        result = write_part(i2c, address, bytes, rx_size == 0, deadline);
    }
    if(result == Wait::Reached && rx_size > 0) result = read_part(i2c, address, rx_data, rx_size, deadline);
    switch(result) {
    case Wait::Reached:
        vora_hal_reg_write(&i2c->ICR, I2C_ICR_STOPCF);
        vora_hal_reg_write(&i2c->CR2, 0);
        return true;
    case Wait::Nack:
        end_after_nack(i2c, deadline);
        return false;
    case Wait::Failed:
        reset_peripheral(i2c);
        return false;
    }
    return false;
}
