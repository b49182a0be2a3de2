#pragma once
// Pictures drawn in a terminal: each character cell shows two pixels, one
// above the other, as an upper half block in true colour.
#include <string>

#include "picture.h"

namespace view {

// The largest whole scale at which `width` pixels fit in `columns` cells
// (at least 1).
int terminal_fit_scale(int width, int columns);

// The picture at the given scale as lines of half blocks, each line ending
// with a colour reset and "\n". An odd last row is drawn over black.
std::string terminal_render(const Picture& picture, int scale);

} // namespace view
