// Named records (open waits for create) and the publish-subscribe channel.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/board_fixture.h"
#include "vora/core/kernel.h"
#include "vora/core/pubsub.h"
#include "vora/core/record.h"
#include "vora/core/thread.h"

using host::testing::run_on_board;

namespace {

// Filled in by the opener thread: the pointer open returned, the tick when it returned, and
// whether it has returned at all. Only name has to be given.
struct Opener {
    const char* name;
    void* data = nullptr;
    uint32_t returned_at = 0;
    bool returned = false;
};

// Thread body that blocks inside vora_record_open until the name is created, then stamps the tick,
// so returned_at tells when the wait ended.
int32_t open_record(void* context) {
    Opener* opener = (Opener*)context;
    opener->data = vora_record_open(opener->name);
    opener->returned_at = vora_get_tick();
    opener->returned = true;
    return 0;
}

// The Opener is the thread's context, so it has to stay alive until finish has joined the thread.
VoraThread* start_opener(Opener& opener) {
    VoraThread* thread = vora_thread_alloc_ex("opener", 1024, open_record, &opener);
    vora_thread_start(thread);
    return thread;
}

// Joins before freeing, since freeing a thread that is still running stops the system, as
// Threads.MisuseStops shows.
void finish(VoraThread* thread) {
    vora_thread_join(thread);
    vora_thread_free(thread);
}

} // namespace

TEST(Record, OpenBeforeCreateWaitsForTheDataAndLaterOpensReturnAtOnce) {
    run_on_board([] {
        static int storage;
        Opener opener{"storage"};
        VoraThread* thread = start_opener(opener);
        // Twenty ticks give the opener time to block on a name that does not exist yet.
        vora_delay_tick(20);
        EXPECT_FALSE(opener.returned);
        uint32_t created_at = vora_get_tick();
        vora_record_create("storage", &storage);
        finish(thread);
        EXPECT_TRUE(opener.returned);
        EXPECT_EQ(opener.data, &storage);
        // Equal ticks show the open returned within the same tick as the create, so it was waiting
        // for the create and nothing else.
        EXPECT_EQ(opener.returned_at, created_at);

        // A name built at run time finds the same record: names compare by content.
        char name[] = "storage";
        uint32_t before = vora_get_tick();
        EXPECT_EQ(vora_record_open(name), &storage);
        // The name exists now, so this open returns without any tick passing.
        EXPECT_EQ(vora_get_tick(), before);
        // One close for each of the two opens above.
        vora_record_close("storage");
        vora_record_close("storage");
    });
}

TEST(Record, OneCreateReleasesEveryWaitingOpener) {
    run_on_board([] {
        static int gui;
        Opener first{"gui"}, second{"gui"}, other{"power"};
        VoraThread* threads[] = {start_opener(first), start_opener(second), start_opener(other)};
        // Five ticks let all three openers block before the first create.
        vora_delay_tick(5);
        vora_record_create("gui", &gui);
        finish(threads[0]);
        finish(threads[1]);
        EXPECT_EQ(first.data, &gui);
        EXPECT_EQ(second.data, &gui);
        vora_delay_tick(5);
        EXPECT_FALSE(other.returned); // another name stays pending
        vora_record_create("power", &gui);
        finish(threads[2]);
        EXPECT_EQ(other.data, &gui);
    });
}

namespace {

// Halting options make a failed check end the process with host::kExitHalted, which EXPECT_EXIT
// then matches.
void on_board_halting(const std::function<void()>& body) {
    run_on_board(body, host::testing::halting_options());
}

// Shared by every subscriber through note, so each test using it clears it first.
std::vector<std::string> calls;

// The context is the subscriber's label and the message is a C string, giving entries such as
// "C:1".
void note(const void* message, void* context) {
    calls.push_back(std::string((const char*)context) + ":" + (const char*)message);
}

} // namespace

// A, B and C are subscribed, so publishing 1 reaches C, B, A. Publishing 2 after B is removed
// reaches C and A, and publishing 3 after all are removed reaches nobody.
TEST(PubSub, SubscribersAreCalledNewestFirstAndUnsubscribedOnesAreSkipped) {
    calls.clear();
    run_on_board([] {
        VoraPubSub* pubsub = vora_pubsub_alloc();
        VoraPubSubSubscription* a = vora_pubsub_subscribe(pubsub, note, (void*)"A");
        VoraPubSubSubscription* b = vora_pubsub_subscribe(pubsub, note, (void*)"B");
        VoraPubSubSubscription* c = vora_pubsub_subscribe(pubsub, note, (void*)"C");
        char first[] = "1";
        vora_pubsub_publish(pubsub, first);
        vora_pubsub_unsubscribe(pubsub, b);
        char second[] = "2";
        vora_pubsub_publish(pubsub, second);
        vora_pubsub_unsubscribe(pubsub, c);
        vora_pubsub_unsubscribe(pubsub, a);
        char third[] = "3";
        vora_pubsub_publish(pubsub, third);
        vora_pubsub_free(pubsub);
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"C:1", "B:1", "A:1", "C:2", "A:2"}));
}

TEST(PubSub, PublisherThreadRunsTheCallbacks) {
    run_on_board([] {
        // Static because the callbacks are captureless lambdas passed as plain function pointers.
        static VoraPubSub* pubsub;
        static VoraThreadId caller;
        pubsub = vora_pubsub_alloc();
        VoraPubSubSubscription* subscription = vora_pubsub_subscribe(
            pubsub, [](const void*, void*) { caller = vora_thread_get_current_id(); }, nullptr);
        VoraThread* publisher = vora_thread_alloc_ex(
            "publisher", 1024,
            [](void*) -> int32_t {
                vora_pubsub_publish(pubsub, nullptr);
                return 0;
            },
            nullptr);
        vora_thread_start(publisher);
        vora_thread_join(publisher);
        // The recorded id is the publisher's, so publish runs the callbacks on the calling thread.
        EXPECT_EQ(caller, vora_thread_get_id(publisher));
        vora_thread_free(publisher);
        vora_pubsub_unsubscribe(pubsub, subscription);
        vora_pubsub_free(pubsub);
    });
}

TEST(RecordPubSubDeathTest, MisuseStopsTheSystem) {
    struct Case {
        const char* name;
        std::function<void()> body;
    };
    const Case cases[] = {
        {"create the same record twice",
         [] {
             static int data;
             vora_record_create("twice", &data);
             vora_record_create("twice", &data);
         }},
        {"close a record nobody opened or created", [] { vora_record_close("nobody"); }},
        {"open a null name", [] { vora_record_open(nullptr); }},
        {"unsubscribe twice",
         [] {
             VoraPubSub* pubsub = vora_pubsub_alloc();
             VoraPubSubSubscription* a = vora_pubsub_subscribe(pubsub, note, (void*)"A");
             vora_pubsub_subscribe(pubsub, note, (void*)"B");
             vora_pubsub_unsubscribe(pubsub, a);
             vora_pubsub_unsubscribe(pubsub, a);
         }},
        {"subscribe without a callback", [] { vora_pubsub_subscribe(vora_pubsub_alloc(), nullptr, nullptr); }},
    };
    // Each misuse runs on its own halting board inside EXPECT_EXIT, so one stopped system does not
    // end the loop. SCOPED_TRACE names the case that fails.
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(on_board_halting(c.body), ::testing::ExitedWithCode(host::kExitHalted), "vora_check failed");
    }
}
