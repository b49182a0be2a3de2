/*
 * Starts the back and front display services on top of the power fixture, back first, and hands
 * the test body a Context holding their records. It closes those records once the body returns.
 * The rest builds the test frames: front ones as blue, green and red bytes, back ones as one level
 * per pixel, with text drawn from a 3 × 5 bit font. It also computes in double precision the
 * duties a front frame should produce, and compares a scaled picture's PNG bytes with a stored
 * golden.
 */
#include "display_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "power_fixture.h"
#include "vora/core/record.h"
#include "vora/core/thread.h"

namespace display_test {
namespace fs = std::filesystem;

host::testing::RunResult run_displays(const std::function<void(Context&)>& body, const DisplaySetup& setup) {
    power_test::PowerSetup power;
    power.charger.battery_present = setup.battery_present;
    // On the desktop board the panels' peripheral models run their events on
    // whichever task is current, which the chip would run on its interrupt
    // stack: the power thread's desktop depth says nothing about its chip
    // stack here (the power tests keep that check).
    power.check_stack_margin = false;
    return power_test::run_power(
        [&](power_test::Context& c) {
            // Both panel models and the OCTOSPI model are reached before either service thread
            // starts, the OCTOSPI model with its slowdown set.
            host::LedMatrixModel::instance();
            host::Ssd1320Model::instance();
            host::OctospiModel::instance().set_slowdown(setup.octospi_slowdown);
            // back and front stay null unless their service is started below.
            Context context{c.power, nullptr, nullptr};
            // In the service table's order: the back display, then the front.
            if(setup.back) {
                VoraThread* thread = vora_thread_alloc_service("BackDisplaySrv", 4096, back_display_srv, nullptr);
                vora_thread_set_appid(thread, "back_display");
                vora_thread_start(thread);
                context.back = (BackDisplaySrv*)vora_record_open(RECORD_BACK_DISPLAY);
            }
            if(setup.front) {
                VoraThread* thread = vora_thread_alloc_service("FrontDisplaySrv", 4096, front_display_srv, nullptr);
                vora_thread_set_appid(thread, "front_display");
                vora_thread_start(thread);
                context.front = (FrontDisplaySrv*)vora_record_open(RECORD_FRONT_DISPLAY);
            }
            body(context);
            // The records are closed in the reverse of their opening order, front first.
            if(setup.front) vora_record_close(RECORD_FRONT_DISPLAY);
            if(setup.back) vora_record_close(RECORD_BACK_DISPLAY);
        },
        power);
}

namespace {

constexpr uint32_t kFrontWidth = 72, kFrontHeight = 16, kBackWidth = 160, kBackHeight = 80;

// A 3 x 5 pixel font: five rows of three bits per character.
const char* glyph(char c) {
    // Each glyph is fifteen characters, read row by row; any character not listed draws nothing.
    switch(c) {
    case 'A': return "010101111101101";
    case 'D': return "110101101101110";
    case 'E': return "111100110100111";
    case 'K': return "101101110101101";
    case 'O': return "111101101101111";
    case 'P': return "111101111100100";
    case 'T': return "111010010010010";
    case 'U': return "101101101101111";
    case '0': return "111101101101111";
    case '1': return "010110010010111";
    case '2': return "111001111100111";
    case '%': return "101001010100101";
    default: return "000000000000000";
    }
}

// Calls plot(x, y) for each lit pixel of the text at scale `scale`.
template <typename Plot> void draw_text(const std::string& text, uint32_t x0, uint32_t y0, uint32_t scale, Plot plot) {
    for(size_t i = 0; i < text.size(); i++) {
        const char* g = glyph(text[i]);
        for(uint32_t row = 0; row < 5; row++) {
            for(uint32_t col = 0; col < 3; col++) {
                if(g[row * 3 + col] != '1') continue;
                for(uint32_t dy = 0; dy < scale; dy++) {
                    for(uint32_t dx = 0; dx < scale; dx++) {
                        // Each character advances 4 × scale, three columns plus a blank one. At
                        // scale 2 from x0 2, the second character starts at x 10.
                        plot(x0 + (uint32_t)i * 4 * scale + col * scale + dx, y0 + row * scale + dy);
                    }
                }
            }
        }
    }
}

} // namespace

Frame front_frame_gradient() {
    Frame frame(kFrontWidth * kFrontHeight * 3);
    for(uint32_t y = 0; y < kFrontHeight; y++) {
        for(uint32_t x = 0; x < kFrontWidth; x++) {
            uint8_t* p = &frame[(y * kFrontWidth + x) * 3];
            p[0] = (uint8_t)(y * 17); // blue down
            // x × 255 / 71 is integer division, so x 1 gives 3 and x 71 gives 255.
            p[1] = (uint8_t)(255 - x * 255 / 71); // green falls to the right
            p[2] = (uint8_t)(x * 255 / 71); // red rises to the right
        }
    }
    return frame;
}

Frame front_frame_corners(uint8_t blue, uint8_t green, uint8_t red) {
    Frame frame(kFrontWidth * kFrontHeight * 3, 0);
    // Indices 0, 71, 1080 and 1151 are the first and last pixels of the first and last rows.
    for(uint32_t at : {0u, kFrontWidth - 1, (kFrontHeight - 1) * kFrontWidth, kFrontHeight * kFrontWidth - 1}) {
        frame[at * 3] = blue;
        frame[at * 3 + 1] = green;
        frame[at * 3 + 2] = red;
    }
    return frame;
}

Frame front_frame_text(const std::string& text) {
    Frame frame(kFrontWidth * kFrontHeight * 3, 0);
    draw_text(text, 2, 3, 2, [&](uint32_t x, uint32_t y) {
        // At scale 2 from (2, 3) the text spans rows 3 to 12, and "UPDATE 2" ends at column 63;
        // this check drops anything that would fall outside the frame.
        if(x >= kFrontWidth || y >= kFrontHeight) return;
        uint8_t* p = &frame[(y * kFrontWidth + x) * 3];
        p[0] = (uint8_t)(40 + x * 2); // a blue-to-white tint across the line
        p[1] = 200;
        p[2] = 255;
    });
    return frame;
}

Frame back_frame_gradient() {
    Frame frame(kBackWidth * kBackHeight);
    for(uint32_t y = 0; y < kBackHeight; y++) {
        // The sum wraps within a byte: x 159 and y 79 give 334, which is stored as 78.
        for(uint32_t x = 0; x < kBackWidth; x++) frame[y * kBackWidth + x] = (uint8_t)((x * 255 / 159 + y) & 0xFF);
    }
    return frame;
}

Frame back_frame_corners(uint8_t level) {
    Frame frame(kBackWidth * kBackHeight, 0);
    for(uint32_t at : {0u, kBackWidth - 1, (kBackHeight - 1) * kBackWidth, kBackHeight * kBackWidth - 1}) frame[at] = level;
    return frame;
}

Frame back_frame_text(const std::string& text) {
    Frame frame(kBackWidth * kBackHeight, 0x10);
    for(uint32_t x = 8; x < 152; x++) frame[68 * kBackWidth + x] = 0x80; // a rule under the text
    // At scale 6 each character is 24 columns wide, and the text covers rows 20 to 49, above the
    // rule on row 68; its level 0x60 + 2y rises from 136 to 194.
    draw_text(text, 10, 20, 6, [&](uint32_t x, uint32_t y) {
        if(x < kBackWidth && y < kBackHeight) frame[y * kBackWidth + x] = (uint8_t)(0x60 + y * 2);
    });
    return frame;
}

std::vector<uint16_t> expected_duties(const Frame& frame, uint8_t brightness) {
    std::vector<uint16_t> out(kFrontWidth * kFrontHeight * 3);
    // The scale is computed in integers, as the table builds it: brightness 13 gives 8519.
    const double scale = (double)(std::min<uint8_t>(brightness, 100) * 65535 / 100);
    for(size_t pixel = 0; pixel < kFrontWidth * kFrontHeight; pixel++) {
        for(uint32_t byte = 0; byte < 3; byte++) {
            // 0.35 is written out here; it is the value FRONT_DISPLAY_GAMMA holds.
            const double value = scale * std::pow(frame[pixel * 3 + byte] / 255.0, 1.0 / 0.35);
            // Frame bytes are blue, green, red, so byte 0 lands at colour 2 and byte 2 at colour
            // 0.
            out[pixel * 3 + (2 - byte)] = (uint16_t)value;
        }
    }
    return out;
}

std::string golden_path(const std::string& name) {
    return std::string(DISPLAY_GOLDEN_DIR) + "/" + name + ".png";
}

void expect_golden(const view::Picture& picture, const std::string& name, int scale) {
    const std::string candidate = (fs::current_path() / (name + ".png")).string();
    // The candidate is written to the working folder before any check, so it is there to inspect
    // when the comparison fails.
    ASSERT_TRUE(view::picture_write_png(view::picture_scale(picture, scale), candidate));
    std::ifstream got(candidate, std::ios::binary), want(golden_path(name), std::ios::binary);
    ASSERT_TRUE(want.good()) << "no golden " << golden_path(name) << "; candidate in " << candidate;
    const std::string got_bytes{std::istreambuf_iterator<char>(got), {}};
    const std::string want_bytes{std::istreambuf_iterator<char>(want), {}};
    // Equality is checked on the whole file's bytes, so the PNG encoding must match, not only the
    // pixels.
    EXPECT_TRUE(got_bytes == want_bytes) << name << " differs from its golden; candidate in " << candidate;
}

} // namespace display_test
