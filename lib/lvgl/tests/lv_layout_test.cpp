// Layout results as tables of expected boxes: alignment, flex placement,
// grow, gaps, margins, wrap, content and percentage sizes, scrolling.
#include "lv_test_support.h"

namespace {

using lvtest::Box;
using lvtest::has_box;

// A plain container without padding or border at (0, 0) on the screen.
lv_obj_t* container(lv_obj_t* parent, int32_t w, int32_t h) {
    // Only the size is set here; the padding and border are whatever the default styles give.
    lv_obj_t* c = lv_obj_create(parent);
    lv_obj_set_size(c, w, h);
    return c;
}

// Built the same way as container; the separate name marks children in the cases below.
lv_obj_t* item(lv_obj_t* parent, int32_t w, int32_t h) {
    lv_obj_t* o = lv_obj_create(parent);
    lv_obj_set_size(o, w, h);
    return o;
}

// Each 10 x 6 item is aligned with an offset of (1, 1) that is added on every side, e.g. TOP_RIGHT
// x = 96 - 10 + 1 = 87, BOTTOM y = 48 - 6 + 1 = 43, CENTER y = (48 - 6) / 2 + 1 = 22.
TEST(LvLayout, TheTenAlignmentsInsideTheParentContentArea) {
    lvtest::run([] {
        auto d = lvtest::make_display(160, 80, LV_COLOR_FORMAT_L8);
        lv_obj_t* p = container(lv_screen_active(), 100, 50);
        lv_obj_set_style_pad_left(p, 4, 0);
        lv_obj_set_style_pad_top(p, 2, 0);
        // Content area: 96 x 48 starting at (4, 2).
        const struct {
            lv_align_t align;
            Box box;
        } cases[] = {
            {LV_ALIGN_DEFAULT, {"default", 1, 1, 10, 6}},     {LV_ALIGN_TOP_LEFT, {"top left", 1, 1, 10, 6}},
            {LV_ALIGN_TOP_MID, {"top mid", 44, 1, 10, 6}},    {LV_ALIGN_TOP_RIGHT, {"top right", 87, 1, 10, 6}},
            {LV_ALIGN_BOTTOM_LEFT, {"bottom left", 1, 43, 10, 6}},
            {LV_ALIGN_BOTTOM_MID, {"bottom mid", 44, 43, 10, 6}},
            {LV_ALIGN_BOTTOM_RIGHT, {"bottom right", 87, 43, 10, 6}},
            {LV_ALIGN_LEFT_MID, {"left mid", 1, 22, 10, 6}},  {LV_ALIGN_RIGHT_MID, {"right mid", 87, 22, 10, 6}},
            {LV_ALIGN_CENTER, {"center", 44, 22, 10, 6}},
        };
        for(const auto& c : cases) {
            lv_obj_t* o = item(p, 10, 6);
            lv_obj_align(o, c.align, 1, 1);
            lv_obj_update_layout(o);
            EXPECT_TRUE(has_box(o, c.box));
            // Absolute: the parent's content corner plus the relative position.
            EXPECT_EQ(o->coords.x1, 4 + c.box.x);
            // Each item is deleted, so every case is laid out alone.
            lv_obj_delete(o);
        }
    });
}

// The base is 20 x 10 at (50, 30) and each item is 6 x 4, with no gap: OUT_TOP y = 30 - 4 = 26,
// OUT_TOP_MID x = 50 + (20 - 6) / 2 = 57, OUT_TOP_RIGHT x = 70 - 6 = 64, OUT_LEFT x = 44,
// OUT_LEFT_MID y = 30 + (10 - 4) / 2 = 33.
TEST(LvLayout, AlignToPlacesAgainstTheBaseOutside) {
    lvtest::run([] {
        auto d = lvtest::make_display(160, 80, LV_COLOR_FORMAT_L8);
        lv_obj_t* p = container(lv_screen_active(), 160, 80);
        lv_obj_t* base = item(p, 20, 10);
        lv_obj_set_pos(base, 50, 30);
        const struct {
            lv_align_t align;
            Box box;
        } cases[] = {
            {LV_ALIGN_OUT_TOP_LEFT, {"out top left", 50, 26, 6, 4}},
            {LV_ALIGN_OUT_TOP_MID, {"out top mid", 57, 26, 6, 4}},
            {LV_ALIGN_OUT_TOP_RIGHT, {"out top right", 64, 26, 6, 4}},
            {LV_ALIGN_OUT_BOTTOM_LEFT, {"out bottom left", 50, 40, 6, 4}},
            {LV_ALIGN_OUT_BOTTOM_MID, {"out bottom mid", 57, 40, 6, 4}},
            {LV_ALIGN_OUT_BOTTOM_RIGHT, {"out bottom right", 64, 40, 6, 4}},
            {LV_ALIGN_OUT_LEFT_TOP, {"out left top", 44, 30, 6, 4}},
            {LV_ALIGN_OUT_LEFT_MID, {"out left mid", 44, 33, 6, 4}},
            {LV_ALIGN_OUT_LEFT_BOTTOM, {"out left bottom", 44, 36, 6, 4}},
            {LV_ALIGN_OUT_RIGHT_TOP, {"out right top", 70, 30, 6, 4}},
            {LV_ALIGN_OUT_RIGHT_MID, {"out right mid", 70, 33, 6, 4}},
            {LV_ALIGN_OUT_RIGHT_BOTTOM, {"out right bottom", 70, 36, 6, 4}},
            {LV_ALIGN_CENTER, {"center of base", 57, 33, 6, 4}},
        };
        for(const auto& c : cases) {
            lv_obj_t* o = item(p, 6, 4);
            lv_obj_align_to(o, base, c.align, 0, 0);
            lv_obj_update_layout(o);
            EXPECT_TRUE(has_box(o, c.box));
            lv_obj_delete(o);
        }
    });
}

TEST(LvLayout, FlexRowWithGrowGapAndCrossCentre) {
    lvtest::run([] {
        auto d = lvtest::make_display(72, 16, LV_COLOR_FORMAT_RGB888);
        lv_obj_t* row = container(lv_screen_active(), 72, 16);
        lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
        lv_obj_set_flex_align(row, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START);
        lv_obj_set_style_pad_column(row, 2, 0);
        lv_obj_set_style_pad_left(row, 1, 0);
        lv_obj_t* a = item(row, 10, 4);
        lv_obj_t* b = item(row, 5, 9);
        lv_obj_set_flex_grow(b, 1);
        lv_obj_t* c = item(row, 8, 6);
        lv_obj_set_style_margin_left(c, 3, 0);
        lv_obj_update_layout(row);
        // Track: 71 wide; fixed 10 + 8 + 3 (margin) + 2 gaps = 25, so b grows to 46.
        // Without wrap the track is as high as its highest item (9, rounded up
        // to 10 for centring) and placed at the start: items centre in it.
        EXPECT_TRUE(has_box(a, {"a", 0, 3, 10, 4}));
        EXPECT_TRUE(has_box(b, {"b (grow)", 12, 0, 46, 9}));
        EXPECT_TRUE(has_box(c, {"c (margin left 3)", 63, 2, 8, 6}));
        // With the track centred too, the items centre in the container.
        lv_obj_set_flex_align(row, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
        lv_obj_update_layout(row);
        // The 10 high track is centred in 16: (16 - 10) / 2 = 3, so a moves from 3 to 6 and b from
        // 0 to 3.
        EXPECT_TRUE(has_box(a, {"a, track centred", 0, 6, 10, 4}));
        EXPECT_TRUE(has_box(b, {"b, track centred", 12, 3, 46, 9}));
    });
}

// Three 10 wide items in 100 leave 70 free; the gaps are divided as integers: between = 70 / 2 =
// 35, evenly = 70 / 4 = 17 giving 17, 44, 71, around = 70 / 3 = 23 with half of it, 11, at each
// end giving 11, 44, 77.
TEST(LvLayout, FlexMainPlacementsSpreadTheFreeSpace) {
    lvtest::run([] {
        auto d = lvtest::make_display(160, 80, LV_COLOR_FORMAT_L8);
        const struct {
            lv_flex_align_t main;
            int32_t x[3];
        } cases[] = {
            {LV_FLEX_ALIGN_START, {0, 10, 20}},         {LV_FLEX_ALIGN_END, {70, 80, 90}},
            {LV_FLEX_ALIGN_CENTER, {35, 45, 55}},       {LV_FLEX_ALIGN_SPACE_BETWEEN, {0, 45, 90}},
            {LV_FLEX_ALIGN_SPACE_EVENLY, {17, 44, 71}}, {LV_FLEX_ALIGN_SPACE_AROUND, {11, 44, 77}},
        };
        for(const auto& c : cases) {
            lv_obj_t* row = container(lv_screen_active(), 100, 20);
            lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
            lv_obj_set_flex_align(row, c.main, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START);
            lv_obj_t* items[3];
            for(auto& it : items) it = item(row, 10, 5);
            lv_obj_update_layout(row);
            for(int i = 0; i < 3; i++) {
                EXPECT_EQ(lv_obj_get_x(items[i]), c.x[i]) << "main place " << c.main << ", item " << i;
            }
            // Each row is deleted, so every case starts on an empty screen.
            lv_obj_delete(row);
        }
    });
}

// Setting the flex placement alone makes the object a flex container (a row,
// the default flow); a bar without a size takes the toolkit's default one.
TEST(LvLayout, FlexAlignAloneLaysOutAsFlexAndBarsHaveTheDefaultSize) {
    lvtest::run([] {
        auto d = lvtest::make_display(160, 80, LV_COLOR_FORMAT_L8);
        lv_obj_t* row = container(lv_screen_active(), 100, 20);
        lv_obj_set_flex_align(row, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START);
        // Setting the placement alone has switched the layout style to flex.
        EXPECT_EQ(lv_obj_get_style_layout(row, LV_PART_MAIN), LV_LAYOUT_FLEX);
        lv_obj_t* a = item(row, 10, 5);
        lv_obj_t* b = item(row, 10, 5);
        lv_obj_t* bar = lv_bar_create(lv_screen_active());
        lv_obj_t* plain = lv_obj_create(lv_screen_active());
        lv_obj_update_layout(row);
        // END packs the two items against the right: 100 - 20 = 80, then 90.
        EXPECT_EQ(lv_obj_get_x(a), 80);
        EXPECT_EQ(lv_obj_get_x(b), 90);
        EXPECT_EQ(lv_obj_get_width(bar), LV_DPI_DEF * 2);
        // A default of 0 (DPI / 10 at this DPI) falls back to a plain object's.
        EXPECT_EQ(lv_obj_get_height(bar), LV_DPI_DEF / 10 ? LV_DPI_DEF / 10 : lv_obj_get_height(plain));
    });
}

TEST(LvLayout, FlexColumnEndStartCentreWithPaddingLikeTheInstallScene) {
    lvtest::run([] {
        auto d = lvtest::make_display(160, 80, LV_COLOR_FORMAT_L8);
        lv_obj_t* col = container(lv_screen_active(), 148, 80);
        lv_obj_set_flex_flow(col, LV_FLEX_FLOW_COLUMN);
        lv_obj_set_flex_align(col, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER);
        lv_obj_set_style_pad_left(col, 2, 0);
        lv_obj_set_style_pad_right(col, 2, 0);
        lv_obj_t* a = item(col, 60, 12);
        lv_obj_set_style_margin_bottom(a, 7, 0);
        lv_obj_t* b = item(col, LV_PCT(100), 6);
        lv_obj_set_style_margin_bottom(b, 15, 0);
        lv_obj_t* c = item(col, 40, 9);
        lv_obj_update_layout(col);
        // Column content: 144 x 80; items 12+7 + 6+15 + 9 = 49 high, placed at the end.
        // The track is as wide as its widest item (b, 144) and centred.
        EXPECT_TRUE(has_box(a, {"a", 0, 31, 60, 12}));
        EXPECT_TRUE(has_box(b, {"b (100 %)", 0, 50, 144, 6}));
        EXPECT_TRUE(has_box(c, {"c", 0, 71, 40, 9}));
    });
}

TEST(LvLayout, FlexRowWrapMakesTracksAndTrackPlacementCentresThem) {
    lvtest::run([] {
        auto d = lvtest::make_display(72, 16, LV_COLOR_FORMAT_RGB888);
        lv_obj_t* row = container(lv_screen_active(), 72, 16);
        lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW_WRAP);
        lv_obj_set_flex_align(row, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER);
        lv_obj_set_style_pad_row(row, 1, 0);
        lv_obj_set_style_pad_column(row, 2, 0);
        lv_obj_t* items[5];
        for(auto& it : items) it = item(row, 20, 5);
        lv_obj_update_layout(row);
        // Three items fit in 72 (20+2+20+2+20 = 64); two tracks of 5 with a gap of 1 = 11, centred: start 2.
        const Box boxes[] = {{"0", 0, 2, 20, 5}, {"1", 22, 2, 20, 5}, {"2", 44, 2, 20, 5}, {"3", 0, 8, 20, 5},
                             {"4", 22, 8, 20, 5}};
        // A fourth item would need 64 + 2 + 20 = 86 > 72, so it wraps; the second track starts at
        // 2 + 5 + 1 = 8.
        for(int i = 0; i < 5; i++) EXPECT_TRUE(has_box(items[i], boxes[i]));
    });
}

TEST(LvLayout, ContentSizeHugsChildrenWithPaddingAndMarginsAndIgnoresLayoutFreeChildren) {
    lvtest::run([] {
        auto d = lvtest::make_display(160, 80, LV_COLOR_FORMAT_L8);
        lv_obj_t* box = lv_obj_create(lv_screen_active());
        lv_obj_set_size(box, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
        lv_obj_set_flex_flow(box, LV_FLEX_FLOW_ROW);
        lv_obj_set_flex_align(box, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_START);
        lv_obj_set_style_pad_column(box, 4, 0);
        lv_obj_set_style_margin_bottom(box, 7, 0);
        lv_obj_set_style_pad_bottom(box, 1, 0);
        lv_obj_t* icon = item(box, 12, 12);
        lv_obj_t* text = item(box, 50, 9);
        lv_obj_t* floating = item(box, 30, 30);
        lv_obj_add_flag(floating, LV_OBJ_FLAG_IGNORE_LAYOUT);
        lv_obj_set_align(floating, LV_ALIGN_RIGHT_MID);
        lv_obj_t* hidden = item(box, 90, 90);
        lv_obj_add_flag(hidden, LV_OBJ_FLAG_HIDDEN);
        lv_obj_update_layout(box);
        // Width 12 + 4 + 50 = 66; height max(12, 9) + bottom padding 1 = 13, or the
        // child out of the layout, 30 + 1, when that is bigger.
        EXPECT_TRUE(has_box(box, {"box", 0, 0, 66, 31}));
        // The own margin_bottom 7 of box does not change its own size.
        EXPECT_TRUE(has_box(icon, {"icon", 0, 0, 12, 12}));
        // Cross END in a 12 high track puts the 9 high text at 12 - 9 = 3.
        EXPECT_TRUE(has_box(text, {"text (cross end)", 16, 3, 50, 9}));
        // Aligned right mid in the 66 x 30 content area: x = 66 - 30 = 36 and y = (30 - 30) / 2 =
        // 0; the hidden 90 x 90 child adds nothing to the content size.
        EXPECT_TRUE(has_box(floating, {"right mid, out of the layout", 36, 0, 30, 30}));
    });
}

TEST(LvLayout, PercentSizesFollowTheParentAndMaxWidthLimits) {
    lvtest::run([] {
        auto d = lvtest::make_display(160, 80, LV_COLOR_FORMAT_L8);
        lv_obj_t* root = container(lv_screen_active(), 148, 80);
        lv_obj_t* half = item(root, LV_PCT(50), LV_PCT(100));
        lv_obj_t* capped = item(root, LV_PCT(100), 4);
        lv_obj_set_style_max_width(capped, LV_PCT(60), 0);
        lv_obj_update_layout(root);
        EXPECT_TRUE(has_box(half, {"50 % x 100 %", 0, 0, 74, 80}));
        // 100 % of 148 would be 148, but the max width of 60 % of 148 (88.8) caps it at 88.
        EXPECT_TRUE(has_box(capped, {"100 % capped at 60 %", 0, 0, 88, 4}));
        static int size_changes;
        static int layout_changes;
        size_changes = layout_changes = 0;
        // The counters are static, because a lambda without captures is needed to convert to an
        // event callback.
        lv_obj_add_event_cb(half, [](lv_event_t*) { size_changes++; }, LV_EVENT_SIZE_CHANGED, nullptr);
        lv_obj_set_flex_flow(root, LV_FLEX_FLOW_COLUMN);
        lv_obj_add_event_cb(root, [](lv_event_t*) { layout_changes++; }, LV_EVENT_LAYOUT_CHANGED, nullptr);
        lv_obj_set_width(root, 100);
        lv_obj_update_layout(root);
        EXPECT_TRUE(has_box(half, {"50 % of 100", 0, 0, 50, 80}));
        // Narrowing root changes only half's width, from 74 to 50, which gives exactly one
        // SIZE_CHANGED.
        EXPECT_EQ(size_changes, 1);
        // A lower bound only, because the layout may be redone more than once.
        EXPECT_GE(layout_changes, 1);
    });
}

TEST(LvLayout, ScrollByBoundedStaysWithinTheContent) {
    lvtest::run([] {
        auto d = lvtest::make_display(160, 80, LV_COLOR_FORMAT_L8);
        lv_obj_t* list = container(lv_screen_active(), 50, 20);
        lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
        lv_obj_t* items[5];
        for(auto& it : items) it = item(list, 50, 10);
        lv_obj_update_layout(list);
        // Five 10 high items stack to 50 in a 20 high view, leaving 30 below.
        EXPECT_EQ(lv_obj_get_scroll_bottom(list), 30);
        // A negative dy moves the content up, so scroll_y becomes 10 and item 1 reaches the top of
        // the list at screen y 0.
        lv_obj_scroll_by_bounded(list, 0, -10, LV_ANIM_OFF);
        EXPECT_EQ(lv_obj_get_scroll_y(list), 10);
        EXPECT_EQ(items[1]->coords.y1, 0);
        // The bounded scroll stops at the end of the content, 30, and not at 100.
        lv_obj_scroll_by_bounded(list, 0, -100, LV_ANIM_OFF);
        EXPECT_EQ(lv_obj_get_scroll_y(list), 30);
        EXPECT_EQ(lv_obj_get_scroll_bottom(list), 0);
        lv_obj_scroll_by_bounded(list, 0, 100, LV_ANIM_OFF);
        EXPECT_EQ(lv_obj_get_scroll_y(list), 0);
        // Focusing with scroll-on-focus brings an item into view; a scroll-begin
        // handler may make the animation instant.
        lv_obj_add_event_cb(list, [](lv_event_t* e) {
            lv_anim_t* a = lv_event_get_scroll_anim(e);
            if(a) a->duration = 0;
        }, LV_EVENT_SCROLL_BEGIN, nullptr);
        lv_group_t* g = lv_group_create();
        for(auto& it : items) {
            lv_obj_add_flag(it, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
            lv_group_add_obj(g, it);
        }
        lv_group_focus_obj(items[4]);
        // The last item (y 40 to 50) is scrolled until its bottom meets the list's bottom: 50 - 20
        // = 30.
        EXPECT_EQ(lv_obj_get_scroll_y(list), 30);
        lv_obj_set_scroll_snap_y(list, LV_SCROLL_SNAP_CENTER);
        lv_group_focus_obj(items[2]);
        // With centre snapping, item 2 (y 20 to 30, centre 25) is centred in the 20 high view: 25
        // - 10 = 15.
        EXPECT_EQ(lv_obj_get_scroll_y(list), 15);
        lv_group_delete(g);
    });
}

} // namespace
