// anim_pack's files played by the firmware's reader on the desktop card, and
// the tool's refusals.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "anim_file/anim_file.h"
#include "anim_writer.h"
#include "storage_fixture.h"

using namespace assets;
using storage_test::CardFolder;
using storage_test::run_with_storage;

namespace {

// status is pclose's wait status, zero only when the tool exited with zero; output holds stdout
// and stderr together.
struct ToolRun {
    int status;
    std::string output;
};

ToolRun run_tool(const std::string& args) {
    ToolRun run{-1, ""};
    // The command runs through the shell with stderr folded into stdout, so refusal messages can
    // be searched in output.
    FILE* pipe = popen((std::string(ANIM_PACK_BIN) + " " + args + " 2>&1").c_str(), "r");
    std::array<char, 256> chunk;
    while(size_t n = fread(chunk.data(), 1, chunk.size(), pipe)) run.output.append(chunk.data(), n);
    run.status = pclose(pipe);
    return run;
}

Picture make_picture(uint32_t w, uint32_t h, int seed) {
    Picture picture;
    picture.width = w;
    picture.height = h;
    // Values change only every third pixel: with seed 0, pixels 0-2 get v=0 and pixels 3-5 get
    // v=17, while each seed step shifts all values by 60 so the test pictures differ.
    for(uint32_t i = 0; i < w * h; i++) {
        // A few equal neighbours so that RLE has runs to find.
        const uint8_t v = static_cast<uint8_t>(seed * 60 + (i / 3) * 17);
        // Every fourth pixel is half transparent, so alpha does not follow the runs of three.
        picture.pixels.push_back({v, static_cast<uint8_t>(v * 3), static_cast<uint8_t>(255 - v),
                                  static_cast<uint8_t>(i % 4 == 0 ? 128 : 255)});
    }
    return picture;
}

// The reader's output for a picture: RGB888 as stored, Gray4 widened to
// all three channels.
std::string expected_output(const Picture& picture, AnimFormat format) {
    // The expected bytes are computed with anim_pack_image rather than written out by hand.
    const std::vector<uint8_t> packed = anim_pack_image(picture, format);
    if(format == AnimFormat::Rgb888) return std::string(packed.begin(), packed.end());
    std::string out;
    for(size_t i = 0; i < picture.pixels.size(); i++) {
        // Gray4 holds two pixels per byte, the even pixel in the high nibble; a level is scaled by
        // 16, so level 15 becomes 240 in each of R, G and B.
        const uint8_t level = i % 2 == 0 ? packed[i / 2] >> 4 : packed[i / 2] & 0x0F;
        out.append(3, static_cast<char>(level * 16));
    }
    return out;
}

// Ticks count times and returns, per tick, the index of the picture the
// buffer shows on a new image, -1 for no change, -2 for none of them.
std::vector<int> play(AnimFile* anim, const std::string& out, const std::vector<std::string>& images, int count,
                      std::vector<uint32_t>* flags) {
    std::vector<int> shown;
    for(int i = 0; i < count; i++) {
        const AnimFileFrameInfo info = anim_file_frame(anim);
        flags->push_back(info.flags);
        int which = -1;
        // A NoChange tick leaves the buffer as it was and gets -1 without comparing; otherwise the
        // buffer must equal some picture's expected bytes, and were several equal the last index
        // would be kept.
        if(!(info.flags & AnimFileFrameFlagNoChange)) {
            which = -2;
            for(size_t k = 0; k < images.size(); k++) {
                if(images[k] == out) which = static_cast<int>(k);
            }
        }
        shown.push_back(which);
    }
    return shown;
}

} // namespace

