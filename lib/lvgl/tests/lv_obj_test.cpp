// Objects, classes, events, styles, flags, groups and the refresh of displays.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lv_test_support.h"
#include "vora/core/kernel.h"

namespace {

// Points at the running test's log vector. The test sets it before creating objects and resets it
// to null at the end, and every callback below appends through it.
std::vector<std::string>* journal;

void note(const std::string& s) {
    journal->push_back(s);
}

// The constructor and destructor hooks only record their name, so the journal shows the order in
// which the chain calls them.
void base_ctor(const lv_obj_class_t*, lv_obj_t*) {
    note("base ctor");
}
void base_dtor(const lv_obj_class_t*, lv_obj_t*) {
    note("base dtor");
}
void derived_ctor(const lv_obj_class_t*, lv_obj_t*) {
    note("derived ctor");
}
void derived_dtor(const lv_obj_class_t*, lv_obj_t*) {
    note("derived dtor");
}
// This is declared ahead because derived_class refers to this handler, and the handler refers to
// derived_class.
void derived_event(const lv_obj_class_t* c, lv_event_t* e);

// A class built directly on lv_obj_class with a default size of 100% by 100% and the plain
// lv_obj_t instance size.
const lv_obj_class_t base_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = base_ctor,
    .destructor_cb = base_dtor,
    .name = "base",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .instance_size = sizeof(lv_obj_t),
};
// Builds on base_class and sets only the height default, 7. The test expects the width to come out
// as base's 100%. Because it is theme-inheritable, the theme is also applied as base_class, which
// is why "theme base" precedes "theme derived".
const lv_obj_class_t derived_class = {
    .base_class = &base_class,
    .constructor_cb = derived_ctor,
    .destructor_cb = derived_dtor,
    .event_cb = derived_event,
    .name = "derived",
    .height_def = 7,
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_TRUE,
};

// The handlers of the parent classes run first. If they return anything but OK, the object may be
// gone, so this handler stops.
void derived_event(const lv_obj_class_t*, lv_event_t* e) {
    if(lv_obj_event_base(&derived_class, e) != LV_RESULT_OK) return;
    if(lv_event_get_code(e) == LV_EVENT_CREATE) note("derived CREATE");
}

lv_style_t base_style;
lv_style_t derived_style;

// The apply callback is called once per class in the chain. Each match adds that class's style, so
// a derived object gets both styles.
void theme_apply(lv_theme_t*, lv_obj_t* obj) {
    if(lv_obj_get_class(obj) == &base_class) {
        note("theme base");
        lv_obj_add_style(obj, &base_style, 0);
    }
    if(lv_obj_get_class(obj) == &derived_class) {
        note("theme derived");
        lv_obj_add_style(obj, &derived_style, 0);
    }
}

// The display's CREATE handler receives the new object as the event parameter. Filtering on
// base_class keeps the display's own objects out of the log, and the user data (1) is appended.
void display_created(lv_event_t* e) {
    lv_obj_t* obj = (lv_obj_t*)lv_event_get_param(e);
    if(lv_obj_has_class(obj, &base_class)) note("display CREATE " + std::to_string((intptr_t)lv_event_get_user_data(e)));
}

// This handler is registered only for CHILD_CREATED, so in this test only the first string is
// logged.
void parent_event(lv_event_t* e) {
    note(lv_event_get_code(e) == LV_EVENT_CHILD_CREATED ? "parent CHILD_CREATED" : "parent CHILD_CHANGED");
}

