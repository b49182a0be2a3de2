/*
 * Runs the scene manager through three scripted scenes whose callbacks append "enterN", "exitN"
 * and "eventN:type/value" to the fixture's journal, so each test compares the exact order of
 * callbacks using take(). Scenes 0 and 2 own a CounterData block, and their enter callback counts
 * visits in it; scene 1 declares no data. The tests expect exit to run while the leaving scene is
 * still current and enter to run once the new scene is current. They also expect scene data to
 * start zeroed and persist between visits, and Back to pop the stack only when the scene declines
 * it. Misuse is checked by death tests that run on the board in separate processes.
 */
#include "services/gui/scene_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/board_fixture.h"

namespace {

// Three scenes that write what happens to them into a journal; scene 1 has no
// data, scene 2 answers events only when told to.
struct App {
    // Every callback appends here; take() empties it between checks, so each expectation sees a
    // fresh slice.
    std::vector<std::string> journal;
    // Set in SetUp and nulled by a test that frees the manager itself, so TearDown never frees it
    // twice.
    SceneManager* manager = nullptr;
    // Only scene 2 reads this; the other scenes report every event as handled.
    bool scene2_handles = false;
};

// SceneDataKeepsItsContentsBetweenVisits checks every padding byte for zero, so the whole block,
// not just the counter, must start zeroed.
struct CounterData {
    uint32_t visits;
    uint8_t padding[60];
};

template <uint32_t Id>
void on_enter(void* context) {
    App* app = (App*)context;
    app->journal.push_back("enter" + std::to_string(Id));
    // Scene 1 is skipped because its data size is 0. Data lookup asserts for any scene but the
    // current one, so enter has to run after the new scene is current.
    if(Id != 1) ((CounterData*)scene_manager_get_scene_data(app->manager, Id))->visits++;
}

template <uint32_t Id>
void on_exit(void* context) {
    App* app = (App*)context;
    app->journal.push_back("exit" + std::to_string(Id));
    // A scene may read its own data at exit time.
    if(Id != 1) {
        EXPECT_NE(scene_manager_get_scene_data(app->manager, Id), nullptr);
    }
}

template <uint32_t Id>
bool on_event(const SceneManagerEvent* event, void* context) {
    App* app = (App*)context;
    app->journal.push_back("event" + std::to_string(Id) + ":" + std::to_string(event->type) + "/" +
                           std::to_string(event->event));
    // Scene 2's answer decides whether handle_custom_event returns true and whether Back pops the
    // stack.
    return Id != 2 || app->scene2_handles;
}

// The fields are enter, exit, event and the size in bytes of the scene's data block.
const Scene scene0 = {on_enter<0>, on_exit<0>, on_event<0>, sizeof(CounterData)};
const Scene scene1 = {on_enter<1>, on_exit<1>, on_event<1>, 0};
const Scene scene2 = {on_enter<2>, on_exit<2>, on_event<2>, sizeof(CounterData)};
// Positions in this array are the scene ids 0, 1 and 2 used throughout.
const SceneArray scenes[] = {&scene0, &scene1, &scene2};

struct SceneManagerTest : testing::Test {
    App app;
    void SetUp() override { app.manager = scene_manager_alloc(scenes, 3, &app); }
    void TearDown() override {
        if(app.manager) scene_manager_free(app.manager);
    }
    // The swap moves the journal out and leaves it empty, so the next take() returns only newer
    // callbacks.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(app.journal);
        return out;
    }
    using J = std::vector<std::string>;
};

