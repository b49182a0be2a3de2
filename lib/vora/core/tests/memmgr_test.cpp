// The system heap: block sizes, zero fill, coalescing, a randomized workload
// against a model, thread attribution and the ways it stops the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "testing/board_fixture.h"
#include "vora/core/kernel.h"
#include "vora/core/memmgr.h"
#include "vora/core/memmgr_trace.h"
#include "vora/core/thread.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Defined under either clang's __has_feature or GCC's __SANITIZE_ADDRESS__, and guards the
// sanitizer death test at the end.
#define MEMMGR_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MEMMGR_TEST_ASAN 1
#endif

using host::testing::run_on_board;

namespace {

struct FreeBlock {
    uintptr_t address;
    size_t size;
};

std::vector<FreeBlock> free_blocks() {
    std::vector<FreeBlock> blocks;
    // The vector is passed as the walk's context; the order is the walk's own, which
    // expect_free_list_sound requires to be ascending.
    memmgr_heap_walk_free(
        [](const void* block, size_t size, void* context) {
            ((std::vector<FreeBlock>*)context)->push_back({(uintptr_t)block, size});
        },
        &blocks);
    return blocks;
}

size_t sum_of(const std::vector<FreeBlock>& blocks) {
    size_t total = 0;
    for(const FreeBlock& block : blocks) total += block.size;
    return total;
}

// The free list is in ascending order, holds no two touching blocks and adds
// up to the free byte count.
void expect_free_list_sound() {
    std::vector<FreeBlock> blocks = free_blocks();
    for(size_t i = 1; i < blocks.size(); i++) {
        // The comparison is strict, so two blocks where one ends exactly where the next starts
        // fail: they should have been merged.
        ASSERT_LT(blocks[i - 1].address + blocks[i - 1].size, blocks[i].address) << "blocks " << i - 1 << "," << i;
    }
    EXPECT_EQ(sum_of(blocks), memmgr_get_free_heap());
}

bool all_zero(const void* pointer, size_t size) {
    const uint8_t* bytes = (const uint8_t*)pointer;
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

// Looks into a block after it was freed, which the address sanitizer would
// otherwise report: the heap poisons freed blocks in sanitizer builds.
__attribute__((no_sanitize_address)) bool freed_all_zero(const void* pointer, size_t size) {
    // Volatile reads keep every byte read from being optimized away.
    const volatile uint8_t* bytes = (const volatile uint8_t*)pointer;
    for(size_t i = 0; i < size; i++) {
        if(bytes[i] != 0) return false;
    }
    return true;
}

// Allocates a free block of exactly `size` bytes right before a held block,
// so the next allocation that fits it must come from there.
struct Hole {
    void* hole;
    void* fence;
};

Hole make_hole(size_t block_size) {
    // Payload = block size - header; the fence keeps the hole from merging
    // with what follows.
    void* hole = vora_malloc(block_size - memmgr_heap_header_size());
    void* fence = vora_malloc(8);
    EXPECT_EQ(memmgr_heap_block_size(hole), block_size);
    vora_free(hole);
    return {hole, fence};
}

} // namespace

TEST(Memmgr, RequestsAreRoundedToWholeBlocksAndSmallRemaindersAreNotSplit) {
    run_on_board([] {
        struct Case {
            size_t request;
            size_t block;
        };
        // Consistent with 8-byte rounding plus an 8-byte header and a 16-byte minimum: 9 rounds to
        // 16 plus 8 gives 24, and 100 rounds to 104 plus 8 gives 112.
        for(Case c : {Case{1, 16}, Case{8, 16}, Case{9, 24}, Case{16, 24}, Case{100, 112}}) {
            void* pointer = vora_malloc(c.request);
            EXPECT_EQ(memmgr_heap_block_size(pointer), c.block) << c.request;
            EXPECT_EQ((uintptr_t)pointer % 8, 0U);
            vora_free(pointer);
        }
        // A 40-byte hole serving 24 wanted bytes is taken whole (16 left over),
        // a 48-byte hole is split and its 24-byte rest stays free.
        struct Split {
            size_t hole;
            size_t taken;
        };
        // A 16-byte request needs a 24-byte block. The 40-byte hole would leave 16 and is taken
        // whole; the 48-byte hole leaves 24, which is split off and stays free.
        for(Split s : {Split{40, 40}, Split{48, 24}}) {
            Hole hole = make_hole(s.hole);
            size_t free_before = memmgr_get_free_heap();
            void* pointer = vora_malloc(16);
            EXPECT_EQ(pointer, hole.hole) << "first fit takes the lowest block";
            EXPECT_EQ(memmgr_heap_block_size(pointer), s.taken) << s.hole;
            EXPECT_EQ(free_before - memmgr_get_free_heap(), s.taken) << s.hole;
            expect_free_list_sound();
            vora_free(pointer);
            vora_free(hole.fence);
        }
    });
}

TEST(Memmgr, EveryAllocationReadsAsZerosAlsoAfterReuse) {
    run_on_board([] {
        uint8_t* first = (uint8_t*)vora_malloc(200);
        ASSERT_TRUE(all_zero(first, 200));
        // Nonzero fill so any byte the heap fails to clear would show up.
        memset(first, 0xA5, 200);
        vora_free(first);
        // Reads as zero after free: the heap clears blocks when they are freed.
        EXPECT_TRUE(freed_all_zero(first, 200)) << "a freed block keeps no data";
        uint8_t* second = (uint8_t*)vora_malloc(150);
        EXPECT_EQ(second, first);
        EXPECT_TRUE(all_zero(second, 150));
        // Same through calloc and a reused block inside a larger free area.
        uint32_t* words = (uint32_t*)vora_calloc(10, sizeof(uint32_t));
        // 10 words of 4 bytes are 40 bytes.
        EXPECT_TRUE(all_zero(words, 40));
        vora_free(words);
        vora_free(second);
    });
}

TEST(Memmgr, FreedNeighboursMergeAndTheFreeCountComesBack) {
    run_on_board([] {
        size_t free_before = memmgr_get_free_heap();
        size_t blocks_before = free_blocks().size();
        // Blocks of 40, 72 and 40 bytes. d takes a 16-byte block and keeps the three from merging
        // with what follows.
        void* a = vora_malloc(32);
        void* b = vora_malloc(64);
        void* c = vora_malloc(32);
        void* d = vora_malloc(8); // fence
        // Free in an order that exercises merging with the block before, the
        // block after, and both.
        for(void* pointer : {a, c, b}) {
            vora_free(pointer);
            expect_free_list_sound();
        }
        std::vector<FreeBlock> blocks = free_blocks();
        bool found = std::any_of(blocks.begin(), blocks.end(), [&](const FreeBlock& block) {
            return block.address == (uintptr_t)a - memmgr_heap_header_size() && block.size == 40 + 72 + 40;
        });
        EXPECT_TRUE(found) << "a, b and c form one free block";
        vora_free(d);
        EXPECT_EQ(memmgr_get_free_heap(), free_before);
        EXPECT_EQ(free_blocks().size(), blocks_before);
        expect_free_list_sound();
        // All four blocks were held at once: 40+72+40+16 = 168 bytes, so the low-water mark
        // dropped at least that far.
        EXPECT_LE(memmgr_get_minimum_free_heap(), free_before - (40 + 72 + 40 + 16));
    });
}

TEST(Memmgr, RandomWorkloadMatchesAModel) {
    run_on_board([] {
        // Fixed seed, so every run replays the same sequence of steps.
        std::mt19937 random(1234);
        struct Live {
            uint8_t* pointer;
            size_t size;
            uint8_t fill;
        };
        std::vector<Live> live;
        size_t free_start = memmgr_get_free_heap();
        size_t expected_free = free_start;
        for(int step = 0; step < 4000; step++) {
            // Always allocates when nothing is live. Otherwise it allocates with 60% odds below
            // 200 live blocks and 40% above, which keeps the live count hovering around 200.
            bool allocate = live.empty() || (random() % 100) < (live.size() < 200 ? 60U : 40U);
            if(allocate) {
                // One in eight requests is up to 4096 bytes; the rest are up to 96.
                size_t size = 1 + random() % (random() % 8 == 0 ? 4096 : 96);
                uint8_t* pointer = (uint8_t*)vora_malloc(size);
                ASSERT_EQ((uintptr_t)pointer % 8, 0U);
                ASSERT_TRUE(all_zero(pointer, size)) << "step " << step;
                size_t block = memmgr_heap_block_size(pointer);
                ASSERT_GE(block, size + memmgr_heap_header_size());
                // (size+15)&~7 is the 8-rounded size plus header. For example, size 9 gives 24.
                // The extra 16 allows the largest unsplit remainder, as in the 40-byte hole case.
                ASSERT_LE(block, ((size + 15) & ~size_t(7)) + 16) << "an oversized block was not split";
                for(const Live& other : live) {
                    ASSERT_TRUE(pointer + size <= other.pointer || other.pointer + other.size <= pointer)
                        << "overlap at step " << step;
                }
                // The fill is in 1..255, never zero, so it can be told apart from the heap's zero
                // fill.
                uint8_t fill = (uint8_t)(1 + random() % 255);
                memset(pointer, fill, size);
                live.push_back({pointer, size, fill});
                expected_free -= block;
            } else {
                size_t index = random() % live.size();
                Live victim = live[index];
                // Swap-remove: order among live blocks does not matter.
                live[index] = live.back();
                live.pop_back();
                for(size_t i = 0; i < victim.size; i++) {
                    ASSERT_EQ(victim.pointer[i], victim.fill) << "content changed at step " << step;
                }
                // The block size is read before the free, since the model adds what the heap gets
                // back.
                expected_free += memmgr_heap_block_size(victim.pointer);
                vora_free(victim.pointer);
            }
            ASSERT_EQ(memmgr_get_free_heap(), expected_free) << "step " << step;
            // The low-water mark can never sit above the current free count.
            ASSERT_LE(memmgr_get_minimum_free_heap(), expected_free);
            if(step % 100 == 0) expect_free_list_sound();
        }
        for(const Live& item : live) vora_free(item.pointer);
        EXPECT_EQ(memmgr_get_free_heap(), free_start);
        expect_free_list_sound();
    });
}

TEST(Memmgr, ReallocKeepsTheContentAndSizeZeroFrees) {
    run_on_board([] {
        char* text = vora_strdup("firmware");
        EXPECT_STREQ(text, "firmware");
        size_t free_before = memmgr_get_free_heap();
        // The string "firmware" with its NUL is 9 bytes. After growing, everything past those 9
        // bytes reads as zero.
        char* grown = (char*)vora_realloc(text, 4000);
        EXPECT_STREQ(grown, "firmware");
        EXPECT_TRUE(all_zero(grown + 9, 4000 - 9));
        char* shrunk = (char*)vora_realloc(grown, 4);
        EXPECT_EQ(memcmp(shrunk, "firm", 4), 0);
        EXPECT_EQ(vora_realloc(shrunk, 0), nullptr);
        // Measured after strdup, so freeing through realloc to size 0 gives back the 24-byte block
        // that the 9 bytes needed.
        EXPECT_EQ(memmgr_get_free_heap(), free_before + 24); // the 9-byte text's block
        // A null pointer makes realloc allocate: 24 bytes need a 32-byte block.
        void* fresh = vora_realloc(nullptr, 24);
        EXPECT_EQ(memmgr_heap_block_size(fresh), 32U);
        vora_free(fresh);
        vora_free(nullptr); // ignored
    });
}

TEST(Memmgr, ThreadAttributionCountsLiveBlocksOfTracedThreads) {
    run_on_board([] {
        // Statics, because the thread entry is a captureless lambda.
        static void* kept;
        static void* given_away;
        VoraThread* worker = vora_thread_alloc_ex(
            "worker", 1024,
            [](void*) -> int32_t {
                memmgr_heap_enable_thread_trace(vora_thread_get_current_id());
                kept = vora_malloc(100); // 112-byte block
                given_away = vora_malloc(20); // 32-byte block
                void* temporary = vora_malloc(50);
                vora_free(temporary);
                // Only live blocks count: 112 + 32, with the freed 50-byte block gone.
                EXPECT_EQ(memmgr_heap_get_thread_memory(vora_thread_get_current_id()), 112U + 32U);
                return 0;
            },
            nullptr);
        vora_thread_start(worker);
        vora_thread_join(worker);
        VoraThreadId id = vora_thread_get_id(worker);
        // A block freed by another thread stops counting for its allocator.
        vora_free(given_away);
        EXPECT_EQ(memmgr_heap_get_thread_memory(id), 112U);
        memmgr_heap_disable_thread_trace(id);
        // (size_t)-1 is what the query returns for an untraced thread, both after disabling and
        // for the never-traced test thread.
        EXPECT_EQ(memmgr_heap_get_thread_memory(id), (size_t)-1);
        EXPECT_EQ(memmgr_heap_get_thread_memory(vora_thread_get_current_id()), (size_t)-1);
        vora_free(kept);
        vora_thread_free(worker);
    });
}

TEST(Memmgr, TracedThreadThatLeaksIsReportedWhenItEnds) {
    host::testing::RunOptions options;
    // Tracks every thread, so the leaker and tidy are traced without an explicit enable call.
    options.board.heap_track_mode = VoraHalMemoryHeapTrackModeAll;
    host::testing::RunResult result = run_on_board(
        [] {
            VoraThread* leaker = vora_thread_alloc_ex(
                "leaker", 1024,
                [](void*) -> int32_t {
                    vora_malloc(100);
                    vora_free(vora_malloc(30));
                    return 0;
                },
                nullptr);
            VoraThread* tidy = vora_thread_alloc_ex(
                "tidy", 1024,
                [](void*) -> int32_t {
                    vora_free(vora_malloc(30));
                    return 0;
                },
                nullptr);
            vora_thread_start(leaker);
            vora_thread_start(tidy);
            vora_thread_join(leaker);
            vora_thread_join(tidy);
            EXPECT_EQ(vora_thread_get_heap_size(leaker), 112U);
            EXPECT_EQ(vora_thread_get_heap_size(tidy), 0U);
            vora_thread_free(leaker);
            vora_thread_free(tidy);
        },
        options);
    const std::string& console = result.console;
    size_t leak = console.find("leaker allocation balance: 112");
    ASSERT_NE(leak, std::string::npos) << console;
    // If the match is on the first line, rfind returns npos, and npos+1 wraps to 0, the start of
    // the console.
    size_t line_start = console.rfind('\n', leak);
    std::string line = console.substr(line_start + 1, console.find('\n', leak) - line_start - 1);
    // The leaker's nonzero balance is logged with the "[E]" mark; tidy's zero balance, checked
    // below, is not.
    EXPECT_NE(line.find("[E]"), std::string::npos) << line;
    size_t tidy = console.find("tidy allocation balance: 0");
    ASSERT_NE(tidy, std::string::npos) << console;
    line_start = console.rfind('\n', tidy);
    line = console.substr(line_start + 1, console.find('\n', tidy) - line_start - 1);
    EXPECT_EQ(line.find("[E]"), std::string::npos) << line;
}

namespace {

void on_board_halting(const std::function<void()>& body) {
    run_on_board(body, host::testing::halting_options());
}

} // namespace

TEST(MemmgrDeathTest, MisuseAndExhaustionStopTheSystem) {
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* message;
    };
    const Case cases[] = {
        {"double free",
         [] {
             void* pointer = vora_malloc(10);
             // Second allocation held between the two frees of pointer.
             vora_malloc(10);
             vora_free(pointer);
             vora_free(pointer);
         },
         "FreeRTOS Assert"},
        {"malloc(0)", [] { vora_malloc(0); }, "malloc\\(0\\)"},
        {"more than the free bytes", [] { vora_malloc(memmgr_get_free_heap()); }, "out of memory"},
        {"no block large enough",
         [] {
             // Enough free bytes in total, but split into a half-heap hole and
             // a few kilobytes at the end.
             size_t half = memmgr_get_free_heap() / 2;
             void* first = vora_malloc(half);
             vora_malloc(8);
             vora_malloc(half - 8192);
             vora_free(first);
             size_t request = memmgr_get_free_heap() - 2048;
             // Returning without halting makes EXPECT_EXIT fail, so a heap layout other than the
             // intended one shows up as a failure, not a pass.
             if(request <= half + 8) return; // the layout is not what this case needs: fail to die
             vora_malloc(request);
         },
         "out of memory"},
        {"calloc product beyond 32 bits", [] { vora_calloc(0x10000, 0x10000); }, "out of memory"},
        {"size with the top bit", [] { vora_malloc(0x80000000U); }, "out of memory"},
        {"trace a thread twice",
         [] {
             memmgr_heap_enable_thread_trace(vora_thread_get_current_id());
             memmgr_heap_enable_thread_trace(vora_thread_get_current_id());
         },
         "vora_check failed"},
        {"untrace a thread that is not traced",
         [] { memmgr_heap_disable_thread_trace(vora_thread_get_current_id()); },
         "vora_check failed"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(on_board_halting(c.body), ::testing::ExitedWithCode(host::kExitHalted), c.message);
    }
}

#ifdef MEMMGR_TEST_ASAN
// Volatile, so reads stored here are not dropped and the sanitizer sees them.
volatile uint8_t sink; // what the cases read lands here

// The sanitizer is told what the heap hands out: bytes of a freed block, the
// rounding tail of a block and a header are all out of bounds for a caller.
TEST(MemmgrDeathTest, SanitizerStopsUseOfBytesTheHeapDidNotHandOut) {
    struct Case {
        const char* name;
        std::function<void()> body;
    };
    const Case cases[] = {
        {"read after free",
         [] {
             uint8_t* pointer = (uint8_t*)vora_malloc(40);
             vora_free(pointer);
             sink = pointer[3];
         }},
        {"write after free into a merged block",
         [] {
             uint8_t* a = (uint8_t*)vora_malloc(40);
             uint8_t* b = (uint8_t*)vora_malloc(40);
             vora_free(b);
             vora_free(a);
             // b was merged into a's free block, yet its bytes stay poisoned.
             b[0] = 1;
         }},
        {"read past the requested size",
         [] {
             uint8_t* pointer = (uint8_t*)vora_malloc(9); // 24-byte block
             // A 9-byte request lies in a 24-byte block; byte 9 is in the rounding tail.
             sink = pointer[9];
         }},
        {"write into the next block's header",
         [] {
             uint8_t* pointer = (uint8_t*)vora_malloc(16);
             vora_malloc(16);
             // The 16-byte payload ends at pointer[15], so pointer[16] is the header of the block
             // allocated next.
             pointer[16] = 0;
         }},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The heap poisons bytes by hand, so the sanitizer reports use-after-poison rather than
        // heap-use-after-free.
        EXPECT_DEATH(on_board_halting(c.body), "use-after-poison");
    }
}
#endif
