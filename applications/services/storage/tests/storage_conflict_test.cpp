// Opens that conflict: who may hold a path at the same time, waiting for a
// close, and removals of open entries.
#include <gtest/gtest.h>

#include <string>

#include "storage_fixture.h"
#include "vora/core/kernel.h"
#include "vora/core/thread.h"

using namespace storage_test;

namespace {

// These are the five kinds of access a case can apply. Remove holds nothing after it answers.
enum class Op { Read, Write, ReadWrite, Dir, Remove };

// Gives the names used in the failure message. A value outside the enum gets "?".
const char* op_name(Op op) {
    switch(op) {
    case Op::Read:
        return "read";
    case Op::Write:
        return "write";
    case Op::ReadWrite:
        return "read-write";
    case Op::Dir:
        return "dir";
    case Op::Remove:
        return "remove";
    }
    return "?";
}

// Opens path in the way op names (never waiting); the answer's error code.
FS_Error try_op(Storage* storage, File* file, Op op, const char* path) {
    // File opens add FSOM_NONBLOCKING, so a conflict answers at once with FSE_ALREADY_OPEN instead
    // of waiting. The error is read from the handle whether or not the open succeeded.
    switch(op) {
    case Op::Read:
        storage_file_open(file, path, FSAM_READ, (FS_OpenMode)(FSOM_OPEN_EXISTING | FSOM_NONBLOCKING));
        return storage_file_get_error(file);
    case Op::Write:
        storage_file_open(file, path, FSAM_WRITE, (FS_OpenMode)(FSOM_OPEN_EXISTING | FSOM_NONBLOCKING));
        return storage_file_get_error(file);
    case Op::ReadWrite:
        storage_file_open(file, path, FSAM_READ_WRITE, (FS_OpenMode)(FSOM_OPEN_EXISTING | FSOM_NONBLOCKING));
        return storage_file_get_error(file);
    case Op::Dir:
        // Only as the first holder: a directory open waits for conflicts.
        storage_dir_open(file, path);
        return storage_file_get_error(file);
    case Op::Remove:
        return storage_common_remove(storage, path);
    }
    return FSE_INTERNAL;
}

// This state is shared by the test thread and the opener thread. returned is set only after
// storage_dir_open comes back.
struct DirOpener {
    Storage* storage;
    File* file;
    const char* path;
    bool returned = false;
};

int32_t open_dir(void* context) {
    DirOpener* opener = (DirOpener*)context;
    storage_dir_open(opener->file, opener->path);
    opener->returned = true;
    return 0;
}

// A directory open never gives up: it conflicts when it is still waiting
// after a while, and it must get through once the first holder is closed.
FS_Error try_dir_while_held(Storage* storage, File* first, File* second, const char* path) {
    // The second directory open runs on its own thread, because it blocks instead of answering
    // with a conflict.
    DirOpener opener{storage, second, path};
    VoraThread* thread = vora_thread_alloc_ex("DirOpener", 4096, open_dir, &opener);
    vora_thread_start(thread);
    vora_delay_ms(100);
    // If the opener is still blocked after 100 ms, it counts as FSE_ALREADY_OPEN. If it already
    // returned, its own error is the result.
    const FS_Error result = opener.returned ? storage_file_get_error(second) : FSE_ALREADY_OPEN;
    // The first holder is closed with the call of its own kind, because a handle answers only
    // commands of that kind. That close must release the waiting opener.
    if(storage_file_is_dir(first)) {
        storage_dir_close(first);
    } else {
        storage_file_close(first);
    }
    vora_thread_join(thread);
    vora_thread_free(thread);
    EXPECT_TRUE(opener.returned);
    EXPECT_EQ(storage_file_get_error(second), FSE_OK);
    return result;
}

} // namespace

