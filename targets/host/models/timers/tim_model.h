#pragma once
// TIM5 and TIM8 of the desktop board at register level: prescaler,
// auto-reload, counting up, compare flags of channels 1 and 2 with the
// channel-1 interrupt, the update event as trigger output (a DMA trigger
// input and TIM8's slave trigger), one-pulse mode with a repetition count,
// slave trigger mode and the channel outputs' enables.
//
// Time is computed, not ticked: the counter is a function of the device
// clock, flags are settled when the firmware looks, and an event is
// scheduled only while an enabled interrupt waits for its flag.
#include <cstdint>

#include "board/gpdma_model.h"
#include "vora_hal/regs/tim.h"

namespace host {

inline constexpr uint64_t kTimerClockHz = 160000000;

class TimModel : public DmaTriggerSource {
public:
    static TimModel& tim5();
    static TimModel& tim8();

    // Counter running (TIM5), or armed for its trigger (TIM8).
    bool counting() const;
    // Timer clock cycles of one counter period, (PSC + 1) x (ARR + 1).
    uint64_t period_cycles() const;
    // The update events since the model's attach, up to and including `ns`.
    uint64_t trigger_count(uint64_t ns) override;
    uint64_t trigger_time(uint64_t count) override;
    // Register values as the firmware left them.
    uint32_t reg(size_t offset) const { return regs_[offset / 4]; }

    // The model of the current power-on (register block attached).
    void ensure();

private:
    struct Registers;
    friend struct Registers;
    TimModel(VoraHalTimRegs* block, bool has_interrupt);
    uint32_t read(size_t offset);
    void write(size_t offset, uint32_t value);
    void settle();
    void start(uint64_t counter);
    void stop();
    uint64_t counter_now() const;
    uint64_t match_time_after(uint64_t ns, uint32_t compare) const;
    void schedule();

    VoraHalTimRegs* block_;
    bool has_interrupt_;
    uint32_t regs_[sizeof(VoraHalTimRegs) / 4] = {};
    bool running_ = false;
    uint64_t start_ns_ = 0; // when the counter was at start_counter_
    uint64_t start_counter_ = 0;
    uint64_t base_count_ = 0; // update events before the current start
    uint64_t settled_ns_ = 0;
    uint64_t event_ = 0;
    uint64_t run_ = 0;
    Registers* registers_ = nullptr;
};

} // namespace host
