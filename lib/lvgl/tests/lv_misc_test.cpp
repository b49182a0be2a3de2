// Timers, animations, the OS layer's sync objects, the file interface, labels
// and the log hook.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lv_test_support.h"
#include "vora/core/kernel.h"
#include "vora/core/thread.h"

namespace {

TEST(LvTimer, PeriodPauseResumeReadyRepeatAndDelete) {
    lvtest::run([] {
        // The callbacks are captureless lambdas, so they can reach only statics; the vector is
        // cleared because a static keeps its contents across runs.
        static std::vector<uint32_t> calls;
        calls.clear();
        // The user data 1 goes through uintptr_t and is read back in the callback, so each run of
        // this 50 ms timer records 1.
        lv_timer_t* t = lv_timer_create([](lv_timer_t* tm) { calls.push_back((uint32_t)(uintptr_t)lv_timer_get_user_data(tm)); },
                                        50, (void*)1);
        lv_timer_t* once = lv_timer_create([](lv_timer_t*) { calls.push_back(2); }, 10, nullptr);
        lv_timer_set_repeat_count(once, 1);
        uint32_t start = vora_get_tick();
        // This runs for about 120 ms with 1 ms sleeps. The 10 ms one-shot fires first. The 50 ms
        // timer then fires near 50 and 100 ms but not at 150, which gives {2, 1, 1}.
        while(vora_get_tick() - start < 120) {
            lv_timer_periodic_handler();
            vora_delay_ms(1);
        }
        EXPECT_EQ(calls, (std::vector<uint32_t>{2, 1, 1}));
        EXPECT_NE(lv_timer_get_next(nullptr), once); // deleted after its one run
        lv_timer_pause(t);
        calls.clear();
        // While paused, 100 ms (two periods) pass and the handler still must record nothing.
        vora_delay_ms(100);
        lv_timer_handler();
        EXPECT_TRUE(calls.empty());
        lv_timer_resume(t);
        // After the resume, lv_timer_ready makes the timer due at the next handler call whatever
        // time has passed, so exactly one call is recorded.
        lv_timer_ready(t);
        lv_timer_handler();
        EXPECT_EQ(calls.size(), 1u);
        lv_timer_set_period(t, 5);
        EXPECT_EQ(lv_timer_get_period(t), 5u);
        lv_timer_delete(t);
        // After the delete, 10 ms is two of the new 5 ms periods, so any run would have raised the
        // count above 1.
        vora_delay_ms(10);
        lv_timer_handler();
        EXPECT_EQ(calls.size(), 1u);
    });
}

TEST(LvAnim, ValuesMoveFromStartToEndAndTheCompletedCallbackRuns) {
    lvtest::run([] {
        // These are statics because the exec and completed lambdas are captureless.
        static int32_t value;
        static bool completed;
        value = -1;
        completed = false;
        lv_anim_t a;
        lv_anim_init(&a);
        lv_anim_set_var(&a, &value);
        // The exec callback writes each animated value into the int32_t that the var points at.
        lv_anim_set_exec_cb(&a, [](void* var, int32_t v) { *(int32_t*)var = v; });
        lv_anim_set_values(&a, 0, 100);
        lv_anim_set_duration(&a, 100);
        lv_anim_set_completed_cb(&a, [](lv_anim_t*) { completed = true; });
        lv_anim_start(&a);
        uint32_t start = vora_get_tick();
        int32_t mid = -1;
        // The loop runs for 200 ms, twice the 100 ms duration, so the animation has time to finish
        // and call its completed callback.
        while(vora_get_tick() - start < 200) {
            lv_timer_handler();
            // The value is sampled once, at the first tick at or past 50 ms. The 20..80 window
            // leaves room for timer granularity and for the animation's path.
            if(vora_get_tick() - start >= 50 && mid < 0) mid = value;
            vora_delay_ms(1);
        }
        EXPECT_GT(mid, 20);
        EXPECT_LT(mid, 80);
        EXPECT_EQ(value, 100);
        EXPECT_TRUE(completed);
        // A finished animation no longer counts as running.
        EXPECT_EQ(lv_anim_count_running(), 0);
    });
}

// This pairs the sync object with a progress counter that the waiter thread writes. The counter is
// volatile so that the main thread's reads after each delay are not cached.
struct SyncTest {
    lv_thread_sync_t sync;
    volatile int woken;
};

TEST(LvOs, TwoSignalsBeforeAWaitCountAsOneAndTheNextWaitBlocks) {
    lvtest::run([] {
        static SyncTest st;
        st.woken = 0;
        ASSERT_EQ(lv_thread_sync_init(&st.sync), LV_RESULT_OK);
        // Two signals before any wait leave one pending wake-up. That wake-up is used by this
        // wait, so the waiter's first wait below blocks.
        lv_thread_sync_signal(&st.sync);
        lv_thread_sync_signal(&st.sync);
        EXPECT_EQ(lv_thread_sync_wait(&st.sync), LV_RESULT_OK); // at once
        // A waiter on a higher-priority thread blocks until the next signal.
        static lv_thread_t waiter;
        // The highest priority lets the waiter run as soon as it is signalled. Its two waits map
        // to woken 1 and 2, one per signal below.
        lv_thread_init(&waiter, "SyncWaiter", LV_THREAD_PRIO_HIGHEST, [](void*) {
            lv_thread_sync_wait(&st.sync);
            st.woken = 1;
            lv_thread_sync_wait(&st.sync);
            st.woken = 2;
        }, 2048, nullptr);
        // Each 5 ms delay gives the waiter time to run. A woken of 0 here shows that the earlier
        // double signal was used up.
        vora_delay_ms(5);
        EXPECT_EQ(st.woken, 0);
        lv_thread_sync_signal(&st.sync);
        vora_delay_ms(5);
        EXPECT_EQ(st.woken, 1);
        lv_thread_sync_signal(&st.sync);
        vora_delay_ms(5);
        EXPECT_EQ(st.woken, 2);
        EXPECT_EQ(lv_thread_sync_delete(&st.sync), LV_RESULT_OK);
        // The toolkit's lock is a plain mutex.
        EXPECT_EQ(lv_lock(), LV_RESULT_OK);
        // This releases the lock taken just above so that later code can take it.
        lv_unlock();
    });
}

TEST(LvFs, DriveLettersCacheSeekAndExtensions) {
    lvtest::run([] {
        // The file is opened through the C: drive prefix followed by this absolute path.
        std::string path = "/tmp/lvgl_fs_test.bin";
        {
            std::ofstream out(path, std::ios::binary);
            // Byte i holds i & 0xFF, so the expected byte at any offset is that offset cast to
            // uint8_t, which is what the checks compare.
            for(int i = 0; i < 2000; i++) out.put((char)(i & 0xFF));
        }
        lv_fs_file_t f;
        ASSERT_EQ(lv_fs_open(&f, ("C:" + path).c_str(), LV_FS_MODE_RD), LV_FS_RES_OK);
        uint8_t buf[600];
        uint32_t br;
        // Small reads are served from the 512-byte cache, larger ones go past it.
        for(uint32_t at : {0u, 511u, 700u, 1990u}) {
            ASSERT_EQ(lv_fs_seek(&f, at, LV_FS_SEEK_SET), LV_FS_RES_OK);
            ASSERT_EQ(lv_fs_read(&f, buf, 20, &br), LV_FS_RES_OK);
            EXPECT_EQ(br, at == 1990u ? 10u : 20u);
            for(uint32_t i = 0; i < br; i++) ASSERT_EQ(buf[i], (uint8_t)(at + i)) << at;
        }
        ASSERT_EQ(lv_fs_seek(&f, 100, LV_FS_SEEK_SET), LV_FS_RES_OK);
        // This 600-byte read is larger than the cache. It covers offsets 100..699, so its last
        // byte is (uint8_t)699 and the position ends at 700.
        ASSERT_EQ(lv_fs_read(&f, buf, sizeof(buf), &br), LV_FS_RES_OK);
        EXPECT_EQ(br, sizeof(buf));
        EXPECT_EQ(buf[599], (uint8_t)699);
        uint32_t pos = 0;
        lv_fs_tell(&f, &pos);
        EXPECT_EQ(pos, 700u);
        // Seeking to offset 0 from the end puts the position at the file size, 2000.
        ASSERT_EQ(lv_fs_seek(&f, 0, LV_FS_SEEK_END), LV_FS_RES_OK);
        lv_fs_tell(&f, &pos);
        EXPECT_EQ(pos, 2000u);
        EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_OK);
        // With no driver registered under the letter Q, the open reports not-exists.
        EXPECT_EQ(lv_fs_open(&f, "Q:/x", LV_FS_MODE_RD), LV_FS_RES_NOT_EX);
        EXPECT_STREQ(lv_fs_get_ext("/ext/a/b.image"), "image");
        // The extension is taken only from the last path component, so a dot in a directory name
        // gives the empty string.
        EXPECT_STREQ(lv_fs_get_ext("/ext/a.b/c"), "");
        char letters[8];
        // Only the C drive is registered, so the letter list is the single letter C.
        EXPECT_STREQ(lv_fs_get_letters(letters), "C");
    });
}

