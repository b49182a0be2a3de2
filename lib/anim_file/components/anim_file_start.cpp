// Ranges: making a requested section active, now or once the active one has
// ended, and what happens at the end of the active range.
#include "anim_file/anim_file_i.h"

namespace {

void make_active(AnimFile* anim, const AnimFileRange* range, AnimFileFrameFlag flag) {
    anim->start.active = *range;
    anim->seq.disp_frame_idx = range->start;
    anim->seq.last_disp_frame = range->end;
    anim->seq.requested_file_frame = range->start_offset;
    anim->seq.remaining_duration = range->start_duration_override;
    // The range's first image is loaded afresh on its first display frame,
    // even when it is the image already in the buffers.
    anim->seq.loaded_file_frame = 0;
    anim->seq.flags |= flag;
}

} // namespace

void anim_file_start_set_requested(AnimFile* anim, const AnimFileRange* range) {
    if((range->flags & AnimFilePlayFlagFinishCurrent) &&
       anim->seq.disp_frame_idx != anim->start.active.end) {
        anim->start.pending = *range;
        anim->start.is_pending = true;
        return;
    }
    make_active(anim, range, AnimFileFrameFlagSwitchToRequested);
    anim->start.is_pending = false;
}

bool anim_file_start_last_frame(AnimFile* anim) {
    if(anim->start.is_pending) {
        const AnimFileRange pending = anim->start.pending;
        anim->start.is_pending = false;
        make_active(anim, &pending, AnimFileFrameFlagSwitchToRequested);
        return true;
    }
    if(anim->start.active.flags & AnimFilePlayFlagLoop) {
        const AnimFileRange active = anim->start.active;
        make_active(anim, &active, AnimFileFrameFlagLooping);
        return true;
    }
    anim->seq.flags |= AnimFileFrameFlagFinished;
    return false;
}
