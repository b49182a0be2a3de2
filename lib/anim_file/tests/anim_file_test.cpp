// The animation reader over files on the desktop card: what it refuses when
// opening, and what each tick produces.
#include "anim_file/anim_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "anim_builder.h"
#include "storage_fixture.h"

using namespace anim_test;
using storage_test::CardFolder;
using storage_test::run_with_storage;
using storage_test::write_host_file;

namespace {

// Short names for the reader's frame flags; an expected tick combines them with bitwise or, e.g.
// kLast | kLooping.
constexpr uint32_t kNone = AnimFileFrameFlagNone;
constexpr uint32_t kError = AnimFileFrameFlagError;
constexpr uint32_t kLast = AnimFileFrameFlagLast;
constexpr uint32_t kFinished = AnimFileFrameFlagFinished;
constexpr uint32_t kLooping = AnimFileFrameFlagLooping;
constexpr uint32_t kSwitch = AnimFileFrameFlagSwitchToRequested;
constexpr uint32_t kNoChange = AnimFileFrameFlagNoChange;

// What one tick reported and, for a new image, which frame it shows.
struct Tick {
    uint32_t flags;
    size_t index;
    int frame; // seed of the image in the buffer, -1 when not checked
    // Defaulted equality compares flags, index and frame together, so one EXPECT_EQ over a vector
    // of ticks checks all three.
    bool operator==(const Tick&) const = default;
};

// Found by gtest through argument-dependent lookup, so a failing comparison prints each tick's
// fields instead of raw bytes.
void PrintTo(const Tick& tick, std::ostream* out) {
    *out << "{flags " << tick.flags << ", index " << tick.index << ", frame " << tick.frame << "}";
}

// Every frame is raw and 2 x 2 pixels, so its 12 bytes are rgb_image(4, i) with its own index as
// seed, which play() can recognise.
Anim rgb_anim(const std::vector<uint8_t>& durations) {
    Anim anim;
    for(size_t i = 0; i < durations.size(); i++) anim.frames.push_back({0, durations[i], rgb_image(4, (uint8_t)i)});
    return anim;
}

// Opens /ext/a.anim holding content and runs body with the reader and its
// output buffer.
void with_anim(const std::string& content, const std::function<void(AnimFile*, std::string&)>& body) {
    CardFolder card;
    write_host_file(card.ext() / "a.anim", content);
    run_with_storage([&](Storage* storage) {
        AnimFile* anim = anim_file_alloc(storage, "/ext/a.anim");
        ASSERT_NE(anim, nullptr);
        // The buffer is sized from what the reader reports; body must not resize out, or the
        // pointer handed to the reader would no longer point into it.
        std::string out(anim_file_info(anim).out_buffer_size, '\0');
        anim_file_set_out_buf(anim, (uint8_t*)out.data());
        body(anim, out);
        // Freed inside the storage callback.
        anim_file_free(anim);
    });
}

// Ticks count times; a new image is identified by the frame seed whose
// image the buffer holds.
std::vector<Tick> play(AnimFile* anim, const std::string& out, size_t frames, int count) {
    std::vector<Tick> ticks;
    for(int i = 0; i < count; i++) {
        AnimFileFrameInfo info = anim_file_frame(anim);
        int frame = -1;
        // The buffer is compared only when the tick reports a new image; NoChange and Error ticks
        // keep frame -1.
        if(!(info.flags & (kNoChange | kError))) {
            for(size_t seed = 0; seed < frames; seed++) {
                // Tries every seed below frames; since the images differ, at most one matches.
                if(out == rgb_image(4, (uint8_t)seed)) frame = (int)seed;
            }
        }
        ticks.push_back({info.flags, info.index, frame});
    }
    return ticks;
}

} // namespace