// Each case sets up a fresh card folder and storage thread, so no handle or entry carries over
// from one case to the next.
TEST(StorageConflict, WhoMayHoldAPathAtTheSameTime) {
    const struct {
        Op first;
        const char* first_path;
        Op second;
        const char* second_path;
        FS_Error expected;
    } cases[] = {
        {Op::Read, "/ext/d/a", Op::Read, "/ext/d/a", FSE_OK},
        {Op::Read, "/ext/d/a", Op::Write, "/ext/d/a", FSE_ALREADY_OPEN},
        {Op::Read, "/ext/d/a", Op::ReadWrite, "/ext/d/a", FSE_ALREADY_OPEN},
        {Op::Write, "/ext/d/a", Op::Read, "/ext/d/a", FSE_ALREADY_OPEN},
        {Op::Write, "/ext/d/a", Op::Write, "/ext/d/a", FSE_ALREADY_OPEN},
        {Op::ReadWrite, "/ext/d/a", Op::Read, "/ext/d/a", FSE_ALREADY_OPEN},
        {Op::Read, "/ext/d/a", Op::Remove, "/ext/d/a", FSE_ALREADY_OPEN},
        {Op::Dir, "/ext/d", Op::Dir, "/ext/d", FSE_ALREADY_OPEN},
        {Op::Dir, "/ext/d", Op::Remove, "/ext/d", FSE_ALREADY_OPEN},
        // Another file or folder is free.
        {Op::Write, "/ext/d/a", Op::Write, "/ext/d/b", FSE_OK},
        {Op::Write, "/ext/d/a", Op::Dir, "/ext/d", FSE_OK},
        {Op::Dir, "/ext/d", Op::Dir, "/ext/D", FSE_ALREADY_OPEN},
        {Op::Dir, "/ext/d", Op::Write, "/ext/d/a", FSE_OK},
        {Op::Read, "/ext/d/a", Op::Remove, "/ext/d/b", FSE_OK},
        // On the card /ext/D/A and /ext/d/a are one file: two writers through
        // different spellings would corrupt it.
        {Op::Write, "/ext/d/a", Op::Write, "/ext/D/A", FSE_ALREADY_OPEN},
        {Op::Read, "/ext/D/a", Op::Remove, "/ext/d/A", FSE_ALREADY_OPEN},
        {Op::Read, "/ext/d/A", Op::Read, "/ext/D/a", FSE_OK},
    };
    for(const auto& c : cases) {
        CardFolder card;
        write_host_file(card.ext() / "d" / "a", "a");
        write_host_file(card.ext() / "d" / "b", "b");
        run_with_storage([&](Storage* storage) {
            File* first = storage_file_alloc(storage);
            File* second = storage_file_alloc(storage);
            // The first access must always succeed. Only the second one shows the conflict.
            ASSERT_EQ(try_op(storage, first, c.first, c.first_path), FSE_OK);
            const FS_Error result = c.second == Op::Dir ? try_dir_while_held(storage, first, second, c.second_path) :
                                                          try_op(storage, second, c.second, c.second_path);
            EXPECT_EQ(result, c.expected)
                << op_name(c.first) << " " << c.first_path << " then " << op_name(c.second) << " " << c.second_path;
            storage_file_free(second);
            storage_file_free(first);
        });
    }
}

namespace {

// The thread writes these fields, and the test reads them after its delays and after the join.
// opened_at is the tick right after the open returns.
struct Opener {
    Storage* storage;
    bool opened = false;
    uint32_t opened_at = 0;
};

int32_t open_for_writing(void* context) {
    Opener* opener = (Opener*)context;
    File* file = storage_file_alloc(opener->storage);
    // OPEN_ALWAYS does not truncate, so "second" overwrites the six bytes of "first!" from offset
    // 0. The file ends up as "second".
    opener->opened = storage_file_open(file, "/ext/shared.txt", FSAM_WRITE, FSOM_OPEN_ALWAYS);
    opener->opened_at = vora_get_tick();
    storage_file_write(file, "second", 6);
    storage_file_free(file);
    return 0;
}

} // namespace

TEST(StorageConflict, ABlockingOpenWaitsForTheCloseThenSucceeds) {
    CardFolder card;
    run_with_storage([&](Storage* storage) {
        File* holder = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(holder, "/ext/shared.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        storage_file_write(holder, "first!", 6);

        // Without waiting the answer comes at once.
        File* quick = storage_file_alloc(storage);
        EXPECT_FALSE(storage_file_open(
            quick, "/ext/shared.txt", FSAM_READ, (FS_OpenMode)(FSOM_OPEN_EXISTING | FSOM_NONBLOCKING)));
        EXPECT_EQ(storage_file_get_error(quick), FSE_ALREADY_OPEN);
        storage_file_free(quick);

        Opener opener{storage};
        VoraThread* thread = vora_thread_alloc_ex("Opener", 4096, open_for_writing, &opener);
        vora_thread_start(thread);
        vora_delay_ms(100);
        // After 100 ms the blocking open is still waiting for the writer that holds the file.
        EXPECT_FALSE(opener.opened);

        // Closing another file wakes the waiter, which tries and waits again.
        EXPECT_TRUE(write_file(storage, "/ext/other.txt", "x"));
        vora_delay_ms(100);
        EXPECT_FALSE(opener.opened);

        // The tick is taken just before the close. An equal opened_at shows the waiter got through
        // within the same tick as the close.
        const uint32_t closed_at = vora_get_tick();
        storage_file_close(holder);
        vora_thread_join(thread);
        EXPECT_TRUE(opener.opened);
        EXPECT_EQ(opener.opened_at, closed_at);
        vora_thread_free(thread);
        storage_file_free(holder);
    });
    // The waiter's write came after the holder's close, so its bytes are what remain.
    EXPECT_EQ(read_host_file(card.ext() / "shared.txt"), "second");
}