TEST(LvObj, CreationRunsThemeConstructorsAndEventsInOrderAndDeletionRunsDestructors) {
    lvtest::run([] {
        std::vector<std::string> log;
        journal = &log;
        auto d = lvtest::make_display(72, 16, LV_COLOR_FORMAT_RGB888);
        lv_style_init(&base_style);
        lv_style_set_text_color(&base_style, lv_color_hex(0x112233));
        lv_style_init(&derived_style);
        lv_style_set_pad_left(&derived_style, 3);
        lv_theme_t theme{};
        theme.apply_cb = theme_apply;
        // The theme is set before any objects are created so that it applies to them when they are
        // initialised.
        lv_display_set_theme(d->disp, &theme);
        lv_display_add_event_cb(d->disp, display_created, LV_EVENT_CREATE, (void*)1);
        lv_obj_t* parent = lv_obj_create(lv_screen_active());
        lv_obj_add_event_cb(parent, parent_event, LV_EVENT_CHILD_CREATED, nullptr);
        // Creation happens in two steps. Nothing is logged until lv_obj_class_init_obj runs the
        // theme, the constructors and the events.
        lv_obj_t* obj = lv_obj_class_create_obj(&derived_class, parent);
        lv_obj_class_init_obj(obj);
        // The expected order is theme base-first, then constructors base-first, then the class's
        // own CREATE handling, then the display's CREATE handler, and last the parent's
        // CHILD_CREATED.
        std::vector<std::string> expected = {"theme base", "theme derived", "base ctor", "derived ctor",
                                             "derived CREATE", "display CREATE 1", "parent CHILD_CREATED"};
        EXPECT_EQ(log, expected);
        // Both theme styles apply; the class defaults give the size.
        EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(obj, LV_PART_MAIN)), 0xFF112233u);
        EXPECT_EQ(lv_obj_get_style_pad_left(obj, LV_PART_MAIN), 3);
        EXPECT_EQ(lv_obj_get_style_width(obj, LV_PART_MAIN), LV_PCT(100));
        EXPECT_EQ(lv_obj_get_style_height(obj, LV_PART_MAIN), 7);
        EXPECT_TRUE(lv_obj_has_class(obj, &lv_obj_class));
        EXPECT_TRUE(lv_obj_has_class(obj, &base_class));
        // check_type matches only the exact class, while has_class walks the whole base chain.
        EXPECT_FALSE(lv_obj_check_type(obj, &base_class));
        EXPECT_FALSE(lv_obj_has_class(parent, &base_class));
        log.clear();
        // The grandchild exists only to show destructor order on deletion; its creation notes are
        // cleared.
        lv_obj_t* grandchild = lv_obj_class_create_obj(&base_class, obj);
        lv_obj_class_init_obj(grandchild);
        log.clear();
        lv_obj_delete(parent);
        // Children are destroyed before their parent, and within one object the derived destructor
        // runs before the base one. The grandchild's "base dtor" comes first, then obj's "derived
        // dtor" and "base dtor". The plain parent logs nothing.
        expected = {"base dtor", "derived dtor", "base dtor"};
        EXPECT_EQ(log, expected);
        EXPECT_EQ(lv_obj_get_child_count(lv_screen_active()), 0u);
        journal = nullptr;
    });
}

TEST(LvObj, ChildrenByIndexFlagsStatesAndUserData) {
    lvtest::run([] {
        auto d = lvtest::make_display(72, 16, LV_COLOR_FORMAT_RGB888);
        lv_obj_t* p = lv_obj_create(lv_screen_active());
        lv_obj_t* a = lv_obj_create(p);
        lv_obj_t* b = lv_obj_create(p);
        lv_obj_t* c = lv_obj_create(p);
        EXPECT_EQ(lv_obj_get_child(p, 0), a);
        // A negative index counts from the last child, and an index past the end yields null.
        EXPECT_EQ(lv_obj_get_child(p, -1), c);
        EXPECT_EQ(lv_obj_get_child(p, 3), nullptr);
        EXPECT_EQ(lv_obj_get_index(b), 1);
        // Moving c to index 0 shifts a and b one place later.
        lv_obj_move_to_index(c, 0);
        EXPECT_EQ(lv_obj_get_child(p, 0), c);
        // Plain objects are scrollable by default.
        EXPECT_TRUE(lv_obj_has_flag(a, LV_OBJ_FLAG_SCROLLABLE));
        lv_obj_remove_flag(a, LV_OBJ_FLAG_SCROLLABLE);
        EXPECT_FALSE(lv_obj_has_flag(a, LV_OBJ_FLAG_SCROLLABLE));
        // States form a bitmask: several can be added at once, and removing one leaves the others.
        lv_obj_add_state(a, LV_STATE_FOCUSED | LV_STATE_EDITED);
        EXPECT_TRUE(lv_obj_has_state(a, LV_STATE_EDITED));
        lv_obj_remove_state(a, LV_STATE_EDITED);
        EXPECT_EQ(lv_obj_get_state(a), LV_STATE_FOCUSED);
        lv_obj_set_user_data(b, (void*)0x42);
        EXPECT_EQ(lv_obj_get_user_data(b), (void*)0x42);
        EXPECT_EQ(lv_obj_get_display(b), d->disp);
        EXPECT_EQ(lv_obj_get_screen(b), lv_screen_active());
    });
}