TEST_F(SceneManagerTest, AnEmptyStackEntersNothingAndAnswersNothing) {
    SceneManager* m = app.manager;
    // With nothing on the stack, the current id reads as all ones and the current scene is null.
    EXPECT_EQ(scene_manager_get_current_scene_id(m), 0xFFFFFFFFu);
    EXPECT_EQ(scene_manager_get_current_scene(m), nullptr);
    EXPECT_FALSE(scene_manager_handle_custom_event(m, 7));
    // Replace needs an entry to overwrite, so on an empty stack it fails without entering scene 1.
    EXPECT_FALSE(scene_manager_replace_current_scene(m, 1));
    EXPECT_FALSE(scene_manager_previous_scene(m));
    EXPECT_FALSE(scene_manager_handle_back_event(m));
    scene_manager_handle_tick_event(m);
    EXPECT_TRUE(take().empty());
    // The first scene is entered without an exit before it.
    scene_manager_next_scene(m, 2);
    EXPECT_EQ(take(), (J{"enter2"}));
    EXPECT_EQ(scene_manager_get_current_scene(m), &scene2);
}

TEST_F(SceneManagerTest, SwitchingExitsBeforeTheStackChangesAndEntersAfter) {
    SceneManager* m = app.manager;
    scene_manager_next_scene(m, 0);
    scene_manager_next_scene(m, 1);
    EXPECT_EQ(scene_manager_get_current_scene_id(m), 1u);
    EXPECT_TRUE(scene_manager_replace_current_scene(m, 2));
    EXPECT_EQ(take(), (J{"enter0", "exit0", "enter1", "exit1", "enter2"}));
    // The event is still delivered and journaled; only the return value reflects scene 2 declining
    // it.
    EXPECT_FALSE(scene_manager_handle_custom_event(m, 0));
    app.scene2_handles = true;
    EXPECT_TRUE(scene_manager_handle_custom_event(m, 42));
    EXPECT_EQ(take(), (J{"event2:0/0", "event2:0/42"}));
    // Replace overwrote scene 1: going back lands on scene 0.
    EXPECT_TRUE(scene_manager_previous_scene(m));
    EXPECT_EQ(scene_manager_get_current_scene_id(m), 0u);
    EXPECT_EQ(take(), (J{"exit2", "enter0"}));
    // Freeing exits the current scene.
    scene_manager_free(m);
    app.manager = nullptr;
    EXPECT_EQ(take(), (J{"exit0"}));
}

TEST_F(SceneManagerTest, SceneDataKeepsItsContentsBetweenVisits) {
    SceneManager* m = app.manager;
    scene_manager_next_scene(m, 0);
    // Repeated lookups for one scene return the same block.
    EXPECT_EQ(scene_manager_get_scene_data(m, 0), scene_manager_get_scene_data(m, 0));
    scene_manager_next_scene(m, 1);
    EXPECT_EQ(scene_manager_get_scene_data(m, 1), nullptr);
    scene_manager_next_scene(m, 0);
    const CounterData* data = (const CounterData*)scene_manager_get_scene_data(m, 0);
    // Scene 0 was entered twice, and both of its stack entries share one block per scene id, so
    // the counter reads 2 rather than starting over.
    EXPECT_EQ(data->visits, 2u);
    for(uint8_t byte : data->padding) EXPECT_EQ(byte, 0);
}

TEST_F(SceneManagerTest, BackIsOfferedToTheSceneAndOtherwisePopsTheStack) {
    SceneManager* m = app.manager;
    scene_manager_next_scene(m, 0);
    scene_manager_next_scene(m, 2);
    take();
    app.scene2_handles = true;
    // A handled Back leaves the stack alone; the journal shows Back arriving as type 1 and tick as
    // type 2.
    EXPECT_TRUE(scene_manager_handle_back_event(m));
    scene_manager_handle_tick_event(m);
    EXPECT_EQ(take(), (J{"event2:1/0", "event2:2/0"}));
    app.scene2_handles = false;
    // Unhandled Back pops the stack (exit2, enter0) and still returns true.
    EXPECT_TRUE(scene_manager_handle_back_event(m));
    EXPECT_EQ(take(), (J{"event2:1/0", "exit2", "enter0"}));
    // The first scene stays when nobody handles Back: the application decides.
    EXPECT_TRUE(scene_manager_handle_back_event(m)); // scene 0 handles everything
    EXPECT_EQ(take(), (J{"event0:1/0"}));
    // With one entry left, previous_scene refuses and calls no callback.
    EXPECT_FALSE(scene_manager_previous_scene(m));
    EXPECT_TRUE(take().empty());
}

