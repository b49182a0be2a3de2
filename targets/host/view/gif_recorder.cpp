/*
 * Writes an animated GIF through giflib. add() holds each new picture as pending until a different
 * one arrives, which fixes how long the pending one was shown, and write_frame() then emits it.
 * Shown times under 10 ms collect in carry_ns_ and are added to the next frame that is written.
 * After the first frame only the changed rectangle is written, with no disposal, so earlier pixels
 * stay on screen; written_ keeps the full picture that the next rectangle is compared against.
 * Each rectangle gets its own local colour map, and close() writes the last pending picture.
 */
#include "gif_recorder.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

namespace view {

namespace {

// One GIF delay unit, 10 ms, in nanoseconds.
constexpr uint64_t kCentisecondNs = 10'000'000;
// A GIF frame lasts at most 655.35 s; longer pictures are split.
constexpr uint64_t kMaxDelayCs = 65535;

GifFileType* as_gif(void* p) { return static_cast<GifFileType*>(p); }

// The part of a frame that is written: the smallest rectangle holding every
// pixel that differs from the frame before (the rest stays on screen).
struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

Rect changed_rect(const Picture& before, const Picture& after) {
    // Bounds start inverted (x0 past the right edge, x1 at -1), so the first differing pixel sets
    // all four; x1 still at -1 afterwards means no pixel differed. Both pictures must be the same
    // size, because before is indexed with after's coordinates.
    int x0 = after.width, y0 = after.height, x1 = -1, y1 = -1;
    for(int y = 0; y < after.height; y++) {
        for(int x = 0; x < after.width; x++) {
            if(std::memcmp(before.at(x, y), after.at(x, y), 3) == 0) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    // Nothing changed: one pixel carries the frame's time.
    if(x1 < 0) return Rect{0, 0, 1, 1};
    // Differences only at (3,2) and (5,4) give left 3, top 2, width 3 and height 3.
    return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Palette and indices for one rectangle of a frame: its own colours when
// they fit in 256, otherwise a fixed 6×7×6 cube (the panels rarely show that
// many).
struct Indexed {
    std::vector<GifColorType> colours;
    std::vector<GifByteType> pixels;
};

Indexed index_picture(const Picture& picture, const Rect& rect) {
    Indexed out;
    out.pixels.resize(static_cast<size_t>(rect.width) * rect.height);
    std::map<uint32_t, uint8_t> seen;
    bool fits = true;
    // Neighbouring pixels mostly share their colour: the last one is kept at hand.
    uint32_t last_key = 0xFFFFFFFF;
    uint8_t last_index = 0;
    for(int y = 0; y < rect.height && fits; y++) {
        for(int x = 0; x < rect.width; x++) {
            const uint8_t* p = picture.at(rect.left + x, rect.top + y);
            uint32_t key = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            if(key != last_key) {
                auto it = seen.find(key);
                if(it == seen.end()) {
                    // A 257th distinct colour stops the exact pass; the outer loop ends through
                    // fits, and every pixel is redone below.
                    if(seen.size() == 256) {
                        fits = false;
                        break;
                    }
                    // Indices follow the order of first appearance, so colours[i] is the colour of
                    // index i.
                    it = seen.emplace(key, uint8_t(seen.size())).first;
                    out.colours.push_back(GifColorType{p[0], p[1], p[2]});
                }
                last_key = key;
                last_index = it->second;
            }
            out.pixels[static_cast<size_t>(y) * rect.width + x] = last_index;
        }
    }
    if(!fits) {
        out.colours.clear();
        // Six red, seven green and six blue levels make 252 entries, ordered so that index = (r·7
        // + g)·6 + b.
        for(int r = 0; r < 6; r++)
            for(int g = 0; g < 7; g++)
                for(int b = 0; b < 6; b++)
                    out.colours.push_back(GifColorType{uint8_t(r * 255 / 5), uint8_t(g * 255 / 6), uint8_t(b * 255 / 5)});
        for(int y = 0; y < rect.height; y++) {
            for(int x = 0; x < rect.width; x++) {
                const uint8_t* p = picture.at(rect.left + x, rect.top + y);
                // Each channel is rounded to its nearest level: a red of 200 gives (1000 + 127) /
                // 255 = 4, which is level 204.
                int r = (p[0] * 5 + 127) / 255, g = (p[1] * 6 + 127) / 255, b = (p[2] * 5 + 127) / 255;
                out.pixels[static_cast<size_t>(y) * rect.width + x] = uint8_t((r * 7 + g) * 6 + b);
            }
        }
    }
    // GIF colour maps hold a power of two entries.
    size_t size = 2;
    while(size < out.colours.size()) size *= 2;
    // Three colours grow to 4 entries and the cube's 252 grow to 256, with black padding that no
    // pixel indexes. The minimum of 2 keeps a one-colour rectangle at a valid map size.
    out.colours.resize(size, GifColorType{0, 0, 0});
    return out;
}

} // namespace

GifRecorder::~GifRecorder() {
    if(gif_) {
        int err = 0;
        EGifCloseFile(as_gif(gif_), &err);
    }
}

bool GifRecorder::open(const std::string& path, int width, int height, std::string* error) {
    int err = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
    if(!gif) {
        if(error) *error = path + ": " + GifErrorString(err);
        return false;
    }
    // Asks for the GIF89a header, which the extensions written below need.
    EGifSetGifVersion(gif, true);
    if(EGifPutScreenDesc(gif, width, height, 8, 0, nullptr) == GIF_ERROR) {
        if(error) *error = path + ": " + GifErrorString(gif->Error);
        EGifCloseFile(gif, &err);
        return false;
    }
    // Loop for ever.
    static const GifByteType kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Sub-block id 1 followed by a little-endian loop count of 0, which means repeat without end.
    static const GifByteType kLoop[] = {1, 0, 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, sizeof(kNetscape), kNetscape);
    EGifPutExtensionBlock(gif, sizeof(kLoop), kLoop);
    EGifPutExtensionTrailer(gif);
    gif_ = gif;
    width_ = width;
    height_ = height;
    has_pending_ = false;
    carry_ns_ = 0;
    frames_ = 0;
    return true;
}

void GifRecorder::add(const Picture& picture, uint64_t time_ns) {
    // Pictures are dropped before open(), after close(), or when their size differs from open().
    if(!gif_ || picture.width != width_ || picture.height != height_) return;
    if(has_pending_) {
        if(picture == pending_) return;
        // A time earlier than the pending one counts as zero shown time instead of wrapping.
        uint64_t shown = time_ns > pending_ns_ ? time_ns - pending_ns_ : 0;
        // Changes faster than the format's 10 ms steps are merged into the
        // next picture instead of becoming frames of no duration.
        if(shown + carry_ns_ < kCentisecondNs) {
            carry_ns_ += shown;
        } else {
            // With pictures at 0, 4 and 25 ms, the first 4 ms go to carry; the 4 ms picture is
            // then written for 21 + 4 = 25 ms, and the first picture never becomes a frame.
            write_frame(pending_, shown + carry_ns_);
            carry_ns_ = 0;
        }
    }
    pending_ = picture;
    pending_ns_ = time_ns;
    has_pending_ = true;
}

bool GifRecorder::write_frame(const Picture& picture, uint64_t duration_ns) {
    GifFileType* gif = as_gif(gif_);
    // Rounds to the nearest centisecond with a floor of 1: 14.9 ms gives 1 and 15 ms gives 2.
    uint64_t total_cs = std::max<uint64_t>(1, (duration_ns + kCentisecondNs / 2) / kCentisecondNs);
    // The first frame covers the whole screen because nothing lies beneath it yet.
    const Rect rect = frames_ == 0 ? Rect{0, 0, width_, height_} : changed_rect(written_, picture);
    Indexed indexed = index_picture(picture, rect);
    ColorMapObject* map = GifMakeMapObject(int(indexed.colours.size()), indexed.colours.data());
    bool ok = map != nullptr;
    // A duration past 65535 cs repeats the same rectangle as several frames, and frames_ counts
    // each one.
    while(ok && total_cs > 0) {
        uint64_t cs = std::min(total_cs, kMaxDelayCs);
        total_cs -= cs;
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.DelayTime = int(cs);
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof(ext), ext) != GIF_ERROR &&
             EGifPutImageDesc(gif, rect.left, rect.top, rect.width, rect.height, false, map) != GIF_ERROR;
        for(int y = 0; ok && y < rect.height; y++) {
            ok = EGifPutLine(gif, &indexed.pixels[size_t(y) * rect.width], rect.width) != GIF_ERROR;
        }
        if(ok) frames_++;
    }
    GifFreeMapObject(map);
    written_ = picture;
    return ok;
}

bool GifRecorder::close(uint64_t end_ns, std::string* error) {
    if(!gif_) return false;
    bool ok = true;
    if(has_pending_) {
        uint64_t shown = end_ns > pending_ns_ ? end_ns - pending_ns_ : 0;
        ok = write_frame(pending_, shown + carry_ns_);
    }
    int err = 0;
    if(EGifCloseFile(as_gif(gif_), &err) == GIF_ERROR) ok = false;
    // Cleared even when closing failed, so the destructor does not close the file a second time.
    gif_ = nullptr;
    if(!ok && error) *error = std::string("GIF write failed: ") + GifErrorString(err);
    return ok;
}

} // namespace view