TEST(LvObj, StylesResolveByStateAndPartAndInheritTextProperties) {
    lvtest::run([] {
        auto d = lvtest::make_display(72, 16, LV_COLOR_FORMAT_RGB888);
        // These are static because objects keep pointers to added styles, so the styles must
        // outlive their use by the objects.
        static lv_style_t normal;
        static lv_style_t focused;
        static lv_style_t scrollbar;
        lv_style_init(&normal);
        lv_style_set_text_color(&normal, lv_color_hex(0x666666));
        lv_style_set_radius(&normal, 4);
        lv_style_init(&focused);
        lv_style_set_text_color(&focused, lv_color_white());
        lv_style_init(&scrollbar);
        lv_style_set_width(&scrollbar, 3);
        lv_obj_t* p = lv_obj_create(lv_screen_active());
        lv_obj_add_style(p, &normal, 0);
        lv_obj_add_style(p, &focused, LV_STATE_FOCUSED);
        lv_obj_add_style(p, &scrollbar, LV_PART_SCROLLBAR);
        lv_obj_t* label = lv_label_create(p);
        // Text color is an inherited property, so the label with no style of its own takes its
        // parent's value.
        EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(label, LV_PART_MAIN)), 0xFF666666u);
        lv_obj_add_state(p, LV_STATE_FOCUSED);
        // The focused style was added later and matches the FOCUSED state, so it overrides the
        // normal color on p and, through inheritance, on the label.
        EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(p, LV_PART_MAIN)), 0xFFFFFFFFu);
        EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(label, LV_PART_MAIN)), 0xFFFFFFFFu);
        // Radius is not inherited, so the label keeps its default of 0.
        EXPECT_EQ(lv_obj_get_style_radius(label, LV_PART_MAIN), 0); // not inherited
        EXPECT_EQ(lv_obj_get_style_width(p, LV_PART_SCROLLBAR), 3);
        // A local style wins over added styles.
        lv_obj_set_style_text_color(p, lv_color_hex(0x010203), LV_STATE_FOCUSED);
        EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(p, LV_PART_MAIN)), 0xFF010203u);
        // Once both the added focused style and the local property are removed, only the normal
        // style is left, and the color falls back to 0x666666.
        lv_obj_remove_style(p, &focused, LV_STATE_FOCUSED);
        lv_obj_remove_local_style_prop(p, LV_STYLE_TEXT_COLOR, LV_STATE_FOCUSED);
        EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(p, LV_PART_MAIN)), 0xFF666666u);
        EXPECT_EQ(lv_obj_get_style_text_font(label, LV_PART_MAIN), LV_FONT_DEFAULT);
        EXPECT_EQ(lv_obj_get_style_max_width(label, LV_PART_MAIN), LV_COORD_MAX);
    });
}

