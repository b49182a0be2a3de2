// The core runtime and the decoders on the processor: the heap, strings and
// the formatter, CRC-32 and heatshrink decoding of a reference stream.
#include <cstring>

#include "checks.h"
#include "embedded_vectors.h"
#include "heatshrink/heatshrink_decoder.h"
#include "icount.h"
#include "toolbox/crc32_calc.h"
#include "vora/core/memmgr.h"
#include "vora/core/printf.h"
#include "vora/core/vora_string.h"

namespace {

void check_heap() {
    vora_free(vora_malloc(1)); // the heap is laid out at its first use
    // Measured after the first-use layout, so the final equality compares only what this check
    // itself allocates.
    size_t free_before = memmgr_get_free_heap();
    CHIP_EXPECT(free_before > 1024 * 1024);
    uint8_t* a = static_cast<uint8_t*>(vora_malloc(1000));
    uint8_t* b = static_cast<uint8_t*>(vora_malloc(3));
    // Alignment is checked on the first block only.
    CHIP_EXPECT(a && b && (reinterpret_cast<uintptr_t>(a) & 7) == 0);
    bool zeroed = true;
    for(int i = 0; i < 1000; i++) zeroed = zeroed && a[i] == 0;
    CHIP_EXPECT(zeroed);
    memset(a, 0x5A, 1000);
    // Growing keeps the old 1000 bytes and zero-fills the new tail, so a[999] stays 0x5A while
    // a[1000] reads 0.
    a = static_cast<uint8_t*>(vora_realloc(a, 5000));
    CHIP_EXPECT(a[0] == 0x5A && a[999] == 0x5A && a[1000] == 0);
    vora_free(a);
    vora_free(b);
    CHIP_EXPECT(memmgr_get_free_heap() == free_before);
}

void check_strings() {
    VoraString* s = vora_string_alloc();
    // -42 after a literal '-' prints "--42", and 4000000000 needs %lu because it does not fit a
    // signed 32-bit value.
    vora_string_printf(s, "%s-%d-%04x-%lu", "abc", -42, 0xBEEFu, 4000000000ul);
    CHIP_EXPECT(strcmp(vora_string_get_cstr(s), "abc--42-beef-4000000000") == 0);
    vora_string_cat_str(s, "!");
    // The 23 formatted characters plus "!" make 24.
    CHIP_EXPECT(vora_string_size(s) == 24);
    vora_string_free(s);
    char line[16];
    // "%5.2f" pads 3.14 to width 5 as " 3.14", and "|x" brings the count to 7.
    CHIP_EXPECT(vora_snprintf(line, sizeof(line), "%5.2f|%c", 3.14159, 'x') == 7);
    CHIP_EXPECT(strcmp(line, " 3.14|x") == 0);
}

void check_crc32() {
    // A seed of 0 starts a fresh CRC, and this input has the well-known CRC-32 check value.
    CHIP_EXPECT(crc32_calc_buffer(0, "123456789", 9) == 0xCBF43926u);
    // In pieces, as files are checked.
    uint32_t crc = crc32_calc_buffer(0, chip_vector_resources_tar, 1000);
    // Passing the earlier result as the seed continues the same CRC, so two pieces must equal one
    // pass.
    crc = crc32_calc_buffer(crc, chip_vector_resources_tar + 1000, chip_vector_resources_tar_size - 1000);
    uint32_t start = icount_now();
    uint32_t whole = crc32_calc_buffer(0, chip_vector_resources_tar, chip_vector_resources_tar_size);
    icount_report("CRC-32", icount_since(start), chip_vector_resources_tar_size);
    CHIP_EXPECT(crc == whole);
}

void check_heatshrink() {
    HeatshrinkDecoder* decoder = heatshrink_decoder_alloc(256, 11, 4);
    CHIP_EXPECT(decoder != nullptr);
    if(!decoder) return;
    // The extra 64 bytes let surplus output show up as a size mismatch instead of being cut off at
    // the exact length.
    uint8_t* out = static_cast<uint8_t*>(vora_malloc(chip_vector_resources_tar_size + 64));
    size_t in_pos = 0, out_pos = 0;
    const uint8_t* in = chip_vector_resources_tar_hs;
    uint32_t start = icount_now();
    while(in_pos < chip_vector_resources_tar_hs_size) {
        // Sink can take fewer bytes than offered once its input buffer fills, so in_pos advances
        // by the count accepted.
        in_pos += heatshrink_decoder_sink(decoder, in + in_pos, chip_vector_resources_tar_hs_size - in_pos);
        HeatshrinkPollResult r;
        do {
            size_t produced = 0;
            size_t room = chip_vector_resources_tar_size + 64 - out_pos;
            // Polling continues until no more output is pending, which frees room for the next
            // sink.
            r = heatshrink_decoder_poll(decoder, out + out_pos, room < 512 ? room : 512, &produced);
            out_pos += produced;
        } while(r == HeatshrinkPollMore);
    }
    // After all input is taken, finish reports pending output that the poll then drains.
    while(heatshrink_decoder_finish(decoder) == HeatshrinkFinishMore) {
        size_t produced = 0;
        heatshrink_decoder_poll(decoder, out + out_pos, 512, &produced);
        out_pos += produced;
    }
    icount_report("heatshrink decoding (per output byte)", icount_since(start), out_pos);
    CHIP_EXPECT(out_pos == chip_vector_resources_tar_size);
    CHIP_EXPECT(memcmp(out, chip_vector_resources_tar, chip_vector_resources_tar_size) == 0);
    vora_free(out);
    heatshrink_decoder_free(decoder);
}

void check_icount() {
    // A loop unlike the calibration one measures its own length within 1 %:
    // the emulator counts instructions, not host time.
    uint64_t measured = icount_measure_known_loop(200000);
    chip_check_printf("  known loop of 600000 instructions measures %lu\n", (unsigned long)measured);
    // 200000 iterations yield 600000 instructions, and the 1 % bounds are 594000 and 606000.
    CHIP_EXPECT(measured > 594000 && measured < 606000);
}

} // namespace

const ChipCheck chip_runtime_checks[] = {
    {"instruction counting measures a known loop", check_icount},
    {"heap: aligned, zero-filled, reallocated, all given back", check_heap},
    {"strings and the formatter", check_strings},
    {"CRC-32", check_crc32},
    {"heatshrink decodes the reference stream", check_heatshrink},
};
const uint32_t chip_runtime_check_count = sizeof(chip_runtime_checks) / sizeof(chip_runtime_checks[0]);
