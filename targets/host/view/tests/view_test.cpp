// The pictures the desktop writes are read back by an independent reader
// (Python's PIL), so a fault in our writers cannot hide behind a matching
// fault in our own reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "view/gif_recorder.h"
#include "view/picture.h"
#include "view/presenter.h"
#include "view/terminal_view.h"

namespace {

namespace fs = std::filesystem;

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/view_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs a PIL script on `path`; returns its standard output.
    std::string pil(const std::string& script, const std::string& path) {
        std::string command = "/usr/bin/python3 -c '" + script + "' " + path;
        FILE* pipe = popen(command.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        std::string out;
        char buf[4096];
        size_t n;
        while(pipe && (n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
        EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << out;
        return out;
    }

    fs::path dir_;
};

view::Picture pattern_picture(int w, int h) {
    view::Picture p(w, h);
    for(int y = 0; y < h; y++)
        for(int x = 0; x < w; x++) {
            uint8_t* px = p.at(x, y);
            px[0] = uint8_t(x * 37 + y);
            px[1] = uint8_t(y * 91);
            px[2] = uint8_t((x ^ y) * 13);
        }
    return p;
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[3];
    for(uint8_t v : bytes) {
        snprintf(b, sizeof(b), "%02x", v);
        out += b;
    }
    return out;
}

TEST_F(ViewTest, PngReadsBackThroughPil) {
    view::Picture p = pattern_picture(7, 5);
    std::string path = (dir_ / "p.png").string();
    ASSERT_TRUE(view::picture_write_png(p, path));
    std::string out = pil("import sys; from PIL import Image; i = Image.open(sys.argv[1]); "
                          "print(i.mode, i.size[0], i.size[1], i.tobytes().hex())",
                          path);
    EXPECT_EQ(out, "RGB 7 5 " + hex(p.rgb) + "\n");

    view::Picture back;
    ASSERT_TRUE(view::picture_read_png(path, back));
    EXPECT_EQ(back, p);
}

TEST_F(ViewTest, PngWriteToMissingFolderFails) {
    std::string error;
    EXPECT_FALSE(view::picture_write_png(view::Picture(2, 2), (dir_ / "no" / "p.png").string(), &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST_F(ViewTest, ScaleAndPaste) {
    view::Picture small = pattern_picture(2, 2);
    view::Picture big = view::picture_scale(small, 3);
    ASSERT_EQ(big.width, 6);
    for(int y = 0; y < 6; y++)
        for(int x = 0; x < 6; x++) EXPECT_EQ(0, memcmp(big.at(x, y), small.at(x / 3, y / 3), 3)) << x << "," << y;

    view::Picture canvas(4, 3, 9, 9, 9);
    view::picture_paste(canvas, small, 3, 2); // only the top-left pixel lands
    EXPECT_EQ(0, memcmp(canvas.at(3, 2), small.at(0, 0), 3));
    EXPECT_EQ(canvas.at(2, 2)[0], 9);
    EXPECT_EQ(canvas.at(3, 1)[0], 9);
}

// Frames and their durations as PIL sees them: "duration:r,g,b" per frame
// (the colour of the top-left pixel).
const char* kGifFrames = "import sys; from PIL import Image, ImageSequence; i = Image.open(sys.argv[1]); "
                         "print(i.size[0], i.size[1], i.info.get(\"loop\")); "
                         "[print(\"%d:%d,%d,%d\" % ((f.info[\"duration\"],) + f.convert(\"RGB\").getpixel((0, 0)))) "
                         "for f in ImageSequence.Iterator(i)]";

TEST_F(ViewTest, GifKeepsDeviceTimingAndMergesRepeats) {
    std::string path = (dir_ / "run.gif").string();
    view::GifRecorder gif;
    ASSERT_TRUE(gif.open(path, 3, 2));
    const uint64_t ms = 1000000;
    gif.add(view::Picture(3, 2, 255, 0, 0), 0);
    gif.add(view::Picture(3, 2, 255, 0, 0), 100 * ms); // no change: same frame
    gif.add(view::Picture(3, 2, 0, 255, 0), 250 * ms); // shown 3 ms: its time goes to the next
    gif.add(view::Picture(3, 2, 0, 0, 255), 253 * ms);
    gif.add(view::Picture(3, 2, 10, 20, 30), 260 * ms);
    ASSERT_TRUE(gif.close(1260 * ms));
    EXPECT_EQ(gif.frames_written(), 3);
    EXPECT_EQ(pil(kGifFrames, path), "3 2 0\n"
                                     "250:255,0,0\n"
                                     "10:0,0,255\n"
                                     "1000:10,20,30\n");
}

// Frames after the first carry only the rectangle that changed: a reader
// still sees every picture whole.
TEST_F(ViewTest, GifFramesThatChangeInPartsReadBackWhole) {
    std::string path = (dir_ / "parts.gif").string();
    std::vector<view::Picture> pictures;
    view::Picture p = pattern_picture(9, 6);
    pictures.push_back(p);
    p.at(4, 2)[0] ^= 0xFF; // one pixel in the middle
    pictures.push_back(p);
    for(int y = 3; y < 6; y++) p.at(8, y)[1] ^= 0xFF; // a strip at the right edge
    p.at(0, 0)[2] ^= 0xFF; // and the opposite corner
    pictures.push_back(p);
    pictures.push_back(pictures[0]); // back to the start
    view::GifRecorder gif;
    ASSERT_TRUE(gif.open(path, 9, 6));
    const uint64_t ms = 1000000;
    for(size_t i = 0; i < pictures.size(); i++) gif.add(pictures[i], i * 100 * ms);
    ASSERT_TRUE(gif.close(pictures.size() * 100 * ms));
    EXPECT_EQ(gif.frames_written(), 4);
    std::string expected;
    for(const auto& picture : pictures) expected += hex(picture.rgb) + "\n";
    EXPECT_EQ(pil("import sys; from PIL import Image, ImageSequence; i = Image.open(sys.argv[1]); "
                  "[print(f.convert(\"RGB\").tobytes().hex()) for f in ImageSequence.Iterator(i)]",
                  path),
              expected);
}

TEST_F(ViewTest, GifWithManyColoursUsesTheColourCube) {
    std::string path = (dir_ / "many.gif").string();
    view::Picture p(32, 16);
    for(int i = 0; i < 32 * 16; i++) {
        p.rgb[i * 3] = uint8_t(i);
        p.rgb[i * 3 + 1] = uint8_t(i * 7);
        p.rgb[i * 3 + 2] = uint8_t(i >> 1);
    }
    view::GifRecorder gif;
    ASSERT_TRUE(gif.open(path, 32, 16));
    gif.add(p, 0);
    ASSERT_TRUE(gif.close(50000000));
    std::string out = pil("import sys; from PIL import Image; i = Image.open(sys.argv[1]).convert(\"RGB\"); "
                          "print(i.tobytes().hex())",
                          path);
    ASSERT_EQ(out.size(), p.rgb.size() * 2 + 1);
    for(size_t i = 0; i < p.rgb.size(); i++) {
        int got = std::stoi(out.substr(i * 2, 2), nullptr, 16);
        EXPECT_NEAR(got, p.rgb[i], 26) << "byte " << i; // half a step of the 6×7×6 cube
    }
}

TEST(TerminalView, HalfBlocksCarryTopAndBottomPixels) {
    view::Picture p(1, 3);
    memcpy(p.at(0, 0), "\x01\x02\x03", 3);
    memcpy(p.at(0, 1), "\x04\x05\x06", 3);
    memcpy(p.at(0, 2), "\x07\x08\x09", 3);
    EXPECT_EQ(view::terminal_render(p, 1), "\x1b[38;2;1;2;3m\x1b[48;2;4;5;6m\xe2\x96\x80\x1b[0m\n"
                                           "\x1b[38;2;7;8;9m\x1b[48;2;0;0;0m\xe2\x96\x80\x1b[0m\n");
    EXPECT_EQ(view::terminal_fit_scale(72, 80), 1);
    EXPECT_EQ(view::terminal_fit_scale(72, 300), 4);
    EXPECT_EQ(view::terminal_fit_scale(160, 100), 1);
}

} // namespace

namespace {

TEST_F(ViewTest, PresenterWritesEachSceneAsItStandsOnceSettled) {
    view::PresenterOptions options;
    options.out_dir = (dir_ / "run").string();
    std::vector<std::string> written;
    const uint64_t ms = 1000000;
    const uint64_t settle = view::kSceneSettleNs;
    {
        view::Presenter presenter(options);
        presenter.frame(view::Panel::Front, view::Picture(72, 16, 255, 0, 0), 0);
        presenter.frame(view::Panel::Back, view::Picture(160, 80, 50, 50, 50), 0);
        presenter.scene("Install", 10 * ms);
        presenter.frame(view::Panel::Front, view::Picture(72, 16, 0, 255, 0), 20 * ms);
        presenter.frame(view::Panel::Back, view::Picture(160, 80, 200, 200, 200), 40 * ms);
        EXPECT_TRUE(presenter.written().empty()); // not settled yet
        // A change after the scene settled: the pictures as they stood before it.
        presenter.frame(view::Panel::Front, view::Picture(72, 16, 0, 0, 255), 10 * ms + settle + 1);
        ASSERT_EQ(presenter.written().size(), 2u);
        // A scene that ends before it settles is written as it stood at its end.
        presenter.scene("Failure", 10 * ms + settle + 2 * ms);
        presenter.frame(view::Panel::Back, view::Picture(160, 80, 9, 9, 9), 10 * ms + settle + 3 * ms);
        presenter.finish(10 * ms + settle + 4 * ms);
        written = presenter.written();
    }
    ASSERT_EQ(written.size(), 7u);
    EXPECT_EQ(fs::path(written[0]).filename(), "01-install-front.png");
    EXPECT_EQ(fs::path(written[1]).filename(), "01-install-back.png");
    EXPECT_EQ(fs::path(written[2]).filename(), "02-failure-front.png");
    EXPECT_EQ(fs::path(written[3]).filename(), "02-failure-back.png");
    const std::pair<int, view::Picture> expected[] = {
        {0, view::picture_scale(view::Picture(72, 16, 0, 255, 0), 4)},
        {1, view::picture_scale(view::Picture(160, 80, 200, 200, 200), 2)},
        {2, view::picture_scale(view::Picture(72, 16, 0, 0, 255), 4)},
        {3, view::picture_scale(view::Picture(160, 80, 9, 9, 9), 2)},
    };
    for(const auto& [index, picture] : expected) {
        view::Picture read;
        ASSERT_TRUE(view::picture_read_png(written[(size_t)index], read));
        EXPECT_EQ(read, picture) << written[(size_t)index];
    }
    EXPECT_EQ(fs::path(written[6]).filename(), "run.gif");
    // Pictures of both panels that lasted 10 ms or more: red then green over
    // grey, green over white, blue over the dark back (blue over white lasted
    // 3 ms and folds into it).
    std::string frames = pil("import sys; from PIL import Image; i = Image.open(sys.argv[1]); print(i.n_frames)",
                             written[6]);
    EXPECT_EQ(frames, "4\n");
}

TEST(PresenterCompose, PanelsSideBySideAtTheirScales) {
    view::Picture both = view::presenter_compose(view::Picture(72, 16, 1, 2, 3), view::Picture(160, 80, 9, 9, 9));
    EXPECT_EQ(both.width, 8 + 288 + 8 + 320 + 8);
    EXPECT_EQ(both.height, 8 + 160 + 8);
    EXPECT_EQ(both.at(8, 8 + (160 - 64) / 2)[2], 3); // the front panel, centred on the back one
    EXPECT_EQ(both.at(8 + 288 + 8, 8)[0], 9);
    EXPECT_EQ(both.at(0, 0)[0], 24); // the backdrop
}

} // namespace
