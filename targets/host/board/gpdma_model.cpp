// GPDMA1 channel model.
#include "board/gpdma_model.h"

#include <algorithm>
#include <array>
#include <vector>

#include "board/board.h"
#include "board/interrupts.h"
#include "board/register_bus.h"
#include "sim/sim_clock.h"
#include "vora_hal/regs/gpdma.h"

namespace host {

namespace {

// Byte offsets of each register inside one channel's block. reg() divides them by 4 to index regs.
constexpr size_t kClbar = offsetof(VoraHalGpdmaChannelRegs, CLBAR);
constexpr size_t kCtr1 = offsetof(VoraHalGpdmaChannelRegs, CTR1);
constexpr size_t kCtr2 = offsetof(VoraHalGpdmaChannelRegs, CTR2);
constexpr size_t kCbr1 = offsetof(VoraHalGpdmaChannelRegs, CBR1);
constexpr size_t kCsar = offsetof(VoraHalGpdmaChannelRegs, CSAR);
constexpr size_t kCdar = offsetof(VoraHalGpdmaChannelRegs, CDAR);
constexpr size_t kCllr = offsetof(VoraHalGpdmaChannelRegs, CLLR);
constexpr size_t kCcr = offsetof(VoraHalGpdmaChannelRegs, CCR);
constexpr size_t kCsr = offsetof(VoraHalGpdmaChannelRegs, CSR);
constexpr size_t kCfcr = offsetof(VoraHalGpdmaChannelRegs, CFCR);

// A model waiting for a request-driven channel with this request selection to be enabled. The
// callback gets the channel number.
struct Listener {
    uint32_t request;
    std::function<void(uint32_t)> callback;
};

// State of the current run: the enable listeners, and for each trigger selection (0..63) the
// source whose trigger count paces triggered channels. gpdma_model_attach replaces it on each new
// run.
struct Run {
    std::vector<Listener> listeners;
    std::array<DmaTriggerSource*, 64> triggers{};
};
Run run;

// One channel. Plain registers live in regs, but source, destination and list base are host
// pointers, converted to and from bus addresses on access. The source and destination pointers
// advance as beats move.
struct Channel : RegisterModel {
    uint32_t number = 0;
    std::array<uint32_t, sizeof(VoraHalGpdmaChannelRegs) / 4> regs{};
    volatile uint8_t* source = nullptr;
    volatile uint8_t* destination = nullptr;
    uintptr_t list_base = 0; // host address of the linked list's window
    uint64_t synced = 0; // trigger count settled so far
    uint64_t event = 0; // scheduled transfer-complete event, 0 when none

    // The event is cancelled before clearing, so no pending event outlives the transfer. After
    // reset CSR reads idle.
    void reset() {
        cancel_event();
        regs.fill(0);
        regs[kCsr / 4] = GPDMA_CSR_IDLEF;
        source = nullptr;
        destination = nullptr;
        list_base = 0;
    }
    uint32_t& reg(size_t offset) { return regs[offset / 4]; }
    // A suspended channel counts as not running, so requests, sync and schedule all skip it.
    bool enabled() { return (reg(kCcr) & GPDMA_CCR_EN) && !(reg(kCcr) & GPDMA_CCR_SUSP); }
    uint32_t bndt() { return reg(kCbr1) & GPDMA_CBR1_BNDT_Msk; }
    void set_bndt(uint32_t value) { reg(kCbr1) = (reg(kCbr1) & ~GPDMA_CBR1_BNDT_Msk) | value; }
    uint32_t trigger() { return (reg(kCtr2) & GPDMA_CTR2_TRIGSEL_Msk) >> GPDMA_CTR2_TRIGSEL_Pos; }
    bool triggered() { return (reg(kCtr2) & GPDMA_CTR2_TRIGPOL_Msk) != 0; }
    // Only a channel with non-zero trigger polarity is paced by a trigger source. Any other
    // channel moves data only when a device requests it.
    DmaTriggerSource* trigger_source() { return triggered() ? run.triggers[trigger()] : nullptr; }

    void cancel_event() {
        if(event) sim::event_cancel(event);
        event = 0;
    }

    // Raises only when both the completion flag and its interrupt enable are set. CCR writes call
    // this too, so turning on TCIE with a pending flag raises at once.
    void raise_if_flagged() {
        if((reg(kCsr) & GPDMA_CSR_TCF) && (reg(kCcr) & GPDMA_CCR_TCIE)) {
            interrupt_raise((VoraHalInterruptId)(VoraHalInterruptIdGPDMA1Channel0 + number));
        }
    }