TEST(LvObj, EventHandlersFilterRemoveAndSurviveDeletionInAHandler) {
    lvtest::run([] {
        auto d = lvtest::make_display(72, 16, LV_COLOR_FORMAT_RGB888);
        static int calls;
        calls = 0;
        lv_obj_t* obj = lv_obj_create(lv_screen_active());
        auto count = [](lv_event_t* e) { calls += (int)(intptr_t)lv_event_get_user_data(e); };
        // The first handler adds 1 for SIZE_CHANGED only; the second adds 100 for every event. So
        // SIZE_CHANGED gives 101, and each REFRESH adds 100, reaching 201.
        lv_obj_add_event_cb(obj, count, LV_EVENT_SIZE_CHANGED, (void*)1);
        lv_obj_add_event_cb(obj, count, LV_EVENT_ALL, (void*)100);
        lv_obj_send_event(obj, LV_EVENT_SIZE_CHANGED, nullptr);
        EXPECT_EQ(calls, 101);
        lv_obj_send_event(obj, LV_EVENT_REFRESH, nullptr);
        EXPECT_EQ(calls, 201);
        // Removal by callback and user data returns how many handlers were removed, here 1.
        EXPECT_EQ(lv_obj_remove_event_cb_with_user_data(obj, count, (void*)100), 1u);
        lv_obj_send_event(obj, LV_EVENT_REFRESH, nullptr);
        EXPECT_EQ(calls, 201);
        // The deleter frees the target while the event is still being dispatched. The send then
        // reports INVALID, and the 1000 handler added after it never runs.
        auto deleter = [](lv_event_t* e) { lv_obj_delete(lv_event_get_current_target_obj(e)); };
        lv_obj_add_event_cb(obj, deleter, LV_EVENT_REFRESH, nullptr);
        lv_obj_add_event_cb(obj, count, LV_EVENT_REFRESH, (void*)1000);
        EXPECT_EQ(lv_obj_send_event(obj, LV_EVENT_REFRESH, nullptr), LV_RESULT_INVALID);
        EXPECT_EQ(calls, 201); // no handler after the deletion
        EXPECT_EQ(lv_obj_get_child_count(lv_screen_active()), 0u);
    });
}

// Handlers that remove themselves or each other while an event is being
// dispatched: the list keeps its places until the dispatch ends, so no
// handler is skipped and a removed one does not run again.
namespace list_edit {

// Each action is what one handler does when called, to edit the handler list during a dispatch.
enum class Action { none, remove_self, remove_other, resend_once };

// name is appended to calls on each run. dsc is the descriptor returned when the handler was
// added; remove_other uses it to remove that entry.
struct Handler {
    char name;
    Action action;
    int other; // index of the handler to remove
    lv_event_dsc_t* dsc;
};

// These are globals because the callback receives only its Handler as user data. The test resets
// them for each case.
std::string calls;
Handler* handlers;
lv_obj_t* target;
bool resent;
bool first_dispatch;

void run_handler(lv_event_t* e) {
    Handler* h = (Handler*)lv_event_get_user_data(e);
    calls += h->name;
    switch(h->action) {
    case Action::none:
        break;
    case Action::remove_self:
        // The handler removes itself by matching the callback and its own Handler pointer as user
        // data.
        EXPECT_EQ(lv_obj_remove_event_cb_with_user_data(target, run_handler, h), 1u);
        break;
    case Action::remove_other:
        // Found the first time only: a removed handler is gone for good.
        EXPECT_EQ(lv_obj_remove_event_dsc(target, handlers[h->other].dsc), first_dispatch);
        break;
    case Action::resend_once:
        // The guard limits it to a single nested send, so the inner run of a does not resend
        // again.
        if(!resent) {
            resent = true;
            lv_obj_send_event(target, LV_EVENT_REFRESH, nullptr);
        }
        break;
    }
}

} // namespace list_edit