TEST(LvLabel, TextOwnershipSizesAndLongModes) {
    lvtest::run([] {
        auto d = lvtest::make_display(72, 16, LV_COLOR_FORMAT_RGB888);
        lv_obj_t* label = lv_label_create(lv_screen_active());
        // A newly created label starts with the text "Text".
        EXPECT_STREQ(lv_label_get_text(label), "Text");
        char buf[16];
        std::strcpy(buf, "static");
        // Static text is not copied: the label keeps the caller's pointer, which is why the next
        // check compares pointers and why buf must outlive its use.
        lv_label_set_text_static(label, buf);
        EXPECT_EQ(lv_label_get_text(label), buf);
        // The formatted text is stored in the label's own buffer; %% yields a literal '%'.
        lv_label_set_text_fmt(label, "%u%%", 42u);
        EXPECT_STREQ(lv_label_get_text(label), "42%");
        // The layout must be updated before reading the size. With content sizing, the width
        // equals the text width at zero letter spacing and the height equals one line.
        lv_obj_update_layout(label);
        int32_t w = lv_obj_get_width(label);
        EXPECT_EQ(w, lv_text_get_width("42%", 3, LV_FONT_DEFAULT, 0));
        EXPECT_EQ(lv_obj_get_height(label), LV_FONT_DEFAULT->line_height);
        // A fixed width wraps; dots cut what does not fit.
        lv_label_set_text(label, "one two three four");
        // At 30 px this text cannot fit on one line, so it wraps and the height grows past one
        // line.
        lv_obj_set_width(label, 30);
        lv_obj_update_layout(label);
        EXPECT_GT(lv_obj_get_height(label), LV_FONT_DEFAULT->line_height);
        lv_obj_set_height(label, LV_FONT_DEFAULT->line_height);
        // With the height fixed at one line, dot mode cuts the overflow when drawing. The refresh
        // below runs the drawing.
        lv_label_set_long_mode(label, LV_LABEL_LONG_DOT);
        lv_obj_update_layout(label);
        lv_refr_now(d->disp);
        EXPECT_EQ(lv_label_get_long_mode(label), LV_LABEL_LONG_DOT);
        EXPECT_STREQ(lv_label_get_text(label), "one two three four"); // the text itself is kept
        // Scrolling modes never wrap.
        lv_label_set_long_mode(label, LV_LABEL_LONG_SCROLL_CIRCULAR);
        // With content height, a scrolling mode keeps the text on one line even at 30 px wide.
        lv_obj_set_height(label, LV_SIZE_CONTENT);
        lv_obj_update_layout(label);
        EXPECT_EQ(lv_obj_get_height(label), LV_FONT_DEFAULT->line_height);
    });
}