TEST(AnimPack, PackedFramesPlayAsTheToolSays) {
    CardFolder card;
    // Picture 1 is given ":2" below, so it lasts two display frames and the file holds 1 + 2 + 1 =
    // 4 display frames, as the frames check expects.
    const std::vector<Picture> pictures = {make_picture(5, 3, 0), make_picture(5, 3, 1), make_picture(5, 3, 2)};
    std::string frames;
    for(size_t i = 0; i < pictures.size(); i++) {
        const std::string path = (card.root() / ("f" + std::to_string(i) + ".png")).string();
        std::string error;
        ASSERT_TRUE(png_write(path, pictures[i], &error)) << error;
        frames += " " + path + (i == 1 ? ":2" : "");
    }
    const char* formats[] = {"rgb888", "gray4"};
    const char* encodings[] = {"raw", "rle", "smallest"};
    // Every format is packed with every encoding, six files, all with the same sections: mid
    // covers both display frames of picture 1, inner covers its second one and picture 2.
    for(const char* format : formats) {
        for(const char* encoding : encodings) {
            const std::string name = std::string(format) + "_" + encoding + ".anim";
            const ToolRun run = run_tool(std::string("--format ") + format + " --encoding " + encoding +
                                     " --fps 25 --section mid=1-2 --section inner=2-3 --out " +
                                     (card.ext() / name).string() + frames);
            ASSERT_EQ(run.status, 0) << run.output;
        }
    }
    // The files are read back through the firmware's reader under /ext, the path that card.ext()
    // is written to.
    run_with_storage([&](Storage* storage) {
        for(const char* format : formats) {
            const AnimFormat kind = std::string(format) == "gray4" ? AnimFormat::Gray4 : AnimFormat::Rgb888;
            std::vector<std::string> images;
            for(const Picture& picture : pictures) images.push_back(expected_output(picture, kind));
            for(const char* encoding : encodings) {
                const std::string what = std::string(format) + " " + encoding;
                const std::string path = std::string("/ext/") + format + "_" + encoding + ".anim";
                AnimFile* anim = anim_file_alloc(storage, path.c_str());
                ASSERT_NE(anim, nullptr) << what;
                const AnimFileInfo info = anim_file_info(anim);
                EXPECT_EQ(info.width, 5u);
                EXPECT_EQ(info.height, 3u);
                EXPECT_EQ(info.fps, 25u);
                EXPECT_EQ(info.frames, 4u);
                // The reader decodes into this buffer, sized as the file reports; play compares it
                // with the expected images after each tick.
                std::string out(info.out_buffer_size, '\0');
                anim_file_set_out_buf(anim, reinterpret_cast<uint8_t*>(out.data()));
                // Display frames 0: picture 0, 1-2: picture 1, 3: picture 2.
                std::vector<uint32_t> flags;
                // Tick 2 is the second display frame of picture 1 and tick 4 comes after the end,
                // so both report no change; tick 3 must carry exactly Last and Finished.
                EXPECT_EQ(play(anim, out, images, 5, &flags), (std::vector<int>{0, 1, -1, 2, -1})) << what;
                EXPECT_EQ(flags[3], AnimFileFrameFlagLast | AnimFileFrameFlagFinished) << what;
                // "inner" starts on the second display frame of picture 1,
                // which it then shows for one display frame only.
                ASSERT_TRUE(anim_file_set_section(anim, AnimFilePlayFlagNone, "inner"));
                flags.clear();
                // Here the finish comes on the second tick, picture 2, the section's last display
                // frame.
                EXPECT_EQ(play(anim, out, images, 3, &flags), (std::vector<int>{1, 2, -1})) << what;
                EXPECT_EQ(flags[1], AnimFileFrameFlagLast | AnimFileFrameFlagFinished) << what;
                ASSERT_TRUE(anim_file_set_section(anim, AnimFilePlayFlagLoop, "mid"));
                flags.clear();
                // Looping mid wraps from display frame 2 back to 1 and reports that as a change,
                // so the third tick finds picture 1 again instead of -1.
                EXPECT_EQ(play(anim, out, images, 3, &flags), (std::vector<int>{1, -1, 1})) << what;
                anim_file_free(anim);
            }
        }
    });
}

