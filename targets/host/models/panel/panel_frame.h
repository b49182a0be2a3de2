#pragma once
// The frame callback both panel models offer to tests and to the
// simulator: the panel's new picture, as a person sees it, and the device
// time in ns, each time the picture changes. The pictures go straight to
// the view's presenter (view::Presenter::frame).
#include <cstdint>
#include <functional>

#include "view/picture.h"

namespace host {

using PanelFrameCallback = std::function<void(const view::Picture& picture, uint64_t ns)>;

} // namespace host
