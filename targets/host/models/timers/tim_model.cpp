// TIM5 and TIM8 models.
#include "models/timers/tim_model.h"

#include <cstddef>

#include "board/board.h"
#include "board/clock_gates.h"
#include "board/interrupts.h"
#include "board/register_bus.h"
#include "sim/sim_clock.h"
#include "vora_hal/regs/gpdma.h"

namespace host {

namespace {

// Byte offsets into the register block. regs_ holds one 32-bit word per register, so each offset /
// 4 is that register's index.
constexpr size_t kCr1 = offsetof(VoraHalTimRegs, CR1);
constexpr size_t kDier = offsetof(VoraHalTimRegs, DIER);
constexpr size_t kSr = offsetof(VoraHalTimRegs, SR);
constexpr size_t kEgr = offsetof(VoraHalTimRegs, EGR);
constexpr size_t kCnt = offsetof(VoraHalTimRegs, CNT);
constexpr size_t kPsc = offsetof(VoraHalTimRegs, PSC);
constexpr size_t kArr = offsetof(VoraHalTimRegs, ARR);
constexpr size_t kCcr1 = offsetof(VoraHalTimRegs, CCR1);
constexpr size_t kCcr2 = offsetof(VoraHalTimRegs, CCR2);

// Timer clock cycles are 6.25 ns: 4 cycles every 25 ns.
uint64_t cycles_in(uint64_t ns) {
    // Rounds down to whole cycles. For example, 1000 ns * 4 / 25 = 160 cycles at the 160 MHz timer
    // clock.
    return ns * 4 / 25;
}
uint64_t ns_of(uint64_t cycles) {
    // Rounds up: the + 3 makes the division by 4 a ceiling. For example, 1 cycle gives (25 + 3) /
    // 4 = 7 ns, so an event placed with this never fires before its cycle has passed.
    return (cycles * 25 + 3) / 4;
}

} // namespace

// Bus adapter that forwards every register read and write of the attached block to its owning
// model. Address writes are ignored.
struct TimModel::Registers : RegisterModel {
    TimModel* owner;
    explicit Registers(TimModel* model) : owner(model) {}
    uint32_t reg_read(size_t offset) override { return owner->read(offset); }
    void reg_write(size_t offset, uint32_t value) override { owner->write(offset, value); }
    void reg_write_address(size_t, const volatile void*) override {}
};

TimModel::TimModel(VoraHalTimRegs* block, bool has_interrupt) : block_(block), has_interrupt_(has_interrupt) {}

// One model per timer. ensure() runs on every access, so the first access in a new board run
// resets the model.
TimModel& TimModel::tim5() {
    static TimModel model(VORA_HAL_TIM5, true);
    model.ensure();
    return model;
}

TimModel& TimModel::tim8() {
    static TimModel model(VORA_HAL_TIM8, false);
    model.ensure();
    return model;
}

// Resets state only when the board's run id has changed. ARR powers up as all ones, and the
// Registers adapter is allocated once and reused across runs.
void TimModel::ensure() {
    if(run_ == board_run_id()) return;
    run_ = board_run_id();
    for(uint32_t& r : regs_) r = 0;
    regs_[kArr / 4] = 0xFFFFFFFFU;
    running_ = false;
    start_ns_ = start_counter_ = base_count_ = settled_ns_ = 0;
    event_ = 0; // events of an earlier run are gone with it
    if(!registers_) registers_ = new Registers(this);
    register_block_attach(block_, sizeof(VoraHalTimRegs), registers_);
    const VoraHalBus bus = block_ == VORA_HAL_TIM5 ? VoraHalBusTIM5 : VoraHalBusTIM8;
    // A reset of the timer's bus stops the counter, drops its pending event and restores the
    // power-on register values, but keeps the block attached.
    bus_on_reset(bus, [this] {
        stop();
        if(event_) sim::event_cancel(event_);
        event_ = 0;
        for(uint32_t& r : regs_) r = 0;
        regs_[kArr / 4] = 0xFFFFFFFFU;
    });
    // Only TIM5's update events feed the DMA trigger input.
    if(block_ == VORA_HAL_TIM5) gpdma_trigger_attach(GPDMA1_TRIGGER_TIM5_TRGO, this);
}

bool TimModel::counting() const {
    if(block_ == VORA_HAL_TIM8) {
        // TIM8 counts as armed when SMCR selects trigger mode; running_ plays no part for it.
        return (regs_[offsetof(VoraHalTimRegs, SMCR) / 4] & TIM_SMCR_SMS_Msk) == TIM_SMCR_SMS_TRIGGER;
    }
    return running_;
}

uint64_t TimModel::period_cycles() const {
    // Done in 64 bits because PSC + 1 and ARR + 1 can each reach 2^32; with ARR at its reset value
    // 0xFFFFFFFF, the second factor alone is 2^32.
    return ((uint64_t)regs_[kPsc / 4] + 1) * ((uint64_t)regs_[kArr / 4] + 1);
}

uint64_t TimModel::counter_now() const {
    const uint64_t psc = (uint64_t)regs_[kPsc / 4] + 1;
    if(!running_) return regs_[kCnt / 4];
    // Ticks are timer cycles since the counter stood at 0, counting start_counter_ * psc for the
    // start value. Example: PSC 1, ARR 9, started at 3, 100 ns later: 6 + 16 = 22 ticks, 22 / 2 =
    // 11, 11 % 10 = 1.
    const uint64_t ticks = start_counter_ * psc + cycles_in(sim::clock_now_ns() - start_ns_);
    return (ticks / psc) % ((uint64_t)regs_[kArr / 4] + 1);
}

uint64_t TimModel::trigger_count(uint64_t ns) {
    // When stopped, or asked about a time before the start, only the events counted before the
    // start apply.
    if(!running_ || ns < start_ns_) return base_count_;
    const uint64_t psc = (uint64_t)regs_[kPsc / 4] + 1;
    // Adds one event for every full period boundary passed since the counter's zero, measured in
    // ticks as in counter_now().
    return base_count_ + (start_counter_ * psc + cycles_in(ns - start_ns_)) / period_cycles();
}

uint64_t TimModel::trigger_time(uint64_t count) {
    if(count <= base_count_) return sim::clock_now_ns();
    // A stopped timer never reaches a count beyond base_count_.
    if(!running_) return sim::kNever;
    const uint64_t psc = (uint64_t)regs_[kPsc / 4] + 1;
    // Inverse of trigger_count. Example: one more event, period 20 cycles, start_counter_ 3 with
    // psc 2: 20 - 6 = 14 cycles, which ns_of turns into 88 ns after the start.
    const uint64_t ticks = (count - base_count_) * period_cycles() - start_counter_ * psc;
    return start_ns_ + ns_of(ticks);
}

uint64_t TimModel::match_time_after(uint64_t ns, uint32_t compare) const {
    const uint64_t psc = (uint64_t)regs_[kPsc / 4] + 1;
    const uint64_t period = period_cycles();
    const uint64_t at = (uint64_t)compare * psc;
    const uint64_t ticks = start_counter_ * psc + cycles_in(ns - start_ns_);
    // n counts the matches at or before ns, so the result is the first match strictly after it.
    // Example: at 10, period 20, ticks 35: n = 25 / 20 + 1 = 2, and the next match is at 50 ticks.
    const uint64_t n = ticks >= at ? (ticks - at) / period + 1 : 0;
    return start_ns_ + ns_of(n * period + at - start_counter_ * psc);
}

void TimModel::settle() {
    const uint64_t now = sim::clock_now_ns();
    if(running_ && now > settled_ns_) {
        const uint64_t psc = (uint64_t)regs_[kPsc / 4] + 1;
        const uint64_t period = period_cycles();
        // Flags cover the ticks between the last settle and now. A settle time before the start
        // counts as the start itself, so nothing from before the start can set a flag.
        const uint64_t from = start_counter_ * psc + cycles_in(settled_ns_ > start_ns_ ? settled_ns_ - start_ns_ : 0);
        const uint64_t to = start_counter_ * psc + cycles_in(now - start_ns_);
        auto matches = [&](uint64_t ticks, uint64_t at) { return ticks >= at ? (ticks - at) / period + 1 : 0; };
        const uint64_t cc1 = (uint64_t)regs_[kCcr1 / 4] * psc;
        const uint64_t cc2 = (uint64_t)regs_[kCcr2 / 4] * psc;
        // Flags are only ever set here; they stay set until the firmware clears them through SR.
        if(to / period != from / period) regs_[kSr / 4] |= TIM_SR_UIF;
        // The number of compare points passed differs only if at least one match fell in this
        // interval.
        if(matches(to, cc1) != matches(from, cc1)) regs_[kSr / 4] |= TIM_SR_CC1IF;
        if(matches(to, cc2) != matches(from, cc2)) regs_[kSr / 4] |= TIM_SR_CC2IF;
    }
    // Advanced even while stopped, so a later settle never reaches back past this point.
    settled_ns_ = now;
}

void TimModel::schedule() {
    if(event_) sim::event_cancel(event_);
    event_ = 0;
    // Only TIM5, counting, with CC1IE set, keeps an event pending; any earlier event is always
    // cancelled first, so at most one is ever pending.
    if(!has_interrupt_ || !running_ || !(regs_[kDier / 4] & TIM_DIER_CC1IE)) return;
    const uint64_t at = match_time_after(sim::clock_now_ns(), regs_[kCcr1 / 4]);
    event_ = sim::event_schedule_at(at, [this] {
        event_ = 0;
        settle();
        // Rechecked after settling, because a write may have cleared the flag or the enable since
        // the event was placed.
        if((regs_[kSr / 4] & TIM_SR_CC1IF) && (regs_[kDier / 4] & TIM_DIER_CC1IE)) {
            interrupt_raise(VoraHalInterruptIdTIM5);
        }
        // Each firing places the event for the next match.
        schedule();
    });
}

void TimModel::start(uint64_t counter) {
    running_ = true;
    start_ns_ = sim::clock_now_ns();
    start_counter_ = counter;
    // Flags are counted only from this start onward.
    settled_ns_ = start_ns_;
}

void TimModel::stop() {
    if(!running_) return;
    settle();
    // Both reads happen before running_ goes false, because trigger_count and counter_now return
    // the stored values once it is false.
    base_count_ = trigger_count(sim::clock_now_ns());
    regs_[kCnt / 4] = (uint32_t)counter_now();
    running_ = false;
}

uint32_t TimModel::read(size_t offset) {
    settle();
    if(offset == kCnt) return (uint32_t)counter_now();
    return regs_[offset / 4];
}

void TimModel::write(size_t offset, uint32_t value) {
    settle();
    if(offset == kSr) {
        // Writing a one leaves a flag as it is. For example, writing ~TIM_SR_UIF clears only UIF.
        regs_[kSr / 4] &= value; // flags clear where zeros are written
    } else if(offset == kEgr) {
        // An update event zeroes the counter and sets UIF, and restarts the counter from 0 if it
        // was running.
        if(value & TIM_EGR_UG) {
            const bool was = running_;
            stop();
            regs_[kCnt / 4] = 0;
            regs_[kSr / 4] |= TIM_SR_UIF;
            if(was) start(0);
        }
    } else if(offset == kCnt) {
        const bool was = running_;
        stop();
        regs_[kCnt / 4] = value;
        if(was) start(value);
    } else if(offset == kCr1) {
        const bool was = running_;
        if(was && !(value & TIM_CR1_CEN)) stop();
        // CEN never starts TIM8; its counting follows SMCR (see counting()).
        if(block_ != VORA_HAL_TIM8 && !was && (value & TIM_CR1_CEN)) {
            regs_[kCr1 / 4] = value;
            start(regs_[kCnt / 4]);
        }
        regs_[kCr1 / 4] = value;
    } else if(offset == kPsc || offset == kArr) {
        const bool was = running_;
        // The counter is read under the old PSC and ARR, so it keeps its value across the change.
        const uint32_t counter = (uint32_t)counter_now();
        stop();
        regs_[offset / 4] = value;
        if(was) start(counter);
    } else {
        regs_[offset / 4] = value;
    }
    // Rescheduled after every write, since any register may have changed when the next match
    // comes.
    schedule();
    // Covers a flag that was already pending when its interrupt was enabled, which no later match
    // would raise.
    if(has_interrupt_ && (regs_[kSr / 4] & TIM_SR_CC1IF) && (regs_[kDier / 4] & TIM_DIER_CC1IE)) {
        interrupt_raise(VoraHalInterruptIdTIM5);
    }
}

} // namespace host