// Each case damages a copy of a valid two-frame file and must make anim_file_alloc return null,
// while the undamaged copy must open.
TEST(AnimFileOpen, RefusesMalformedFiles) {
    const Anim good = rgb_anim({1, 1});
    const std::string base = good.bytes();
    // The sections chunk starts at 36; in its lone record bytes 0-3 are the start, 4-7 the end,
    // 8-11 the frame offset, 12 the override, 13-19 the name and 20 its terminator. Each frame
    // record here is 4 + 12 = 16 bytes, so 36 + 21 + 16 is frame record 1.
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"wrong signature", [](std::string& f) { f[7] = '1'; }},
        {"flags set", [](std::string& f) { f[8] = 1; }},
        {"colour format 2", [](std::string& f) { f[11] = 2; }},
        {"no sections", [](std::string& f) { put32(f, 24, 0); }},
        {"no display frames", [](std::string& f) { put32(f, 32, 0); }},
        {"zero width", [](std::string& f) { f[9] = 0; }},
        {"zero height", [](std::string& f) { f[10] = 0; }},
        {"zero frame rate", [](std::string& f) { f[12] = 0; }},
        {"wider than the panel", [](std::string& f) { f[9] = (char)161; }},
        {"taller than the panel", [](std::string& f) { f[10] = 81; }},
        {"one byte too long", [](std::string& f) { f += '\0'; }},
        {"one byte too short", [](std::string& f) { f.pop_back(); }},
        // 36 + S + F equals the file size only in 32-bit arithmetic.
        {"chunk lengths that wrap",
         [](std::string& f) {
             // Sum example: 0xFFFFFFF0 plus the real frame length plus 0x10 is the real frame
             // length plus 2^32, which wraps back so that 36 + S + F equals the file size.
             put32(f, 16, 0xFFFFFFF0u);
             put32(f, 20, (uint32_t)(f.size() - 36 + 0x10));
         }},
        {"empty sections chunk",
         [](std::string& f) {
             // Byte 16 alone holds the chunk length because the default chunk is 21 bytes, below
             // 256.
             const uint32_t s = (uint32_t)(f[16] & 0xFF);
             f.erase(36, s);
             // The frame length now covers everything after the header, so the total size still
             // matches and only the empty chunk is at fault.
             put32(f, 20, (uint32_t)(f.size() - 36));
             put32(f, 16, 0);
         }},
        {"sections chunk not terminated", [](std::string& f) { f[36 + 20] = 'x'; }},
        {"section 0 not default", [](std::string& f) { f[36 + 13] = 'D'; }},
        {"section 0 ends early", [](std::string& f) { put32(f, 36 + 4, 0); }},
        {"section 0 starts late", [](std::string& f) { put32(f, 36, 1); }},
        {"section 0 starts elsewhere", [](std::string& f) { put32(f, 36 + 8, 36 + 21 + 16); }},
    };
    // All files are written to the card before the storage run starts.
    CardFolder card;
    for(size_t i = 0; i < std::size(cases); i++) {
        std::string file = base;
        cases[i].damage(file);
        write_host_file(card.ext() / ("bad" + std::to_string(i) + ".anim"), file);
    }
    write_host_file(card.ext() / "good.anim", base);
    auto result = run_with_storage([&](Storage* storage) {
        AnimFile* anim = anim_file_alloc(storage, "/ext/good.anim");
        EXPECT_NE(anim, nullptr);
        if(anim) anim_file_free(anim);
        for(size_t i = 0; i < std::size(cases); i++) {
            const std::string path = "/ext/bad" + std::to_string(i) + ".anim";
            EXPECT_EQ(anim_file_alloc(storage, path.c_str()), nullptr) << cases[i].what;
        }
        // A missing file must be refused as well; the error count below expects it to log one load
        // error too.
        EXPECT_EQ(anim_file_alloc(storage, "/ext/missing.anim"), nullptr);
    });
    size_t errors = 0;
    // Counts each occurrence of the reader's load-error line; at++ restarts the search just past
    // the previous match.
    for(size_t at = 0; (at = result.console.find("[E][AnimFile] \x1b[0mLoad error", at)) != std::string::npos; at++) {
        errors++;
    }
    EXPECT_EQ(errors, std::size(cases) + 1);
}