TEST(LvLog, ThePrintCallbackGetsALevelAndANewlineTerminatedText) {
    lvtest::run([] {
        static std::vector<std::string> lines;
        lines.clear();
        // The callback prefixes each text with its numeric level, so the first character of a line
        // identifies the level.
        lv_log_register_print_cb([](lv_log_level_t level, const char* text) {
            lines.push_back(std::to_string(level) + text);
        });
        LV_LOG_WARN("value %d", 7);
        // Only the warning is expected to reach the callback, so trace messages are filtered out
        // in this setup.
        LV_LOG_TRACE("not shown");
        ASSERT_EQ(lines.size(), 1u);
        // A warning arrives as level 2.
        EXPECT_EQ(lines[0][0], '2');
        EXPECT_NE(lines[0].find("value 7"), std::string::npos);
        EXPECT_EQ(lines[0].back(), '\n');
        // Unregistering stops later log output from going into this test's static vector.
        lv_log_register_print_cb(nullptr);
    });
}

} // namespace

namespace {

TEST(LvLabel, ScrollingTextMovesWithinItsDuration) {
    lvtest::run([] {
        auto d = lvtest::make_display(72, 16, LV_COLOR_FORMAT_RGB888);
        lv_obj_t* label = lv_label_create(lv_screen_active());
        lv_label_set_text(label, "a text much longer than the label");
        lv_obj_set_width(label, 20);
        // The 200 ms animation duration style sets the time for one scroll pass.
        lv_obj_set_style_anim_duration(label, 200, 0);
        lv_label_set_long_mode(label, LV_LABEL_LONG_SCROLL);
        lv_obj_update_layout(label);
        lv_label_set_long_mode(label, LV_LABEL_LONG_SCROLL); // with the width known
        // The label object is an lv_label_t, so the cast lets the test read the scroll offset
        // directly.
        lv_label_t* l = (lv_label_t*)label;
        EXPECT_EQ(l->offset.x, 0);
        // The animations step once a refresh period: the last step of the
        // pass lands within one period after its 200 ms, long before the
        // return pass starts (a second later).
        uint32_t start = vora_get_tick();
        while(vora_get_tick() - start < 200 + 2 * LV_DEF_REFR_PERIOD) {
            lv_timer_handler();
            vora_delay_ms(2);
        }
        // The string has 33 characters and is measured with the default font at zero letter
        // spacing.
        int32_t text_w = lv_text_get_width("a text much longer than the label", 33, LV_FONT_DEFAULT, 0);
        // One pass shifts the text left by its overhang: the text width minus the 20 px label
        // width.
        EXPECT_EQ(l->offset.x, -(text_w - 20)); // at the far end after one pass
    });
}

} // namespace
