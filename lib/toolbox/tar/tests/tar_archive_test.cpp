// Archives written by GNU tar, Python's tarfile, gzip and the reference
// heatshrink encoder, unpacked on the desktop card through the storage
// service, must give back their source trees.
#include "toolbox/tar/tar_archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "storage_fixture.h"
#include "tar_test_util.h"
#include "vora/core/log.h"

namespace fs = std::filesystem;

namespace {

using storage_test::CardFolder;
using storage_test::run_with_storage;
using tar_test::compare_trees;
using tar_test::shell;
using tar_test::source_folder;

// One way of producing an archive of the source folder's "tree", with the mode that reads it and
// the folder under the destination where its tree ends up.
struct Writer {
    const char* name;
    const char* command; // %s: the archive; runs in the source folder
    TarOpenMode mode;
    const char* root; // the source tree's name inside the archive ("" when its entries start with "./")
    // When false, compare_trees is told to leave "long" out of the comparison, because that
    // writer's archive does not hold it.
    bool long_names; // the archive holds tree/long
};

// Each row runs twice in the suite below: once with its own mode and once with
// TarOpenModeReadAuto, so detection must choose the same reader. In GzipOfPythonPax only %s is on
// the card; pax.tar is left in the source folder.
const Writer kWriters[] = {
    {"GnuTarUstar", "tar --format=ustar --exclude=tree/long -cf %s tree", TarOpenModeRead, "tree", false},
    {"GnuTarGnu", "tar --format=gnu -cf %s tree", TarOpenModeRead, "tree", true},
    {"GnuTarPax", "tar --format=pax -cf %s tree", TarOpenModeRead, "tree", true},
    {"GnuTarOfDot", "tar --format=gnu -cf %s -C tree .", TarOpenModeRead, "", true},
    {"PythonUstar", "python3 '" CRAFT_TAR_SCRIPT "' %s ustar --tree tree tree/long", TarOpenModeRead, "tree", false},
    {"PythonGnu", "python3 '" CRAFT_TAR_SCRIPT "' %s gnu --tree tree", TarOpenModeRead, "tree", true},
    {"PythonPax", "python3 '" CRAFT_TAR_SCRIPT "' %s pax --tree tree", TarOpenModeRead, "tree", true},
    {"GnuTarGzip", "tar --format=gnu -czf %s tree", TarOpenModeReadGzip, "tree", true},
    {"GzipOfPythonPax", "python3 '" CRAFT_TAR_SCRIPT "' pax.tar pax --tree tree && gzip -9 -c pax.tar > %s",
     TarOpenModeReadGzip, "tree", true},
};

// Filled by record_progress while unpacking. archive must be set before the first callback,
// because the callback reads progress from it.
struct Progress {
    // Starts below zero, so a first reading of 0 still counts as monotonic.
    int32_t last_processed = -1;
    int32_t total = 0;
    int calls = 0;
    bool monotonic = true;
    TarArchive* archive = nullptr;
};

// Accepts every entry by returning true. On each call it reads the progress and checks that the
// processed count never goes back.
bool record_progress(const char*, bool, void* context) {
    auto* progress = static_cast<Progress*>(context);
    int32_t processed = 0;
    EXPECT_TRUE(tar_archive_get_read_progress(progress->archive, &processed, &progress->total));
    // Once any reading falls below the previous one, monotonic stays false for the rest of the
    // run.
    progress->monotonic = progress->monotonic && processed >= progress->last_processed;
    progress->last_processed = processed;
    progress->calls++;
    return true;
}

// The parameter is the writer and whether the open mode is left to detection.
class TarWriters : public ::testing::TestWithParam<std::tuple<const Writer*, bool>> {
protected:
    CardFolder card_;
};

TEST_P(TarWriters, UnpackGivesBackTheSourceTree) {
    const Writer* writer = std::get<0>(GetParam());
    const bool auto_mode = std::get<1>(GetParam());
    const fs::path archive = card_.ext() / "archive.tar";
    char command[1024];
    // The writer's command has one %s, filled with the archive's host path on the card. A command
    // longer than 1023 characters would be cut off.
    std::snprintf(command, sizeof(command), writer->command, archive.c_str());
    // Commands run from the source folder, so "tree" in them names the source tree.
    ASSERT_TRUE(shell("cd '" + source_folder().string() + "' && " + command));
    fs::create_directory(card_.ext() / "out");

    Progress progress;
    bool unpacked = false;
    const auto run = run_with_storage([&](Storage* storage) {
        TarArchive* tar = tar_archive_alloc(storage);
        progress.archive = tar;
        // With auto_mode the archive's form is found from its bytes; otherwise the writer's own
        // mode is used.
        ASSERT_TRUE(tar_archive_open(tar, "/ext/archive.tar", auto_mode ? TarOpenModeReadAuto : writer->mode));
        tar_archive_set_file_callback(tar, record_progress, &progress);
        unpacked = tar_archive_unpack_to(tar, "/ext/out", nullptr);
        tar_archive_free(tar);
    });
    EXPECT_TRUE(unpacked) << run.console;
    EXPECT_EQ(compare_trees(source_folder() / "tree", card_.ext() / "out" / writer->root,
                            writer->long_names ? "" : "long"),
              "");
    // Every run must report progress at least twelve times.
    EXPECT_GE(progress.calls, 12);
    EXPECT_TRUE(progress.monotonic);
    // total equals the archive's size on the card, gzip rows included. So progress counts bytes of
    // the archive read, not bytes unpacked.
    EXPECT_EQ(progress.total, static_cast<int32_t>(fs::file_size(archive)));
    // The last reading may stay below total, but never above it.
    EXPECT_LE(progress.last_processed, progress.total);
    // The unpacking logs the destination it restores into.
    EXPECT_NE(run.console.find("Restoring '/ext/out'"), std::string::npos);
}

// ValuesIn needs a container, so the lambda collects pointers into kWriters, which lives for the
// whole run.
INSTANTIATE_TEST_SUITE_P(Archives, TarWriters, ::testing::Combine(::testing::ValuesIn([] {
                                                                      std::vector<const Writer*> list;
                                                                      for(const Writer& w : kWriters) list.push_back(&w);
                                                                      return list;
                                                                  }()),
                                                                  ::testing::Bool()),
                         [](const auto& info) {
                             // Names each case after its writer and its mode choice, e.g.
                             // "GnuTarPax_Detected" or "GnuTarPax_Told".
                             return std::string(std::get<0>(info.param)->name) +
                                    (std::get<1>(info.param) ? "_Detected" : "_Told");
                         });

// Whether each pass succeeded, and the console log of both passes.
struct TwoPasses {
    bool first = false;
    bool second = false;
    std::string console;
};

// Unpacks an archive on the card twice from one opening, with debug logs:
// the second pass starts again from the first record.
TwoPasses unpack_twice(const char* archive, TarOpenMode mode, const char* first_to, const char* second_to) {
    TwoPasses passes;
    // The debug level is set inside the run, so its lines are captured in console.
    passes.console = run_with_storage([&](Storage* storage) {
                         vora_log_set_level(VoraLogLevelDebug);
                         TarArchive* tar = tar_archive_alloc(storage);
                         ASSERT_TRUE(tar_archive_open(tar, archive, mode));
                         passes.first = tar_archive_unpack_to(tar, first_to, nullptr);
                         // The second pass uses the same handle without reopening it, so the
                         // archive must rewind on its own.
                         passes.second = tar_archive_unpack_to(tar, second_to, nullptr);
                         tar_archive_free(tar);
                     }).console;
    return passes;
}

// A plain archive: the second pass goes back long after the first record
// left the reader's window.
TEST(TarPlain, UnpackTwiceFromOneOpening) {
    CardFolder card;
    ASSERT_TRUE(shell("tar --format=gnu -cf '" + (card.ext() / "a.tar").string() + "' -C '" +
                      source_folder().string() + "' tree"));
    fs::create_directory(card.ext() / "one");
    fs::create_directory(card.ext() / "two");
    // Separate destinations let each pass's tree be compared on its own.
    const TwoPasses passes = unpack_twice("/ext/a.tar", TarOpenModeRead, "/ext/one", "/ext/two");
    EXPECT_TRUE(passes.first) << passes.console;
    EXPECT_TRUE(passes.second) << passes.console;
    EXPECT_EQ(compare_trees(source_folder() / "tree", card.ext() / "one" / "tree"), "");
    EXPECT_EQ(compare_trees(source_folder() / "tree", card.ext() / "two" / "tree"), "");
}

// The reference encoder's archive against GNU tar's unpacking of the same
// tar file; the second pass resets the decoder.
TEST(TarHeatshrink, ReferenceVectorUnpacksLikeItsTarFile) {
    // This folder holds resources.tar and its encoded form resources.tar.hsds.
    const std::string data = HEATSHRINK_TESTDATA_DIR;
    const fs::path expected = source_folder() / "resources_expected";
    fs::create_directories(expected);
    // GNU tar's unpacking of the plain tar file gives the expected tree.
    ASSERT_TRUE(shell("tar -xf '" + data + "/resources.tar' -C '" + expected.string() + "'"));
    // The heatshrink reader is tested both when told and when detected.
    for(const TarOpenMode mode : {TarOpenModeReadHeatshrink, TarOpenModeReadAuto}) {
        // Failures are labelled with the mode shown as a character.
        SCOPED_TRACE(static_cast<char>(mode));
        // A fresh card for each mode, so the first mode's output cannot make the second pass.
        CardFolder card;
        fs::copy_file(data + "/resources.tar.hsds", card.ext() / "res.tar.hsds");
        fs::create_directory(card.ext() / "out");
        // Both passes write into the same folder, so the comparison sees the tree as the second
        // pass left it.
        const TwoPasses passes = unpack_twice("/ext/res.tar.hsds", mode, "/ext/out", "/ext/out");
        EXPECT_TRUE(passes.first) << passes.console;
        EXPECT_TRUE(passes.second) << passes.console;
        EXPECT_EQ(compare_trees(expected, card.ext() / "out"), "");
        if(mode == TarOpenModeReadAuto) {
            // Only the detected mode must log the detection.
            EXPECT_NE(passes.console.find("Heatshrink detected"), std::string::npos) << passes.console;
        }
    }
}

} // namespace
