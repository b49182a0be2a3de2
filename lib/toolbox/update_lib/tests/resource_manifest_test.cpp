// The resource manifest reader over a card file, forwards and backwards.
#include "toolbox/update_lib/resources/resource_manifest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "models/card/card.h"
#include "services/storage/storage.h"
#include "testing/board_fixture.h"
#include "update_runner.h"
#include "vora/core/record.h"

namespace fs = std::filesystem;

namespace {

// "type:name[:size]" for each entry read.
std::string describe(const ResourceManifestEntry* entry) {
    std::string text = std::to_string(entry->type) + ":" + vora_string_get_cstr(entry->name);
    if(entry->type == ResourceManifestEntryTypeFile) text += ":" + std::to_string(entry->size);
    return text;
}

// Holds the three sequences read from one reader. When the open fails, all three stay empty.
struct Walk {
    std::vector<std::string> forward;
    std::vector<std::string> backward;
    std::vector<std::string> again; // forward once more after a rewind
    bool opened = false;
};

// Reads a manifest file forwards to the end, backwards to the start, and
// forwards again after a rewind.
Walk walk(Storage* storage) {
    Walk result;
    ResourceManifestReader* reader = resource_manifest_reader_alloc(storage);
    // The manifest is written to root/card/ext/Manifest, and the test relies on the configured
    // card showing that folder as /ext.
    result.opened = resource_manifest_reader_open(reader, "/ext/Manifest");
    if(result.opened) {
        while(ResourceManifestEntry* e = resource_manifest_reader_next(reader)) result.forward.push_back(describe(e));
        // Once next has returned null, previous starts from the last entry of the file. The cap of
        // 100 stops a walk that never ends, and no case has more than 5 entries, so the cap never
        // trims an expected result.
        while(ResourceManifestEntry* e = resource_manifest_reader_previous(reader)) {
            result.backward.push_back(describe(e));
            if(result.backward.size() > 100) break; // a walk that never ends
        }
        // Inside EXPECT, a failed rewind is reported but the forward read still runs, so the again
        // list shows what happened.
        EXPECT_TRUE(resource_manifest_rewind(reader));
        while(ResourceManifestEntry* e = resource_manifest_reader_next(reader)) result.again.push_back(describe(e));
    }
    resource_manifest_reader_free(reader);
    return result;
}

// Exactly 32 characters, the hash length the reader requires. The case that uses substr(1) gives
// 31, so its line is skipped.
const std::string kHash = "00112233445566778899aabbccddeeff";

struct WalkCase {
    const char* name;
    std::string content;
    std::vector<std::string> entries; // forward order
};

TEST(ResourceManifestTest, ReadsForwardsAndBackwards) {
    // Each case is written over the same file and walked three ways. The expected backward walk is
    // always the forward list reversed. Worked examples: a size of "12a" reads as 12; an empty
    // size ("::") ends the reading, so the "D:b" after it never appears; lines of 200000 and 5000
    // bytes are skipped while a 4096-byte path is kept.
    const WalkCase cases[] = {
        {"clean", "V:1\nT:1700000000\nD:a\nD:a/b\nF:" + kHash + ":12:a/b/c.txt\n",
            {"1:1", "2:1700000000", "3:a", "3:a/b", "4:a/b/c.txt:12"}},
        {"no final line feed", "D:a\nD:b", {"3:a", "3:b"}},
        {"blanks and Windows line ends", "  D:a \r\n\r\n\tF:" + kHash + ":5:x y.txt\r\n\n\n", {"3:a", "4:x y.txt:5"}},
        {"other kinds and short hashes skipped",
            "X:nothing\nD:a\nF:" + kHash.substr(1) + ":5:short.txt\n#comment\nD:b\n", {"3:a", "3:b"}},
        {"size read up to the first non-digit", "F:" + kHash + ":12a:f.txt\n", {"4:f.txt:12"}},
        {"path keeps its colons", "F:" + kHash + ":7:dir/a:b:c\n", {"4:dir/a:b:c:7"}},
        {"empty size ends the reading", "D:a\nF:" + kHash + "::f.txt\nD:b\n", {"3:a"}},
        {"lines longer than any path skipped",
            "D:a\nF:" + kHash + ":3:" + std::string(200000, 'p') + "\nD:" + std::string(5000, 'q') + "\nD:b\n",
            {"3:a", "3:b"}},
        {"a path of 4096 bytes kept", "D:" + std::string(4096, 'r') + "\n", {"3:" + std::string(4096, 'r')}},
        {"empty file", "", {}},
        {"only blank lines", "\n\n  \n", {}},
    };
    // The folder is named by process id so runs at the same time do not share it. remove_all first
    // clears anything left from an earlier run.
    fs::path root = fs::temp_directory_path() / ("resource_manifest_test_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "card/ext");
    fs::create_directories(root / "card/bkp");
    host::card_configure({(root / "card").string()});
    host::testing::RunOptions options;
    options.board.state_dir = root.string();
    host::testing::run_on_board(
        [&] {
            update_runner::start_services();
            Storage* storage = (Storage*)vora_record_open(RECORD_STORAGE);
            for(const auto& c : cases) {
                // The temporary stream writes and closes within this statement, so the file is
                // complete before walk opens it. Binary mode keeps "\r\n" as written.
                std::ofstream(root / "card/ext/Manifest", std::ios::binary | std::ios::trunc) << c.content;
                Walk w = walk(storage);
                // An ASSERT inside the lambda returns from the lambda only, so a failed open ends
                // the remaining cases.
                ASSERT_TRUE(w.opened) << c.name;
                EXPECT_EQ(w.forward, c.entries) << c.name;
                EXPECT_EQ(w.backward, std::vector<std::string>(c.entries.rbegin(), c.entries.rend())) << c.name;
                EXPECT_EQ(w.again, c.entries) << c.name;
            }
            // With the file gone, open must report failure rather than return an empty manifest.
            fs::remove(root / "card/ext/Manifest");
            ResourceManifestReader* reader = resource_manifest_reader_alloc(storage);
            EXPECT_FALSE(resource_manifest_reader_open(reader, "/ext/Manifest"));
            resource_manifest_reader_free(reader);
            // Balances the record opened before the cases.
            vora_record_close(RECORD_STORAGE);
        },
        options);
    fs::remove_all(root);
}

} // namespace
