/*
 * Turns a picture into terminal text: scaled up by a whole factor, each pair of pixel rows becomes
 * one line of upper half blocks, with the top pixel as foreground colour and the bottom one as
 * background.
 */
#include "terminal_view.h"

#include <cstdio>
#include <cstring>

namespace view {

int terminal_fit_scale(int width, int columns) {
    if(width <= 0) return 1;
    // Division floors: 72 pixels in 300 columns give a scale of 4.
    int scale = columns / width;
    return scale < 1 ? 1 : scale;
}

std::string terminal_render(const Picture& picture, int scale) {
    Picture scaled = scale > 1 ? picture_scale(picture, scale) : picture;
    static const uint8_t kBlack[3] = {0, 0, 0};
    std::string out;
    char cell[64];
    for(int y = 0; y < scaled.height; y += 2) {
        for(int x = 0; x < scaled.width; x++) {
            const uint8_t* top = scaled.at(x, y);
            const uint8_t* bottom = y + 1 < scaled.height ? scaled.at(x, y + 1) : kBlack;
            snprintf(cell, sizeof(cell), "\x1b[38;2;%u;%u;%um\x1b[48;2;%u;%u;%um\xe2\x96\x80", top[0], top[1], top[2],
                     bottom[0], bottom[1], bottom[2]);
            out += cell;
        }
        out += "\x1b[0m\n";
    }
    return out;
}

} // namespace view
