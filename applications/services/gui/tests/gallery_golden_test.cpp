// Every module of the gallery on both displays, compared with the golden
// pictures a person has looked at.
#include <gtest/gtest.h>

#include "gallery.h"
#include "gui_harness.h"
#include "services/gui/widget.h"

namespace {

// One instance per exhibit, each checking a front and a back picture.
class GalleryGolden : public testing::TestWithParam<gui_gallery::Exhibit> {};

TEST_P(GalleryGolden, MatchesItsPictures) {
    const gui_gallery::Exhibit& exhibit = GetParam();
    gui_test::GuiRunOptions options;
    options.ext_files = gui_gallery::card_files();
    // The card files go through the options because run_gui writes them to the card before the
    // board starts.
    gui_test::run_with_gui(
        [&](Gui* gui) {
            gui_lock(gui);
            Widget* built[GuiDisplayIdMax];
            for(uint8_t d = 0; d < GuiDisplayIdMax; d++) {
                built[d] = exhibit.build(gui_test::root(gui, GuiLayerIdMain, (GuiDisplayId)d), (GuiDisplayId)d);
            }
            gui_unlock(gui);
            // Keys are sent after unlocking, since each press waits for the Gui thread to dispatch
            // it.
            for(InputKey key : exhibit.keys) gui_test::press(gui, key);
            // Lets device time run so both displays are redrawn after the last key.
            gui_test::settle(200);
            gui_test::expect_golden(std::string(exhibit.name) + "_front", GuiDisplayIdFront);
            gui_test::expect_golden(std::string(exhibit.name) + "_back", GuiDisplayIdBack);
            gui_lock(gui);
            // Frees each display's top widget, as the Exhibit contract asks.
            for(Widget* widget : built) widget_free(widget);
            gui_unlock(gui);
        },
        options);
}

INSTANTIATE_TEST_SUITE_P(
    Modules,
    GalleryGolden,
    testing::ValuesIn(gui_gallery::exhibits()),
    [](const testing::TestParamInfo<gui_gallery::Exhibit>& info) { return std::string(info.param.name); });

} // namespace
