#pragma once
// Register blocks of the desktop board. Firmware reaches registers through
// the vora_hal_reg_* accessors; a model that owns a block sees each access
// and answers it, the way the silicon would. A block without a model keeps
// what was written, like plain memory, and starts from zero at each
// power-on.
#include <cstddef>
#include <cstdint>

namespace host {

struct RegisterModel {
    virtual ~RegisterModel() = default;
    virtual uint32_t reg_read(size_t offset) = 0;
    virtual void reg_write(size_t offset, uint32_t value) = 0;
    // An address register takes a bus address; the desktop keeps the pointer.
    virtual void reg_write_address(size_t offset, const volatile void* address) = 0;
    // A byte-wide write (a bus master's beat, or a byte store of the CPU);
    // by default it is a write of the whole register.
    virtual void reg_write_byte(size_t offset, uint8_t value) { reg_write(offset & ~(size_t)3, value); }
};

// A status read of a CPU's polling loop that would see nothing new: the
// loop spends simulated time up to the earliest of `change_ns` (the model's
// next change, sim::kNever for none), the next device event and the next
// kernel tick.
void register_poll_wait(uint64_t change_ns);

// The status register of a model read in a polling loop. The model (which
// befriends PolledStatus<Model>) has update(), status() and next_change();
// a read that would show the same as the last one spends the time until
// the model's next change first, so that the loop's time-out can pass.
template <typename Model> class PolledStatus {
protected:
    uint32_t poll() {
        Model& model = static_cast<Model&>(*this);
        model.update();
        uint32_t status = model.status();
        if(status == last_) {
            register_poll_wait(model.next_change());
            model.update();
            status = model.status();
        }
        last_ = status;
        return status;
    }

private:
    uint32_t last_ = 0;
};

// Hands the block [base, base + size) to `model` for the current power-on.
void register_block_attach(volatile void* base, size_t size, RegisterModel* model);

// One byte moved by a bus master (DMA) at a bus address: a register of a
// block goes to its model, anything else is memory. No checkpoint is taken.
uint8_t bus_read_byte(const volatile void* address);
void bus_write_byte(volatile void* address, uint8_t value);
uint32_t bus_read_word(const volatile void* address);
// `count` beats of one byte from `source` to `destination`, each side
// advancing when its flag says so (a DMA block).
void bus_copy_bytes(volatile void* destination, bool destination_increments, const volatile void* source,
    bool source_increments, size_t count);

// The host pointer behind a bus address made by vora_hal_bus_address(), or
// null for an address the board never handed out.
volatile void* bus_pointer(uint32_t bus_address);

} // namespace host