TEST(AnimPack, DrawnSpinnersTurnAndLoop) {
    CardFolder card;
    const struct {
        const char* args;
        size_t size;
    } cases[] = {
        {"--spinner 8 --frames 12 --color 22C55E", 8},
        {"--spinner 16 --frames 12 --format gray4", 16},
    };
    for(size_t i = 0; i < std::size(cases); i++) {
        const ToolRun run = run_tool(std::string(cases[i].args) + " --out " + (card.ext() / ("s" + std::to_string(i) + ".anim")).string());
        ASSERT_EQ(run.status, 0) << run.output;
    }
    run_with_storage([&](Storage* storage) {
        for(size_t i = 0; i < std::size(cases); i++) {
            const std::string path = "/ext/s" + std::to_string(i) + ".anim";
            AnimFile* anim = anim_file_alloc(storage, path.c_str());
            ASSERT_NE(anim, nullptr);
            EXPECT_EQ(anim_file_info(anim).width, cases[i].size);
            EXPECT_EQ(anim_file_info(anim).frames, 12u);
            std::string out(anim_file_info(anim).out_buffer_size, '\0');
            anim_file_set_out_buf(anim, reinterpret_cast<uint8_t*>(out.data()));
            // Thirteen ticks of the looping default section go once round all twelve frames and
            // back to the first.
            ASSERT_TRUE(anim_file_set_section(anim, AnimFilePlayFlagLoop, "default"));
            std::vector<std::string> seen;
            for(int tick = 0; tick < 13; tick++) {
                const AnimFileFrameInfo info = anim_file_frame(anim);
                // A spinner redraws on every tick: neither NoChange nor Error may appear on any
                // frame.
                EXPECT_EQ(info.flags & (AnimFileFrameFlagNoChange | AnimFileFrameFlagError), 0u);
                seen.push_back(out);
            }
            // Twelve different pictures with something lit, then the first again.
            for(int k = 0; k < 12; k++) {
                EXPECT_NE(seen[k], std::string(out.size(), '\0'));
                for(int j = 0; j < k; j++) EXPECT_NE(seen[k], seen[j]) << k << " " << j;
            }
            // After the loop wraps, the thirteenth tick must reproduce the first frame byte for
            // byte.
            EXPECT_EQ(seen[12], seen[0]);
            anim_file_free(anim);
        }
    });
}

TEST(AnimPack, RefusesBadInputWithAMessage) {
    CardFolder card;
    std::string error;
    // other differs from small in height to trigger the size mismatch, and wide is 161 pixels wide
    // for the fit check.
    const std::string small = (card.root() / "small.png").string();
    const std::string other = (card.root() / "other.png").string();
    const std::string wide = (card.root() / "wide.png").string();
    ASSERT_TRUE(png_write(small, make_picture(4, 4, 0), &error));
    ASSERT_TRUE(png_write(other, make_picture(4, 5, 0), &error));
    ASSERT_TRUE(png_write(wide, make_picture(161, 2, 0), &error));
    const std::string out = (card.root() / "out.anim").string();
    // Each run must fail with a message containing the given text; durations 0 and 256 bracket the
    // allowed 1 to 255, and sections past the last display frame or with first after last are
    // refused.
    const struct {
        std::string args;
        const char* message;
    } cases[] = {
        {"--out " + out, "no frames given"},
        {small, "--out is required"},
        {"--out " + out + " " + small + " " + other, "frame 2 is 4 x 5 pixels, the first is 4 x 4"},
        {"--out " + out + " " + wide, "do not fit the panels"},
        {"--out " + out + " " + small + ":0", "must be 1 to 255"},
        {"--out " + out + " " + small + ":256", "must be 1 to 255"},
        {"--out " + out + " --fps 0 " + small, "--fps must be 1 to 255"},
        {"--out " + out + " --format rgb565 " + small, "unknown format"},
        {"--out " + out + " --encoding lz4 " + small, "unknown encoding"},
        {"--out " + out + " --section x=0-1 " + small, "is not within display frames 0-0"},
        {"--out " + out + " --section x=1-0 " + small + " " + small, "is not within display frames"},
        {"--out " + out + " --section default=0-0 " + small, "reserved"},
        {"--out " + out + " --section x " + small, "is not NAME=FIRST-LAST"},
        {"--out " + out + " " + (card.root() / "missing.png").string(), "not a readable PNG"},
        {"--out " + out + " --spinner 8 " + small, "not both"},
        {"--out " + out + " --spinner 0", "--spinner needs a size"},
        {"--out " + out + " --spinner 8 --color red", "six hexadecimal digits"},
        {"--bogus 1 --out " + out + " " + small, "unknown option --bogus"},
    };
    for(const auto& c : cases) {
        // Earlier output is deleted first so the exists check sees only this run; a refused run
        // must leave no file behind.
        std::filesystem::remove(out);
        const ToolRun run = run_tool(c.args);
        EXPECT_NE(run.status, 0) << c.args;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.args << "\n" << run.output;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.args;
    }
    // --help is not a refusal: it exits with zero and prints the usage line.
    const ToolRun help = run_tool("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("usage: anim_pack"), std::string::npos);
}