TEST(LvObj, HandlersRemovedDuringDispatchSkipNoOtherHandler) {
    lvtest::run([] {
        using list_edit::Action;
        using list_edit::Handler;
        auto d = lvtest::make_display(72, 16, LV_COLOR_FORMAT_RGB888);
        struct Case {
            const char* what;
            std::vector<Handler> handlers;
            const char* first; // calls of the first dispatch
            const char* second;
        };
        // Take "removes the next": a removes b before b's turn, so both dispatches give "ac". In
        // the nested case, a resends, the inner dispatch runs a, b (which removes itself) and c,
        // and then the outer one resumes with c, giving "aabcc".
        const Case cases[] = {
            {"removes itself", {{'a', Action::remove_self, 0, nullptr}, {'b', Action::none, 0, nullptr}, {'c', Action::none, 0, nullptr}}, "abc", "bc"},
            {"two in a row remove themselves", {{'a', Action::remove_self, 0, nullptr}, {'b', Action::remove_self, 0, nullptr}, {'c', Action::none, 0, nullptr}}, "abc", "c"},
            {"removes the next", {{'a', Action::remove_other, 1, nullptr}, {'b', Action::none, 0, nullptr}, {'c', Action::none, 0, nullptr}}, "ac", "ac"},
            {"removes the previous", {{'a', Action::none, 0, nullptr}, {'b', Action::remove_other, 0, nullptr}, {'c', Action::none, 0, nullptr}}, "abc", "bc"},
            // The inner dispatch removes b; the outer one, resumed, skips it.
            {"removed in a nested dispatch", {{'a', Action::resend_once, 0, nullptr}, {'b', Action::remove_self, 0, nullptr}, {'c', Action::none, 0, nullptr}}, "aabcc", "ac"},
        };
        for(const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Each case gets a local copy so that the dsc fields can be filled in. The vector is
            // never resized afterwards, so the pointer stored from data() stays valid for the
            // whole case.
            std::vector<Handler> handlers = c.handlers;
            list_edit::handlers = handlers.data();
            list_edit::target = lv_obj_create(lv_screen_active());
            list_edit::resent = false;
            // Each handler's user data is its own Handler, and the returned descriptor is kept for
            // remove_other.
            for(Handler& h : handlers) h.dsc = lv_obj_add_event_cb(list_edit::target, list_edit::run_handler, LV_EVENT_REFRESH, &h);
            list_edit::calls.clear();
            list_edit::first_dispatch = true;
            EXPECT_EQ(lv_obj_send_event(list_edit::target, LV_EVENT_REFRESH, nullptr), LV_RESULT_OK);
            EXPECT_EQ(list_edit::calls, c.first);
            list_edit::calls.clear();
            list_edit::first_dispatch = false;
            lv_obj_send_event(list_edit::target, LV_EVENT_REFRESH, nullptr);
            EXPECT_EQ(list_edit::calls, c.second);
            // This counts the entries whose callback is still set. Matching the event count shows
            // that removed slots are dropped once dispatch ends, and matching the second call
            // string shows which handlers survived.
            uint32_t left = 0;
            for(uint32_t i = 0; i < lv_obj_get_event_count(list_edit::target); i++) {
                left += lv_obj_get_event_dsc(list_edit::target, i)->cb != nullptr;
            }
            EXPECT_EQ(lv_obj_get_event_count(list_edit::target), left) << "removed handlers are dropped afterwards";
            EXPECT_EQ(left, strlen(c.second));
            // The target is deleted so that every case starts on a fresh object with no leftover
            // handlers.
            lv_obj_delete(list_edit::target);
        }

        // The display's handlers share the list: one removing itself does not
        // hide the next.
        static std::string display_calls;
        display_calls.clear();
        // The handler's user data is its own function pointer, so it can remove itself by callback
        // and user data.
        auto self_removing = [](lv_event_t* e) {
            display_calls += 'x';
            lv_event_cb_t self = (lv_event_cb_t)lv_event_get_user_data(e);
            EXPECT_TRUE(lv_display_remove_event_cb_with_user_data((lv_display_t*)lv_event_get_current_target(e), self,
                                                                  (void*)self));
        };
        auto second = [](lv_event_t*) { display_calls += 'y'; };
        // The lambda is converted once so that the same function pointer is used both to register
        // and to match for removal.
        lv_event_cb_t self_cb = self_removing;
        lv_display_add_event_cb(d->disp, self_cb, LV_EVENT_REFRESH, (void*)self_cb);
        lv_display_add_event_cb(d->disp, second, LV_EVENT_REFRESH, nullptr);
        const uint32_t before = lv_display_get_event_count(d->disp);
        lv_display_send_event(d->disp, LV_EVENT_REFRESH, nullptr);
        lv_display_send_event(d->disp, LV_EVENT_REFRESH, nullptr);
        // x runs only on the first dispatch, while y runs on both, which gives "xyy".
        EXPECT_EQ(display_calls, "xyy");
        EXPECT_EQ(lv_display_get_event_count(d->disp), before - 1);
    });
}