TEST_F(SceneManagerTest, SearchAndSwitchDropsTheScenesAboveTheNearestEarlierVisit) {
    SceneManager* m = app.manager;
    // The stack from the bottom is 0 1 0 2 1, with scene 1 current.
    for(uint32_t id : {0u, 1u, 0u, 2u, 1u}) scene_manager_next_scene(m, id);
    take();
    EXPECT_TRUE(scene_manager_has_previous_scene(m, 0));
    EXPECT_TRUE(scene_manager_has_previous_scene(m, 2));
    // Scene 1 is current and also deeper down; the nearest earlier visit counts.
    EXPECT_TRUE(scene_manager_has_previous_scene(m, 1));
    // The nearest earlier 0 is the third entry; the entries above it (2 and the current 1) are
    // removed, and only the current one gets an exit.
    EXPECT_TRUE(scene_manager_search_and_switch_to_previous_scene(m, 0));
    EXPECT_EQ(take(), (J{"exit1", "enter0"}));
    // Stack is now 0 1 0: scene 2 is gone.
    EXPECT_FALSE(scene_manager_has_previous_scene(m, 2));
    EXPECT_FALSE(scene_manager_search_and_switch_to_previous_scene(m, 2));
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(scene_manager_previous_scene(m));
    EXPECT_EQ(scene_manager_get_current_scene_id(m), 1u);
    EXPECT_TRUE(scene_manager_previous_scene(m));
    EXPECT_EQ(scene_manager_get_current_scene_id(m), 0u);
    // With only scene 0 on the stack, the current entry does not count as a previous visit.
    EXPECT_FALSE(scene_manager_has_previous_scene(m, 0));
}

TEST_F(SceneManagerTest, TheStackGrowsPastItsFirstAllocation) {
    SceneManager* m = app.manager;
    // Forty pushes cycling ids 0, 1, 2; popping back one by one checks that every entry kept its
    // id.
    for(uint32_t i = 0; i < 40; i++) scene_manager_next_scene(m, i % 3);
    for(uint32_t i = 39; i > 0; i--) {
        EXPECT_EQ(scene_manager_get_current_scene_id(m), i % 3);
        EXPECT_TRUE(scene_manager_previous_scene(m));
    }
    EXPECT_EQ(scene_manager_get_current_scene_id(m), 0u);
}

void on_board(const std::function<void()>& body) {
    host::testing::run_on_board(body, host::testing::halting_options());
}

TEST(SceneManagerDeathTest, MisuseFailsAnAssertion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process for each board run
    // Static so the capture-less lambdas can reach it.
    static App app;
    // A null scene array and a zero scene count are both rejected at allocation.
    EXPECT_DEATH(on_board([] { scene_manager_alloc(nullptr, 3, &app); }), "vora_assert failed");
    EXPECT_DEATH(on_board([] { scene_manager_alloc(scenes, 0, &app); }), "vora_assert failed");
    // Valid ids are 0 to 2, so 3 is rejected by both push and replace.
    EXPECT_DEATH(on_board([] { scene_manager_next_scene(scene_manager_alloc(scenes, 3, &app), 3); }),
                 "vora_assert failed");
    EXPECT_DEATH(on_board([] { scene_manager_replace_current_scene(scene_manager_alloc(scenes, 3, &app), 3); }),
                 "vora_assert failed");
    EXPECT_DEATH(on_board([] { scene_manager_get_current_scene_id(nullptr); }), "vora_assert failed");
    EXPECT_DEATH(on_board([] {
                     app.manager = scene_manager_alloc(scenes, 3, &app);
                     scene_manager_next_scene(app.manager, 0);
                     // Scene 0 is current; asking for scene 2's data asserts.
                     scene_manager_get_scene_data(app.manager, 2); // not the current scene
                 }),
                 "vora_assert failed");
}

} // namespace