    // The end of a block: the flag, then the next node or the end of the
    // transfer. True when the channel goes on with a new block.
    bool block_done() {
        reg(kCsr) |= GPDMA_CSR_TCF;
        raise_if_flagged();
        const uint32_t link = reg(kCllr);
        // A zero link address with no update bits in the upper half ends the transfer: the idle
        // flag is set, the channel is disabled and the pending event is dropped.
        if((link & GPDMA_CLLR_LA_Msk) == 0 && (link & 0xFFFF0000U) == 0) {
            reg(kCsr) |= GPDMA_CSR_IDLEF;
            reg(kCcr) &= ~GPDMA_CCR_EN;
            cancel_event();
            return false;
        }
        load_node(link);
        return bndt() != 0;
    }

    // Reads the node's words in a fixed order: CTR1, CTR2, CBR1, source, destination, link. Only
    // words whose update bit is set are read. Example: a link with UB1, USA and ULL reads three
    // words: size, source, next link. Without ULL, CLLR becomes 0 and the list ends.
    void load_node(uint32_t link) {
        const volatile uint32_t* word = (const volatile uint32_t*)(list_base + (link & GPDMA_CLLR_LA_Msk));
        auto next = [&word] { return *word++; };
        if(link & GPDMA_CLLR_UT1) reg(kCtr1) = next();
        if(link & GPDMA_CLLR_UT2) reg(kCtr2) = next();
        if(link & GPDMA_CLLR_UB1) reg(kCbr1) = next();
        if(link & GPDMA_CLLR_USA) source = (volatile uint8_t*)bus_pointer(next());
        if(link & GPDMA_CLLR_UDA) destination = (volatile uint8_t*)bus_pointer(next());
        reg(kCllr) = (link & GPDMA_CLLR_ULL) ? next() : 0;
    }

    // Settles several beats in one step. Only the last beat's byte is copied, using the addresses
    // that beat would have used. Addresses and BNDT then advance as for all beats. Example: 5
    // beats with SINC only copy source[4] to destination[0].
    void move(uint32_t beats, bool perform_last) {
        if(perform_last && beats > 0) {
            const uint32_t last = beats - 1;
            volatile uint8_t* from = source + ((reg(kCtr1) & GPDMA_CTR1_SINC) ? last : 0);
            volatile uint8_t* to = destination + ((reg(kCtr1) & GPDMA_CTR1_DINC) ? last : 0);
            bus_write_byte(to, bus_read_byte(from));
        }
        if(reg(kCtr1) & GPDMA_CTR1_SINC) source += beats;
        if(reg(kCtr1) & GPDMA_CTR1_DINC) destination += beats;
        set_bndt(bndt() - beats);
    }

    // Moves one request-driven byte. It returns false when the channel is off or its block is
    // empty, so the requester knows nothing moved.
    bool beat() {
        if(!enabled() || bndt() == 0) return false;
        bus_write_byte(destination, bus_read_byte(source));
        if(reg(kCtr1) & GPDMA_CTR1_SINC) source++;
        if(reg(kCtr1) & GPDMA_CTR1_DINC) destination++;
        set_bndt(bndt() - 1);
        if(bndt() == 0) block_done();
        return true;
    }

    // Settles a triggered channel up to now.
    void sync() {
        DmaTriggerSource* trig = trigger_source();
        if(!trig || !enabled()) return;
        const uint64_t now_count = trig->trigger_count(sim::clock_now_ns());
        // Each trigger since the last sync owes one beat. Example: synced 10, trigger count now
        // 25, so 15 beats to settle.
        uint64_t beats = now_count - synced;
        synced = now_count;
        while(beats > 0 && enabled()) {
            const uint32_t left = bndt();
            if(beats < left) {
                move((uint32_t)beats, true);
                break;
            }
            const uint32_t link = reg(kCllr);
            // The bulk move copies the final byte only when the block ends exactly on the last
            // owed beat. Otherwise later beats overwrite that destination anyway.
            move(left, beats == left);
            beats -= left;
            if(!block_done()) break;
            // A node that loads itself again: whole passes need no walk.
            const uint32_t length = bndt();
            // Example: a 4-beat node that loads itself, with 11 beats still owed. 11 % 4 = 3 beats
            // are walked. With 12 owed, 12 % 4 = 0 becomes 4, so the last beat still copies its
            // byte.
            if(reg(kCllr) == link && beats > length) {
                beats %= length;
                if(beats == 0) beats = length; // the last pass is walked to perform its last beat
            }
        }
        schedule();
    }

    void schedule() {
        cancel_event();
        DmaTriggerSource* trig = trigger_source();
        // An event is only needed to raise the completion interrupt on time. Without TCIE the
        // channel is settled lazily at the next register access.
        if(!trig || !enabled() || !(reg(kCcr) & GPDMA_CCR_TCIE) || bndt() == 0) return;
        // The time of the trigger that completes the current block. Example: synced 100 and BNDT 8
        // asks when trigger 108 happens.
        const uint64_t at = trig->trigger_time(synced + bndt());
        if(at == sim::kNever) return;
        // The handle is cleared first, so cancel_event inside sync does not cancel the event that
        // is running.
        event = sim::event_schedule_at(at, [this] {
            event = 0;
            sync();
        });
    }