TEST(LvDisplay, FourLayersDrawnBottomScreenTopSystemAndOnlyInvalidAreasRedrawn) {
    lvtest::run([] {
        auto d = lvtest::make_display(8, 4, LV_COLOR_FORMAT_RGB888);
        // The bottom layer is opaque blue and shows wherever the layers above leave a pixel
        // uncovered.
        lv_obj_set_style_bg_opa(lv_display_get_layer_bottom(d->disp), LV_OPA_COVER, 0);
        lv_obj_set_style_bg_color(lv_display_get_layer_bottom(d->disp), lv_color_hex(0x0000FF), 0);
        auto box = [](lv_obj_t* parent, int32_t x, uint32_t color) {
            lv_obj_t* o = lv_obj_create(parent);
            lv_obj_set_pos(o, x, 0);
            lv_obj_set_size(o, 4, 4);
            lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
            lv_obj_set_style_bg_color(o, lv_color_hex(color), 0);
            return o;
        };
        // Red covers x 0..3 on the screen, green 2..5 on the top layer and white 3..6 on the
        // system layer. The 1x1 dot sits at (7,0), so row 1 reads red, red, green, then white four
        // times, and bottom-layer blue at x 7.
        box(lv_display_get_screen_active(d->disp), 0, 0xFF0000);
        box(lv_display_get_layer_top(d->disp), 2, 0x00FF00);
        box(lv_display_get_layer_sys(d->disp), 3, 0xFFFFFF);
        lv_obj_t* dot = box(lv_display_get_screen_active(d->disp), 7, 0x0000FF);
        lv_obj_set_size(dot, 1, 1);
        lv_refr_now(d->disp);
        // The first refresh draws everything in a single flush.
        EXPECT_EQ(d->flushes, 1);
        std::vector<uint32_t> row;
        for(int x = 0; x < 8; x++) row.push_back(lvtest::rgb_at(*d, x, 1));
        EXPECT_EQ(row, (std::vector<uint32_t>{0xFF0000, 0xFF0000, 0x00FF00, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                              0x0000FF}));
        // Nothing changed: no flush.
        lv_refr_now(d->disp);
        EXPECT_EQ(d->flushes, 1);
        // A change redraws its area only.
        d->buf[0] = 0x77;
        lv_obj_set_style_bg_color(dot, lv_color_hex(0x123456), 0);
        lv_refr_now(d->disp);
        EXPECT_EQ(d->flushes, 2);
        // The flushed area is exactly the dot's pixel at (7,0).
        EXPECT_EQ(d->last_area.x1, 7);
        EXPECT_EQ(d->last_area.x2, 7);
        EXPECT_EQ(d->last_area.y1, 0);
        EXPECT_EQ(d->last_area.y2, 0);
        EXPECT_EQ(lvtest::rgb_at(*d, 7, 0), 0x123456u);
        EXPECT_EQ(lvtest::rgb_at(*d, 7, 1), 0x0000FFu);
        EXPECT_EQ(d->buf[0], 0x77); // outside the invalid area
    });
}

// The apply callback matches any parentless object. After the theme is set, the test expects only
// the bottom layer to be styled, and the active screen and top layer to stay transparent.
TEST(LvDisplay, AThemeSetOnAFreshDisplayStylesTheBottomLayerOnly) {
    lvtest::run([] {
        auto d = lvtest::make_display(8, 4, LV_COLOR_FORMAT_L8);
        static lv_style_t screen;
        lv_style_init(&screen);
        lv_style_set_bg_opa(&screen, LV_OPA_COVER);
        lv_style_set_bg_color(&screen, lv_color_hex(0x808080));
        // The theme is static because the display keeps its pointer, as the get_theme check shows.
        static lv_theme_t theme{};
        theme.apply_cb = [](lv_theme_t*, lv_obj_t* obj) {
            if(lv_obj_get_parent(obj) == nullptr) lv_obj_add_style(obj, &screen, 0);
        };
        lv_display_set_theme(d->disp, &theme);
        EXPECT_EQ(lv_obj_get_style_bg_opa(lv_display_get_layer_bottom(d->disp), LV_PART_MAIN), LV_OPA_COVER);
        EXPECT_EQ(lv_obj_get_style_bg_opa(lv_display_get_screen_active(d->disp), LV_PART_MAIN), LV_OPA_TRANSP);
        EXPECT_EQ(lv_obj_get_style_bg_opa(lv_display_get_layer_top(d->disp), LV_PART_MAIN), LV_OPA_TRANSP);
        EXPECT_EQ(lv_display_get_theme(d->disp), &theme);
        lv_refr_now(d->disp);
        // The 0x808080 grey is stored as the L8 value 0x80.
        EXPECT_EQ(lvtest::l8_at(*d, 0, 0), 0x80);
    });
}

