// Fuzz target: arbitrary streams under every window and lookahead, fed and
// drained in pieces chosen by the input.
//
// Input: byte 0 low nibble = window - 4 (mod 12), high nibble = lookahead - 3
// (mod window - 3); byte 1 chooses the piece sizes; the rest is the stream.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "heatshrink/heatshrink_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 2) return 0;
    const uint8_t window_sz2 = static_cast<uint8_t>(HEATSHRINK_WINDOW_SZ2_MIN + (data[0] & 0x0F) % 12);
    const uint8_t lookahead_sz2 =
        static_cast<uint8_t>(HEATSHRINK_LOOKAHEAD_SZ2_MIN + (data[0] >> 4) % (window_sz2 - 3));
    const size_t input_buffer_size = 1 + (data[1] & 0x07) * 97;
    const size_t sink_piece = 1 + ((data[1] >> 3) & 0x03) * 211;
    const size_t poll_size = 1 + (data[1] >> 5) * 300;
    data += 2;
    size -= 2;

    HeatshrinkDecoder* decoder = heatshrink_decoder_alloc(input_buffer_size, window_sz2, lookahead_sz2);
    if(!decoder) std::abort();
    std::vector<uint8_t> out(poll_size); // exact size: any overrun is caught
    const size_t output_limit = size * 8 / (1u + window_sz2 + lookahead_sz2) * (size_t{1} << lookahead_sz2) + size;
    size_t position = 0;
    size_t total = 0;
    for(;;) {
        if(position < size) {
            const size_t offer = size - position < sink_piece ? size - position : sink_piece;
            position += heatshrink_decoder_sink(decoder, data + position, offer);
        }
        HeatshrinkPollResult poll;
        do {
            size_t produced = 0;
            poll = heatshrink_decoder_poll(decoder, out.data(), out.size(), &produced);
            if(produced > out.size()) std::abort();
            total += produced;
            if(total > output_limit) std::abort();
        } while(poll == HeatshrinkPollMore);
        if(position == size && heatshrink_decoder_finish(decoder) == HeatshrinkFinishDone) break;
    }
    heatshrink_decoder_free(decoder);
    return 0;
}