    // A triggered channel counts triggers from now, so earlier triggers are not owed. A
    // request-driven channel instead notifies the models registered for its request selection,
    // which then pull beats. The list is copied so that callbacks may register more listeners.
    void enable_now() {
        reg(kCsr) &= ~GPDMA_CSR_IDLEF;
        if(DmaTriggerSource* trig = trigger_source()) {
            synced = trig->trigger_count(sim::clock_now_ns());
            schedule();
            return;
        }
        const uint32_t request = reg(kCtr2) & GPDMA_CTR2_REQSEL_Msk;
        const std::vector<Listener> listeners = run.listeners;
        for(const Listener& listener : listeners) {
            if(listener.request == request) listener.callback(number);
        }
    }

    // Each access first settles the owed beats, so the registers read as of the current simulated
    // time. CSAR and CDAR are derived from the host pointers.
    uint32_t reg_read(size_t offset) override {
        sync();
        if(offset == kCsar) return vora_hal_bus_address(source);
        if(offset == kCdar) return vora_hal_bus_address(destination);
        return reg(offset);
    }
    void reg_write(size_t offset, uint32_t value) override {
        sync();
        if(offset == kCcr) {
            if(value & GPDMA_CCR_RESET) {
                // Reset: the channel stops and forgets its transfer; its
                // priority, ports and interrupt enables stay.
                cancel_event();
                // The stored control word keeps the written bits except reset, enable and suspend.
                reg(kCcr) = value & ~(GPDMA_CCR_RESET | GPDMA_CCR_EN | GPDMA_CCR_SUSP);
                reg(kCsr) |= GPDMA_CSR_IDLEF;
                return;
            }
            const bool was_enabled = enabled();
            reg(kCcr) = value;
            // A running channel asked to suspend stops at once here (its
            // beats complete when requested).
            if((value & GPDMA_CCR_EN) && (value & GPDMA_CCR_SUSP)) reg(kCsr) |= GPDMA_CSR_SUSPF;
            // Only a rising enable starts a transfer. A CCR write to a running channel just
            // re-plans its event, and a stopped channel has no event.
            if(!was_enabled && enabled()) enable_now();
            else if(enabled()) schedule();
            if(!enabled()) cancel_event();
            raise_if_flagged();
            return;
        }
        if(offset == kCfcr) {
            // Clears only the CSR flags that the written value names within GPDMA_CFCR_ALL.
            reg(kCsr) &= ~(value & GPDMA_CFCR_ALL);
            return;
        }
        if(offset == kCsr) return; // read-only
        if(offset == kCsar) {
            // The firmware writes bus addresses, which are mapped here to host pointers.
            source = (volatile uint8_t*)bus_pointer(value);
            return;
        }
        if(offset == kCdar) {
            destination = (volatile uint8_t*)bus_pointer(value);
            return;
        }
        if(offset == kClbar) {
            // Only the high address bits form the list base. Node offsets from CLLR are added to
            // it.
            volatile void* base = bus_pointer(value & GPDMA_CLBAR_LBA_Msk);
            list_base = (uintptr_t)base;
            reg(kClbar) = value & GPDMA_CLBAR_LBA_Msk;
            return;
        }
        reg(offset) = value;
    }
    void reg_write_address(size_t offset, const volatile void* address) override {
        sync();
        if(offset == kCsar) source = (volatile uint8_t*)address;
        else if(offset == kCdar) destination = (volatile uint8_t*)address;
        else if(offset == kClbar) {
            // Aligned down to a 64 KiB window. The register keeps the bus form of the address.
            list_base = (uintptr_t)address & ~(uintptr_t)0xFFFF;
            reg(kClbar) = vora_hal_bus_address(address) & GPDMA_CLBAR_LBA_Msk;
        }
    }
};

// One model per channel, kept across runs and reset in place by gpdma_model_attach. attached_run
// is the run they were last set up for.
std::array<Channel, VORA_HAL_GPDMA1_CHANNEL_COUNT> channels;
uint64_t attached_run = 0;

// Finds the first enabled, request-driven channel whose request selection matches, in channel
// order. It attaches the models first if this run has not done so yet.
Channel* serving(uint32_t request) {
    gpdma_model_attach();
    for(Channel& channel : channels) {
        if(channel.enabled() && !channel.triggered() &&
            (channel.reg(kCtr2) & GPDMA_CTR2_REQSEL_Msk) == request) {
            return &channel;
        }
    }
    return nullptr;
}

} // namespace

void gpdma_model_attach() {
    if(attached_run == board_run_id()) return;
    attached_run = board_run_id();
    run = Run{};
    for(uint32_t n = 0; n < channels.size(); n++) {
        // Cleared before reset, so reset's cancel_event does not use a handle from an earlier run.
        channels[n].event = 0; // events of an earlier run are gone with it
        channels[n].reset();
        channels[n].number = n;
        register_block_attach(VORA_HAL_GPDMA1_CHANNEL(n), sizeof(VoraHalGpdmaChannelRegs), &channels[n]);
    }
}

// One beat for a device request. False when no channel serves the request or the channel had
// nothing to move.
bool gpdma_request(uint32_t request) {
    Channel* channel = serving(request);
    return channel && channel->beat();
}

// Moves up to count bytes, one block at a time. Each pass copies the rest of the block, or
// whatever count still allows, with bus_copy_bytes, then advances the addresses without copying
// again. The serving channel is looked up each pass because the end of a block may disable it.
// Returns the bytes moved.
size_t gpdma_request_beats(uint32_t request, size_t count) {
    size_t done = 0;
    while(done < count) {
        Channel* channel = serving(request);
        if(!channel || channel->bndt() == 0) break;
        // The rest of the block in one go, then its end.
        const uint32_t beats = (uint32_t)std::min<size_t>(channel->bndt(), count - done);
        const bool sinc = channel->reg(kCtr1) & GPDMA_CTR1_SINC;
        const bool dinc = channel->reg(kCtr1) & GPDMA_CTR1_DINC;
        bus_copy_bytes(channel->destination, dinc, channel->source, sinc, beats);
        channel->move(beats, false);
        done += beats;
        if(channel->bndt() == 0) channel->block_done();
    }
    return done;
}

uint32_t gpdma_request_pending(uint32_t request) {
    Channel* channel = serving(request);
    // Bytes left in the serving channel's current block, or 0 when no channel serves the request.
    return channel ? channel->bndt() : 0;
}

void gpdma_on_enable(uint32_t request, std::function<void(uint32_t channel)> listener) {
    gpdma_model_attach();
    // The listener is registered for the current run only. It is called with the channel number
    // when a request-driven channel with this request selection is enabled.
    run.listeners.push_back(Listener{request, std::move(listener)});
}

void gpdma_trigger_attach(uint32_t trigger, DmaTriggerSource* source) {
    gpdma_model_attach();
    // Triggers outside 0..63 are ignored.
    if(trigger < run.triggers.size()) run.triggers[trigger] = source;
}

// Describes a triggered channel running a node that reloads size, source and link, so a model can
// find the byte for any trigger. Returns false for any other shape.
bool gpdma_circular_view(uint32_t trigger, GpdmaCircularView* view) {
    gpdma_model_attach();
    for(Channel& channel : channels) {
        if(!channel.enabled() || !channel.triggered() || channel.trigger() != trigger) continue;
        const uint32_t link = channel.reg(kCllr);
        if(!(link & GPDMA_CLLR_ULL) || !(link & GPDMA_CLLR_USA) || !(link & GPDMA_CLLR_UB1)) return false;
        const volatile uint32_t* node = (const volatile uint32_t*)(channel.list_base + (link & GPDMA_CLLR_LA_Msk));
        size_t at = 0;
        // Word layout of the node: CTR1 and CTR2 first if present, then CBR1, the source, the
        // destination if present, then the link.
        if(link & GPDMA_CLLR_UT1) at++;
        if(link & GPDMA_CLLR_UT2) at++;
        const uint32_t length = node[at] & GPDMA_CBR1_BNDT_Msk;
        const volatile uint8_t* start = (const volatile uint8_t*)bus_pointer(node[at + 1]);
        size_t link_at = at + 2 + ((link & GPDMA_CLLR_UDA) ? 1 : 0);
        // The node's link must point back to the same node, meaning the list is one node looping.
        if((node[link_at] & GPDMA_CLLR_LA_Msk) != (link & GPDMA_CLLR_LA_Msk) || length == 0 || !start) return false;
        channel.sync();
        // Beats made so far in the current block tell where beat 1 was.
        const uint32_t made = length - channel.bndt();
        DmaTriggerSource* trig = channel.trigger_source();
        const uint64_t count = trig->trigger_count(sim::clock_now_ns());
        // The last beat was at trigger `count`; it was beat `made` of a pass.
        view->first_trigger = count + 1 - (made == 0 ? length : made);
        // Example: length 8, made 3, count 50. Then 50 + 1 - 3 = 48, so trigger 48 fed beat 1, and
        // 48 % 8 = 0.
        view->first_trigger = view->first_trigger % length; // any beat number one modulo length
        view->source = start;
        view->length = length;
        return true;
    }
    return false;
}

} // namespace host