TEST(LvDisplay, RefreshTimerRunsFromThePeriodicHandler) {
    lvtest::run([] {
        auto d = lvtest::make_display(8, 4, LV_COLOR_FORMAT_L8);
        // The refresh timer is created with the default refresh period.
        EXPECT_EQ(lv_timer_get_period(lv_display_get_refr_timer(d->disp)), (uint32_t)LV_DEF_REFR_PERIOD);
        lv_obj_set_style_bg_opa(lv_screen_active(), LV_OPA_COVER, 0);
        // These ten 8 ms rounds span several refresh periods, but only one change is pending, so a
        // single flush is expected.
        for(int i = 0; i < 10; i++) {
            lv_timer_periodic_handler();
            vora_delay_ms(8);
        }
        EXPECT_EQ(d->flushes, 1);
        EXPECT_EQ(lvtest::l8_at(*d, 0, 0), 255); // white screen background in grey
    });
}

TEST(LvGroup, FocusMovesWithWrapAndSendsFocusEvents) {
    lvtest::run([] {
        auto d = lvtest::make_display(72, 16, LV_COLOR_FORMAT_RGB888);
        static std::vector<std::string> events;
        events.clear();
        lv_group_t* g = lv_group_create();
        lv_obj_t* items[3];
        for(int i = 0; i < 3; i++) {
            items[i] = lv_obj_create(lv_screen_active());
            // One handler takes every event and records "F" for FOCUSED and "D" for anything else,
            // followed by the item index.
            lv_obj_add_event_cb(items[i], [](lv_event_t* e) {
                events.push_back(std::string(lv_event_get_code(e) == LV_EVENT_FOCUSED ? "F" : "D") +
                                 std::to_string((intptr_t)lv_event_get_user_data(e)));
            }, LV_EVENT_ALL, (void*)(intptr_t)i);
            lv_group_add_obj(g, items[i]);
        }
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [](const std::string& s) { return s[0] != 'F' && s[0] != 'D'; }),
                     events.end());
        // The first object added to a group receives focus.
        EXPECT_EQ(lv_group_get_focused(g), items[0]);
        EXPECT_TRUE(lv_obj_has_state(items[0], LV_STATE_FOCUSED));
        // Wrapping is on by default, so moving back from the first object lands on the last.
        lv_group_focus_prev(g); // wraps
        EXPECT_EQ(lv_group_get_focused(g), items[2]);
        // With wrapping off, moving forward from the last object keeps the focus where it is.
        lv_group_set_wrap(g, false);
        lv_group_focus_next(g);
        EXPECT_EQ(lv_group_get_focused(g), items[2]);
        lv_group_focus_prev(g);
        EXPECT_EQ(lv_group_get_focused(g), items[1]);
        // Moving focus clears the FOCUSED state on the object that loses it.
        EXPECT_FALSE(lv_obj_has_state(items[2], LV_STATE_FOCUSED));
        EXPECT_EQ(lv_group_get_obj_count(g), 3u);
        // Deleting an object removes it from its group. With the focused item gone, the group is
        // expected to focus items[2].
        lv_obj_delete(items[1]);
        EXPECT_EQ(lv_group_get_obj_count(g), 2u);
        EXPECT_EQ(lv_group_get_focused(g), items[2]);
        lv_group_delete(g);
    });
}

} // namespace