TEST(AnimFileOpen, ASectionsChunkLargerThanTheLimitIsRefusedBeforeItIsRead) {
    // Valid files whose second section's name makes the chunk as long as
    // asked ("default" takes 21 bytes, the record 13 and the terminator 1).
    const struct {
        size_t chunk;
        bool opens;
    } cases[] = {{ANIM_FILE_MAX_SECTIONS_LENGTH, true}, {ANIM_FILE_MAX_SECTIONS_LENGTH + 1, false}, {3u << 20, false}};
    for(const auto& c : cases) {
        Anim anim = rgb_anim({1, 1});
        anim.sections = {{"default", 0, 1, 0}, {std::string(c.chunk - 21 - 14, 'n'), 1, 1, 1}};
        // Guards the name-length arithmetic, so a change in the builder cannot quietly test a
        // different chunk length.
        ASSERT_EQ(anim.sections_chunk().size(), c.chunk);
        CardFolder card;
        write_host_file(card.ext() / "a.anim", anim.bytes());
        run_with_storage([&](Storage* storage) {
            AnimFile* file = anim_file_alloc(storage, "/ext/a.anim");
            EXPECT_EQ(file != nullptr, c.opens) << c.chunk;
            if(file) anim_file_free(file);
        });
    }
}

TEST(AnimFileOpen, SectionRecordsBeyondTheCountAreRefused) {
    Anim anim = rgb_anim({1, 1});
    anim.sections = {{"default", 0, 1, 0}, {"x", 1, 1, 1}};
    std::string file = anim.bytes();
    // The chunk still holds both records, so its contents disagree with the stored count.
    put32(file, 24, 1); // one record too many for the count
    CardFolder card;
    write_host_file(card.ext() / "a.anim", file);
    run_with_storage([&](Storage* storage) { EXPECT_EQ(anim_file_alloc(storage, "/ext/a.anim"), nullptr); });
}

TEST(AnimFileTick, HoldsFramesForTheirDurationAndLoopsOrFinishes) {
    // Display frames: 0 image 0, 1-3 image 1, 4 image 2.
    const Anim anim = rgb_anim({1, 3, 1});
    with_anim(anim.bytes(), [&](AnimFile* reader, std::string& out) {
        const AnimFileInfo info = anim_file_info(reader);
        EXPECT_EQ(info.width, 2u);
        EXPECT_EQ(info.height, 2u);
        EXPECT_EQ(info.fps, 10u);
        EXPECT_EQ(info.frames, 5u);
        // 2 x 2 pixels of three bytes each.
        EXPECT_EQ(info.out_buffer_size, 12u);
        ASSERT_TRUE(anim_file_set_section(reader, AnimFilePlayFlagLoop, "default"));
        const std::vector<Tick> looping = {
            {kSwitch, 0, 0}, {kNone, 0, 1}, {kNoChange, 1, -1}, {kNoChange, 2, -1},
            {kLast | kLooping, 3, 2}, {kNone, 0, 0}, {kNone, 0, 1},
        };
        // The first tick switches to "default" and shows image 0; image 1 is held for two NoChange
        // ticks; image 2 ends the range with kLast | kLooping, and the next ticks start again at
        // image 0.
        EXPECT_EQ(play(reader, out, 3, 7), looping);
    });
    // Without a set_section call the reader still starts with a switch and plays "default" once;
    // once finished it reports NoChange and changes nothing.
    with_anim(anim.bytes(), [&](AnimFile* reader, std::string& out) {
        const std::vector<Tick> once = {
            {kSwitch, 0, 0}, {kNone, 0, 1}, {kNoChange, 1, -1}, {kNoChange, 2, -1},
            {kLast | kFinished, 3, 2}, {kNoChange, 4, -1}, {kNoChange, 4, -1},
        };
        EXPECT_EQ(play(reader, out, 3, 7), once);
        EXPECT_EQ(out, rgb_image(4, 2)); // the last image stays
    });
}

