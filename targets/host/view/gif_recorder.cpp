#include "gif_recorder.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

namespace view {

namespace {

constexpr uint64_t kCentisecondNs = 10'000'000;
// A GIF frame lasts at most 655.35 s; longer pictures are split.
constexpr uint64_t kMaxDelayCs = 65535;

GifFileType* as_gif(void* p) { return static_cast<GifFileType*>(p); }

// Palette and indices for one frame: the picture's own colours when they fit
// in 256, otherwise a fixed 6×7×6 cube (the panels rarely show that many).
struct Indexed {
    std::vector<GifColorType> colours;
    std::vector<GifByteType> pixels;
};

Indexed index_picture(const Picture& picture) {
    Indexed out;
    out.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    std::map<uint32_t, uint8_t> seen;
    bool fits = true;
    for(size_t i = 0; i < out.pixels.size() && fits; i++) {
        const uint8_t* p = &picture.rgb[i * 3];
        uint32_t key = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        auto it = seen.find(key);
        if(it == seen.end()) {
            if(seen.size() == 256) {
                fits = false;
                break;
            }
            it = seen.emplace(key, uint8_t(seen.size())).first;
            out.colours.push_back(GifColorType{p[0], p[1], p[2]});
        }
        out.pixels[i] = it->second;
    }
    if(!fits) {
        out.colours.clear();
        for(int r = 0; r < 6; r++)
            for(int g = 0; g < 7; g++)
                for(int b = 0; b < 6; b++)
                    out.colours.push_back(GifColorType{uint8_t(r * 255 / 5), uint8_t(g * 255 / 6), uint8_t(b * 255 / 5)});
        for(size_t i = 0; i < out.pixels.size(); i++) {
            const uint8_t* p = &picture.rgb[i * 3];
            int r = (p[0] * 5 + 127) / 255, g = (p[1] * 6 + 127) / 255, b = (p[2] * 5 + 127) / 255;
            out.pixels[i] = uint8_t((r * 7 + g) * 6 + b);
        }
    }
    // GIF colour maps hold a power of two entries.
    size_t size = 2;
    while(size < out.colours.size()) size *= 2;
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
    EGifSetGifVersion(gif, true);
    if(EGifPutScreenDesc(gif, width, height, 8, 0, nullptr) == GIF_ERROR) {
        if(error) *error = path + ": " + GifErrorString(gif->Error);
        EGifCloseFile(gif, &err);
        return false;
    }
    // Loop for ever.
    static const GifByteType kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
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
    if(!gif_ || picture.width != width_ || picture.height != height_) return;
    if(has_pending_) {
        if(picture == pending_) return;
        uint64_t shown = time_ns > pending_ns_ ? time_ns - pending_ns_ : 0;
        // Changes faster than the format's 10 ms steps are merged into the
        // next picture instead of becoming frames of no duration.
        if(shown + carry_ns_ < kCentisecondNs) {
            carry_ns_ += shown;
        } else {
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
    uint64_t total_cs = std::max<uint64_t>(1, (duration_ns + kCentisecondNs / 2) / kCentisecondNs);
    Indexed indexed = index_picture(picture);
    ColorMapObject* map = GifMakeMapObject(int(indexed.colours.size()), indexed.colours.data());
    bool ok = map != nullptr;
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
             EGifPutImageDesc(gif, 0, 0, width_, height_, false, map) != GIF_ERROR;
        for(int y = 0; ok && y < height_; y++) {
            ok = EGifPutLine(gif, &indexed.pixels[size_t(y) * width_], width_) != GIF_ERROR;
        }
        if(ok) frames_++;
    }
    GifFreeMapObject(map);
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
    gif_ = nullptr;
    if(!ok && error) *error = std::string("GIF write failed: ") + GifErrorString(err);
    return ok;
}

} // namespace view
