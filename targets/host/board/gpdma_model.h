#pragma once
// The GPDMA1 channels of the desktop board: byte beats from a source to a
// destination address, incrementing either side, blocks of BNDT bytes,
// suspend and reset, the transfer-complete flag and interrupt, linked lists
// (a node reloads the registers its link selects; a node that links to
// itself makes a circular transfer) and trigger inputs (one burst per
// trigger).
//
// A peripheral with a request line asks for beats when it can take or give
// them. A channel gated by a trigger counts the triggers its source reports
// and settles lazily: beats nobody can observe are counted, not performed,
// and an event is scheduled only while the channel's transfer-complete
// interrupt is enabled.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace host {

// A trigger input of the DMA (a timer's trigger output, say).
struct DmaTriggerSource {
    virtual ~DmaTriggerSource() = default;
    // Triggers since the source was attached, up to and including time `ns`.
    virtual uint64_t trigger_count(uint64_t ns) = 0;
    // Device time of trigger number `count` (counted as above), or
    // sim::kNever when the source will not reach it as it runs now.
    virtual uint64_t trigger_time(uint64_t count) = 0;
};

// Attaches the sixteen channel blocks for the current power-on (at the
// first use in each run).
void gpdma_model_attach();
// One beat for the enabled channel that serves `request`; false when no
// channel took it.
bool gpdma_request(uint32_t request);
// Up to `count` beats in a row; returns how many were made.
size_t gpdma_request_beats(uint32_t request, size_t count);
// Bytes left in the block of the enabled channel that serves `request`
// (0 when none does).
uint32_t gpdma_request_pending(uint32_t request);
// Called whenever a channel that serves `request` is enabled, for the
// current power-on.
void gpdma_on_enable(uint32_t request, std::function<void(uint32_t channel)> listener);
// A trigger input's source, for the current power-on.
void gpdma_trigger_attach(uint32_t trigger, DmaTriggerSource* source);

// Where a circular transfer gated by `trigger` stands: the beat made at
// trigger number t reads source[(t - first_trigger) % length].
struct GpdmaCircularView {
    uint64_t first_trigger = 0;
    const volatile uint8_t* source = nullptr;
    uint32_t length = 0;
};
// False when no enabled channel runs a self-linked list on that trigger.
bool gpdma_circular_view(uint32_t trigger, GpdmaCircularView* view);

} // namespace host