TEST(AnimFileTick, ARangeEndingWhileAnImageIsHeldStartsWithItsFirstImage) {
    // The last image lasts three display frames (2-4); the range loops on the
    // tick after them, with its first image and without skipping a frame.
    const Anim anim = rgb_anim({1, 1, 3});
    with_anim(anim.bytes(), [&](AnimFile* reader, std::string& out) {
        ASSERT_TRUE(anim_file_set_section(reader, AnimFilePlayFlagLoop, "default"));
        const std::vector<Tick> ticks = {
            {kSwitch, 0, 0}, {kNone, 0, 1}, {kNone, 1, 2}, {kNoChange, 2, -1}, {kNoChange, 3, -1},
            {kLooping, 4, 0}, {kNone, 0, 1}, {kNone, 1, 2},
        };
        // After the three ticks of image 2 the sixth tick already shows image 0 and reports
        // kLooping without kLast.
        EXPECT_EQ(play(reader, out, 3, 8), ticks);
    });
    // A pending section taking over at that moment starts the same way.
    Anim switching = rgb_anim({1, 1, 3, 1});
    // Display frames: 0 image 0, 1 image 1, 2-4 image 2, 5 image 3. "tail" covers 2-4 starting at
    // frame record 2; "last" covers 5 at record 3.
    switching.sections = {{"default", 0, 5, 0}, {"tail", 2, 4, 2}, {"last", 5, 5, 3}};
    with_anim(switching.bytes(), [&](AnimFile* reader, std::string& out) {
        ASSERT_TRUE(anim_file_set_section(reader, AnimFilePlayFlagNone, "tail"));
        // With PlayFlagNone the switch happens on the next tick and shows image 2 at once.
        EXPECT_EQ(play(reader, out, 4, 2), (std::vector<Tick>{{kSwitch, 2, 2}, {kNoChange, 2, -1}}));
        ASSERT_TRUE(anim_file_set_section(reader, AnimFilePlayFlagFinishCurrent, "last"));
        // FinishCurrent lets "tail" finish holding image 2, then "last" shows image 3 together
        // with kLast and kFinished, since its range is a single frame played once.
        EXPECT_EQ(play(reader, out, 4, 3),
                  (std::vector<Tick>{{kNoChange, 3, -1}, {kSwitch | kLast | kFinished, 4, 3}, {kNoChange, 5, -1}}));
    });
}

TEST(AnimFileTick, FinishCurrentWaitsForTheEndOfTheActiveRange) {
    // Five one-frame images, so display frame n shows image n. Two sections share the name "b".
    Anim anim = rgb_anim({1, 1, 1, 1, 1});
    anim.sections = {{"default", 0, 4, 0}, {"b", 1, 2, 1}, {"d", 3, 4, 3}, {"b", 1, 1, 1}};
    with_anim(anim.bytes(), [&](AnimFile* reader, std::string& out) {
        // The two ticks reach image 1 inside "default" before any section is requested.
        EXPECT_EQ(play(reader, out, 5, 2), (std::vector<Tick>{{kSwitch, 0, 0}, {kNone, 0, 1}}));
        // In the middle of the range: pending until its end.
        ASSERT_TRUE(anim_file_set_section(reader, AnimFilePlayFlagFinishCurrent, "d"));
        // "d" takes over only after the held range ends; it then plays its two frames, loops once
        // and finishes.
        EXPECT_EQ(play(reader, out, 5, 5), (std::vector<Tick>{
                                               {kNone, 1, 2},
                                               {kNone, 2, 3},
                                               {kLast | kSwitch, 3, 4},
                                               {kNone, 3, 3},
                                               {kLast | kFinished, 3, 4},
                                           }));
        // Sitting on the end frame: at once. The last "b" (frames 1-1) wins.
        ASSERT_TRUE(anim_file_set_section(reader, AnimFilePlayFlagFinishCurrent, "b"));
        EXPECT_EQ(play(reader, out, 5, 2), (std::vector<Tick>{{kSwitch | kLast | kFinished, 1, 1}, {kNoChange, 1, -1}}));
        // An unknown name is refused with false.
        EXPECT_FALSE(anim_file_set_section(reader, AnimFilePlayFlagNone, "nothing"));
    });
}

TEST(AnimFileTick, Gray4FramesComeOutAsGreyRgb888) {
    // 3 x 3 pixels: an odd count packs into 5 bytes, the last low nibble unused.
    const std::string packed = std::string("\x01\x23\x45\x67\xF0", 5);
    Anim anim;
    anim.width = 3;
    anim.height = 3;
    anim.color_format = 1;
    // The RLE frame uses 1-byte blocks: a run of four 0xFF and one literal 0xF0, which decode to
    // nine nibbles of 15.
    anim.frames = {{0, 1, packed}, {1, 1, rle_encode(std::string(4, '\xFF') + '\xF0', 1)}};
    with_anim(anim.bytes(), [&](AnimFile* reader, std::string& out) {
        // 9 pixels of three bytes each.
        ASSERT_EQ(out.size(), 27u);
        EXPECT_EQ(anim_file_frame(reader).flags, kSwitch);
        const uint8_t values[] = {0, 1, 2, 3, 4, 5, 6, 7, 15};
        for(size_t i = 0; i < 9; i++) {
            for(size_t c = 0; c < 3; c++) EXPECT_EQ((uint8_t)out[i * 3 + c], values[i] * 16) << i;
        }
        EXPECT_EQ(anim_file_frame(reader).flags, kLast | kFinished);
        EXPECT_EQ(out, std::string(27, '\xF0'));
    });
}

// Each case is a one-frame file that must open and then report exactly kError on two ticks in a
// row.
TEST(AnimFileTick, BrokenFramesReportErrors) {
    const std::string image = rgb_image(4, 1);
    const struct {
        const char* what;
        Frame frame;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"raw frame too short", {0, 1, image.substr(0, 11)}, nullptr},
        {"raw frame too long", {0, 1, image + 'x'}, nullptr},
        {"raw frame without duration", {0, 0, image}, nullptr},
        {"RLE frame without duration", {1, 0, rle_encode(image, 3)}, nullptr},
        {"RLE frame decoding short", {1, 1, rle_encode(image.substr(0, 9), 3)}, nullptr},
        {"RLE frame decoding long", {1, 1, rle_encode(image + "abc", 3)}, nullptr},
        {"RLE frame cut inside a literal run", {1, 1, std::string("\x84", 1) + image.substr(0, 6)}, nullptr},
        {"unknown encoding", {2, 1, image}, nullptr},
        {"RLE frame longer than the largest", {1, 1, rle_encode(image, 3)}, [](std::string& f) { put16(f, 13, 3); }},
        {"RLE frame in a file without any", {1, 1, rle_encode(image, 3)}, [](std::string& f) { put16(f, 13, 0); }},
    };
    for(const auto& c : cases) {
        Anim anim;
        anim.frames = {c.frame};
        // A zero-duration frame makes display_frames() 0, so a default section is given and the
        // display count patched to 1, letting the file open and leaving the failure to the tick.
        if(c.frame.duration == 0) anim.sections = {{"default", 0, 0, 0}};
        std::string file = anim.bytes();
        if(c.frame.duration == 0) put32(file, 32, 1);
        // Case-specific header edits, such as lowering the largest-RLE-frame field at byte 13
        // below the frame's real size.
        if(c.damage) c.damage(file);
        with_anim(file, [&](AnimFile* reader, std::string&) {
            EXPECT_EQ(anim_file_frame(reader).flags, kError) << c.what;
            EXPECT_EQ(anim_file_frame(reader).flags, kError) << c.what;
        });
    }
}

TEST(AnimFileTick, RleFramesAndDurationOverrides) {
    // Section "slow" shows image 1 for 2 display frames instead of its own 1,
    // which covers the rest of the range: image 2 is never shown.
    Anim anim;
    // Images 0 and 1 are RLE with 3-byte blocks; image 1 is twelve bytes of 0x07 and image 2 is
    // raw.
    anim.frames = {{1, 1, rle_encode(rgb_image(4, 0), 3)}, {1, 1, rle_encode(std::string(12, '\x07'), 3)},
                   {0, 1, rgb_image(4, 2)}};
    anim.sections = {{"default", 0, 2, 0}, {"slow", 1, 2, 1, 2}};
    with_anim(anim.bytes(), [&](AnimFile* reader, std::string& out) {
        EXPECT_EQ(play(reader, out, 3, 1), (std::vector<Tick>{{kSwitch, 0, 0}}));
        ASSERT_TRUE(anim_file_set_section(reader, AnimFilePlayFlagNone, "slow"));
        // With PlayFlagNone the next tick switches and decodes image 1.
        EXPECT_EQ(anim_file_frame(reader).flags, kSwitch);
        EXPECT_EQ(out, std::string(12, '\x07'));
        // Image 1 is held on both remaining ticks of "slow"; the range then reports kFinished and
        // nothing changes after.
        EXPECT_EQ(play(reader, out, 3, 3), (std::vector<Tick>{{kNoChange, 1, -1}, {kFinished, 2, -1}, {kNoChange, 2, -1}}));
        EXPECT_EQ(out, std::string(12, '\x07'));
    });
}
