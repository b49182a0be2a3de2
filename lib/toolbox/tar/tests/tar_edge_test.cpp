// Unpacking edge cases: filters, detection, unsupported and unsafe entries,
// missing folders, damaged and truncated archives, a full card.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage_fixture.h"
#include "tar_test_util.h"
#include "testing/board_fixture.h"
#include "toolbox/tar/tar_archive.h"
#include "vora/core/log.h"

namespace fs = std::filesystem;

namespace {

using storage_test::CardFolder;
using storage_test::list_host_tree;
using storage_test::read_host_file;
using storage_test::run_with_storage;
using tar_test::craft;
using tar_test::shell;

// The result of one unpack run: whether open and unpack succeeded, the console log, and the
// milliseconds spent inside tar_archive_unpack_to alone.
struct Outcome {
    bool opened = false;
    bool unpacked = false;
    std::string console;
    uint64_t unpack_ms = 0;
};

// The defaults read a plain tar into /ext/out with no filter and no name converter.
struct Options {
    TarOpenMode mode = TarOpenModeRead;
    const char* destination = "/ext/out";
    tar_unpack_file_cb filter = nullptr;
    void* filter_context = nullptr;
    TarArchiveNameConverter converter = nullptr;
};

class TarEdge : public ::testing::Test {
protected:
    // Each test starts with an empty /ext/out on its own card.
    void SetUp() override { fs::create_directory(card_.ext() / "out"); }

    fs::path archive() const { return card_.ext() / "a.tar"; }

    // Opens /ext/a.tar with debug logging. The unpack is tried and timed only when the open
    // succeeds; otherwise unpacked stays false. The archive is freed in both cases.
    Outcome unpack(const Options& options = {}) {
        Outcome outcome;
        const auto run = run_with_storage([&](Storage* storage) {
            vora_log_set_level(VoraLogLevelDebug);
            TarArchive* tar = tar_archive_alloc(storage);
            outcome.opened = tar_archive_open(tar, "/ext/a.tar", options.mode);
            if(outcome.opened) {
                tar_archive_set_file_callback(tar, options.filter, options.filter_context);
                const uint64_t start = host::testing::now_ms();
                outcome.unpacked = tar_archive_unpack_to(tar, options.destination, options.converter);
                outcome.unpack_ms = host::testing::now_ms() - start;
            }
            tar_archive_free(tar);
        });
        outcome.console = run.console;
        return outcome;
    }

    // When text is absent, it records a failure that shows the whole console, then returns whether
    // text was found.
    bool logged(const Outcome& outcome, const std::string& text) {
        const bool found = outcome.console.find(text) != std::string::npos;
        EXPECT_TRUE(found) << "no \"" << text << "\" in\n" << outcome.console;
        return found;
    }

    CardFolder card_;
};

// Unpacking straight into /ext puts the archive's tree next to the archive itself.
TEST_F(TarEdge, FolderAndFileIntoExt) {
    ASSERT_TRUE(craft(archive(), "ustar d:dir/ f:dir/a.txt:hello"));
    Options options;
    options.destination = "/ext";
    const Outcome outcome = unpack(options);
    ASSERT_TRUE(outcome.unpacked) << outcome.console;
    EXPECT_EQ(read_host_file(card_.ext() / "dir" / "a.txt"), "hello");
    EXPECT_TRUE(fs::is_directory(card_.ext() / "dir"));
}

struct Seen {
    std::vector<std::string> entries;
    bool answer = false;
};

// Records every entry it is asked about, prefixed "d " or "f ", and gives the same answer for all
// of them.
bool filter(const char* name, bool is_directory, void* context) {
    auto* seen = static_cast<Seen*>(context);
    seen->entries.push_back(std::string(is_directory ? "d " : "f ") + name);
    return seen->answer;
}

// With answer false every entry is refused, so out stays empty. Yet all four entries, the link
// among them, reach the filter in archive order.
TEST_F(TarEdge, FilterDecidesPerEntry) {
    ASSERT_TRUE(craft(archive(), "gnu d:dir/ f:dir/a.txt:hello z:dir/b.bin:20000 l:dir/link:a.txt"));
    Seen seen;
    Options options;
    options.filter = filter;
    options.filter_context = &seen;
    const Outcome outcome = unpack(options);
    EXPECT_TRUE(outcome.unpacked) << outcome.console;
    EXPECT_EQ(seen.entries, (std::vector<std::string>{"d dir/", "f dir/a.txt", "f dir/b.bin", "f dir/link"}));
    EXPECT_EQ(list_host_tree(card_.ext() / "out"), "");
    logged(outcome, "filter: skipping entry \"dir/a.txt\"");
}

// Upper-cases the whole name it is given and appends ".X", e.g. "a.txt" becomes "A.TXT.X".
void upper_case(VoraString* name) {
    std::string text = vora_string_get_cstr(name);
    for(char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    vora_string_set_str(name, (text + ".X").c_str());
}

TEST_F(TarEdge, ConverterRenamesFilesOnly) {
    ASSERT_TRUE(craft(archive(), "ustar d:dir/ f:dir/a.txt:hello"));
    Options options;
    options.converter = upper_case;
    const Outcome outcome = unpack(options);
    ASSERT_TRUE(outcome.unpacked) << outcome.console;
    EXPECT_EQ(read_host_file(card_.ext() / "out" / "dir" / "DIR" / "A.TXT.X"), "");
    // The listing keeps "dir" in lower case while its file becomes "A.TXT.X". So the converter got
    // only the file's last component and was never applied to the folder.
    EXPECT_EQ(list_host_tree(card_.ext() / "out"), "dir/ dir/A.TXT.X ");
}

TEST_F(TarEdge, DetectionOfEachForm) {
    struct Case {
        const char* name;
        std::string make; // shell command run in the card's ext folder; writes a.tar
        const char* log;
    };
    // A gnu-format archive is not recognized as a tarball, but it still unpacks because plain tar
    // is the fallback.
    const Case cases[] = {
        {"posix ustar", "python3 '" CRAFT_TAR_SCRIPT "' a.tar ustar f:x.txt:x", "Tarball detected"},
        {"gnu tar", "python3 '" CRAFT_TAR_SCRIPT "' a.tar gnu f:x.txt:x",
         "File format cannot be recognized, assuming TAR"},
        {"gzip", "python3 '" CRAFT_TAR_SCRIPT "' p.tar ustar f:x.txt:x && gzip -c p.tar > a.tar && rm p.tar",
         "Gzip detected"},
    };
    for(const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(shell("cd '" + card_.ext().string() + "' && " + test.make));
        Options options;
        options.mode = TarOpenModeReadAuto;
        const Outcome outcome = unpack(options);
        EXPECT_TRUE(outcome.unpacked) << outcome.console;
        logged(outcome, test.log);
        EXPECT_EQ(read_host_file(card_.ext() / "out" / "x.txt"), "x");
        // Removing x.txt lets the next case's read prove its own unpacking.
        fs::remove(card_.ext() / "out" / "x.txt");
    }
}

// Every case must fail at open, so no unpack runs; cases with a log line also check the reason.
TEST_F(TarEdge, OpenFailures) {
    struct Case {
        const char* name;
        std::string content; // of a.tar; "-" for no file
        TarOpenMode mode;
        const char* log; // or null
    };
    // The cases are: a heatshrink header cut short (detected and told), a window and lookahead the
    // decoder refuses, a wrong magic when heatshrink is told, a missing file (detected and plain),
    // and a mode value no reader takes.
    const Case cases[] = {
        {"heatshrink magic, 5 bytes", "HSDS\x01", TarOpenModeReadAuto, "Heatshrink detected"},
        {"heatshrink magic, 5 bytes, told", "HSDS\x01", TarOpenModeReadHeatshrink, nullptr},
        {"heatshrink window the decoder refuses", std::string("HSDS\x01\x14\x04", 7) + "data",
         TarOpenModeReadHeatshrink, "Unsupported heatshrink window 20 and lookahead 4"},
        {"no heatshrink magic", "HSDX\x01\x08\x04", TarOpenModeReadHeatshrink, nullptr},
        {"missing file, detected", "-", TarOpenModeReadAuto, "Cannot open file: /ext/a.tar"},
        {"missing file", "-", TarOpenModeRead, nullptr},
        {"unknown mode", "x", static_cast<TarOpenMode>('q'), nullptr},
    };
    for(const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Clears the previous case's file, so a "-" case really has no file.
        fs::remove(archive());
        if(test.content != "-") storage_test::write_host_file(archive(), test.content);
        Options options;
        options.mode = test.mode;
        const Outcome outcome = unpack(options);
        EXPECT_FALSE(outcome.opened);
        if(test.log) logged(outcome, test.log);
    }
}

// Opening for write empties the existing file, and read-side calls on that handle report failure.
TEST_F(TarEdge, WriteModeOnlyCreatesTheFile) {
    storage_test::write_host_file(archive(), "old content");
    bool progress = true, unpacked = true;
    run_with_storage([&](Storage* storage) {
        TarArchive* tar = tar_archive_alloc(storage);
        ASSERT_TRUE(tar_archive_open(tar, "/ext/a.tar", TarOpenModeWrite));
        progress = tar_archive_get_read_progress(tar, nullptr, nullptr);
        unpacked = tar_archive_unpack_to(tar, "/ext/out", nullptr);
        tar_archive_free(tar);
    });
    EXPECT_FALSE(progress);
    EXPECT_FALSE(unpacked);
    // The 11 bytes of old content are gone.
    EXPECT_EQ(fs::file_size(archive()), 0u);
}

// Entries that would land outside the destination or cannot be written as
// named are skipped, the rest is unpacked, and the unpacking fails (as GNU
// tar exits with an error). A leading "/" is stripped, as GNU tar does.
TEST_F(TarEdge, UnsafeEntriesAreSkippedAndFailTheUnpacking) {
    // too_long is 602 characters: three runs of 200 plus two slashes. The log shows only its first
    // 511.
    const std::string too_long = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c');
    ASSERT_TRUE(craft(archive(), "gnu f:../evil1.txt:x f:/abs.txt:x f:a/../../evil2.txt:x d:../evildir/ "
                                 "f:..\\\\evil3.txt:x f:" + too_long + ":x l:link:ok.txt f:ok.txt:fine "
                                 "d:./ f:./sub/../ok2.txt:y d:/ d://deep/ f://deep/x.txt:z"));
    Seen seen;
    seen.answer = true;
    Options options;
    options.filter = filter;
    options.filter_context = &seen;
    const Outcome outcome = unpack(options);
    EXPECT_FALSE(outcome.unpacked) << outcome.console;
    // Listing from the card root shows nothing written outside /ext/out. "/abs.txt" and
    // "//deep/x.txt" land inside it with their leading slashes stripped. "./sub/../ok2.txt" is
    // refused even though it would resolve inside.
    EXPECT_EQ(list_host_tree(card_.root()),
              "bkp/ ext/ ext/a.tar ext/out/ ext/out/abs.txt ext/out/deep/ ext/out/deep/x.txt ext/out/ok.txt ");
    // Each refused name is logged as it stands in the archive, the backslash form included.
    for(const char* name : {"../evil1.txt", "a/../../evil2.txt", "../evildir/", "..\\evil3.txt", "./sub/../ok2.txt"}) {
        logged(outcome, std::string("not extracting entry outside the destination \"") + name + "\"");
    }
    logged(outcome, "not extracting entry with a name too long \"" + too_long.substr(0, 511) + "\"");
    logged(outcome, "not extracting unsupported type \"link\"");
    logged(outcome, "Unpacking refused 6 entries");
    // The filter sees only what could be written; the long-name entries of
    // the gnu format are neither filtered nor reported.
    EXPECT_EQ(seen.entries, (std::vector<std::string>{"f abs.txt", "f link", "f ok.txt", "d ./", "d deep/",
                                                      "f deep/x.txt"}));
    // The gnu format's long-name records never show in the log under their own name.
    EXPECT_EQ(outcome.console.find("@LongLink"), std::string::npos);
}

// Empty and "." components are dropped wherever they stand, and a name
// that is clean up to its last "/" is taken as it is.
TEST_F(TarEdge, NamesLoseEmptyAndDotComponents) {
    // Covers doubled slashes, "./" at the start and in the middle, folders given with and without
    // a trailing "/", and a file name ending in "/".
    ASSERT_TRUE(craft(archive(), "gnu d:a/ f:a//b.txt:1 d:./c f:./c/./d.txt:2 f:.//e.txt:3 d:p d:p/q/ f:p/q/r.txt:4 "
                                 "d:x/ d:x/y/./ f:x/y/z.txt/:5 f:x//y/.//w.txt:6"));
    const Outcome outcome = unpack();
    ASSERT_TRUE(outcome.unpacked) << outcome.console;
    // "x/y/z.txt/" shows up as a folder, so content 5 is never read back. The other five files
    // keep their bytes.
    EXPECT_EQ(list_host_tree(card_.ext() / "out"),
              "a/ a/b.txt c/ c/d.txt e.txt p/ p/q/ p/q/r.txt x/ x/y/ x/y/w.txt x/y/z.txt/ ");
    for(const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
            {"a/b.txt", "1"}, {"c/d.txt", "2"}, {"e.txt", "3"}, {"p/q/r.txt", "4"}, {"x/y/w.txt", "6"}}) {
        EXPECT_EQ(read_host_file(card_.ext() / "out" / name), content) << name;
    }
}

// Archives as GNU tar and bsdtar write them: sparse files are refused by
// name (never unpacked as their packed bytes), folders of the v7 format are
// regular entries named with a "/", contiguous files are files, and a gzip
// file of several members is read to its end.
TEST_F(TarEdge, ArchivesOfRealTools) {
    // The source sits beside the card root, not on the card, and is removed first so reruns start
    // clean.
    const fs::path src = card_.root().parent_path() / "tools_src";
    fs::remove_all(src);
    // A file of 1 MiB with 12 pieces of data among holes: more map entries
    // than an old gnu sparse header holds.
    ASSERT_TRUE(shell("mkdir -p '" + src.string() + "/d' && cd '" + src.string() + "' && truncate -s 1M d/holes.bin"
                      " && for i in 0 1 2 3 4 5 6 7 8 9 10 11; do printf data$i | dd of=d/holes.bin bs=1"
                      " seek=$((i * 80000 + 5000)) conv=notrunc 2>/dev/null; done && echo hello > d/z.txt"));
    // The file written above has its pieces at i * 80000 + 5000, from 5000 up to 885000 for i =
    // 11, all inside the 1048576 bytes. With --no-recursion or -n, each archive holds exactly the
    // names listed.
    const std::string files = " -C '" + src.string() + "' d d/holes.bin d/z.txt";
    struct Case {
        const char* name;
        std::string make; // writes a.tar in the card's ext folder
        TarOpenMode mode;
        bool unpacked;
        const char* log; // or null
    };
    // The sparse cases fail and name the file. The v7 case copies z.txt to y.txt in the source,
    // and the gzip case archives d/y.txt, so it relies on running after v7. That case splits
    // whole.tar after byte 1000 into two gzip members, which the reader must cross.
    const Case cases[] = {
        {"GNU tar, pax, sparse 0.0", "tar --no-recursion --format=pax --sparse --sparse-version=0.0 -cf a.tar" + files,
         TarOpenModeRead, false, "Sparse files are not supported: \"d/holes.bin\""},
        {"GNU tar, pax, sparse 1.0", "tar --no-recursion --format=pax --sparse -cf a.tar" + files, TarOpenModeRead,
         false, "Sparse files are not supported: \"d/holes.bin\""},
        {"GNU tar, gnu, sparse", "tar --no-recursion --format=gnu --sparse -cf a.tar" + files, TarOpenModeRead, false,
         "Sparse files are not supported: \"d/holes.bin\""},
        {"bsdtar, holes", "bsdtar -n -cf a.tar" + files, TarOpenModeRead, false,
         "Sparse files are not supported: \"d/holes.bin\""},
        {"bsdtar, v7", "cp " + src.string() + "/d/z.txt " + src.string() + "/d/y.txt && bsdtar -n --format=v7 -cf a.tar -C '" +
             src.string() + "' d d/y.txt", TarOpenModeRead, true, nullptr},
        {"contiguous file", "python3 '" CRAFT_TAR_SCRIPT "' a.tar ustar d:d/ c:d/y.txt:hello\\n", TarOpenModeRead,
         true, nullptr},
        {"gzip of two members",
         "tar --no-recursion -cf whole.tar -C '" + src.string() + "' d d/z.txt d/y.txt && head -c 1000 whole.tar | gzip -c > a.tar"
         " && tail -c +1001 whole.tar | gzip -c >> a.tar && rm whole.tar",
         TarOpenModeReadAuto, true, nullptr},
    };
    for(const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // out is recreated so a file kept by one case cannot pass the next.
        fs::remove_all(card_.ext() / "out");
        fs::create_directory(card_.ext() / "out");
        ASSERT_TRUE(shell("cd '" + card_.ext().string() + "' && " + test.make));
        Options options;
        options.mode = test.mode;
        const Outcome outcome = unpack(options);
        EXPECT_EQ(outcome.unpacked, test.unpacked) << outcome.console;
        if(test.log) logged(outcome, test.log);
        // holes.bin never appears: it is refused in the sparse cases and not archived in the
        // others.
        EXPECT_FALSE(fs::exists(card_.ext() / "out/d/holes.bin"));
        EXPECT_TRUE(fs::is_directory(card_.ext() / "out/d"));
        // A successful case checks y.txt. A failed case checks z.txt, which must still be unpacked
        // past the refused sparse entry. Both hold the line "hello".
        const fs::path kept = card_.ext() / "out/d" / (test.unpacked ? "y.txt" : "z.txt");
        EXPECT_EQ(read_host_file(kept).substr(0, 5), "hello");
    }
    fs::remove_all(src);
}

// first.txt is written; the file whose folder is missing is retried and logged with 9 down to 0
// retries left. after.txt never appears, so giving up ends the unpacking.
TEST_F(TarEdge, MissingFolderIsTriedTenTimesThenFails) {
    ASSERT_TRUE(craft(archive(), "ustar f:first.txt:1 f:missing/a.txt:x f:after.txt:2"));
    const Outcome outcome = unpack();
    EXPECT_FALSE(outcome.unpacked);
    for(int left = 9; left >= 0; left--) {
        logged(outcome, "Failed to open '/ext/out/missing/a.txt', reties: " + std::to_string(left));
    }
    logged(outcome, "Failed to open '/ext/out/missing/a.txt': file/dir not exist");
    // The bounds require at least 9 * 25 = 225 ms and less than 325 ms inside the unpack.
    EXPECT_GE(outcome.unpack_ms, 9u * 25);
    EXPECT_LT(outcome.unpack_ms, 9u * 25 + 100);
    EXPECT_EQ(list_host_tree(card_.ext() / "out"), "first.txt ");
}

// Every file that is on the card holds exactly its source's bytes.
void expect_only_whole_files(const fs::path& out, const fs::path& source) {
    for(const auto& entry : fs::recursive_directory_iterator(out)) {
        if(entry.is_directory()) continue;
        const fs::path relative = fs::relative(entry.path(), out);
        EXPECT_TRUE(read_host_file(entry.path()) == read_host_file(source / relative)) << relative;
    }
}

// Each damaged archive must fail with its log line while leaving no partly written file from the
// source tree.
TEST_F(TarEdge, TruncatedOrDamagedArchivesFail) {
    const fs::path source = tar_test::source_folder();
    const std::string data = HEATSHRINK_TESTDATA_DIR;
    struct Case {
        const char* name;
        std::string make; // writes a.tar in the card's ext folder
        TarOpenMode mode;
        const char* log;
    };
    const std::string tree = "-C '" + source.string() + "' tree";
    // In the gzip case, d[-5] lies in the trailer's CRC-32, the first four of its last eight
    // bytes. In the checksum case, byte 522 lies in the second 512-byte record.
    const Case cases[] = {
        {"plain, cut inside the random file", "tar -cf full.tar " + tree + " && head -c 70000 full.tar > a.tar",
         TarOpenModeRead, "Failed to read data for '/ext/out/tree/random100k.bin': could not read"},
        {"gzip, cut in the middle", "tar -czf full.tar " + tree + " && head -c 60000 full.tar > a.tar",
         TarOpenModeReadGzip, "Failed to read data for '/ext/out/tree/random100k.bin': could not read"},
        {"gzip, trailer changed",
         "tar -czf full.tar " + tree +
             " && python3 -c \"import sys; d = bytearray(open('full.tar','rb').read()); d[-5] ^= 1; "
             "open('a.tar','wb').write(d)\"",
         TarOpenModeReadGzip, "Compressed stream damaged after the last entry"},
        {"heatshrink, cut in the middle", "head -c 15000 '" + data + "/resources.tar.hsds' > a.tar",
         TarOpenModeReadHeatshrink, "Failed to read data for '/ext/out/resources/bin/blob.bin': could not read"},
        {"header checksum",
         "tar -cf a.tar " + tree +
             " && python3 -c \"d = bytearray(open('a.tar','rb').read()); d[512 + 10] ^= 1; "
             "open('a.tar','wb').write(d)\"",
         TarOpenModeRead, "Unpacking stopped: bad header checksum"},
    };
    for(const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(card_.ext() / "out");
        fs::create_directory(card_.ext() / "out");
        // rm -f keeps the shell line from failing in cases that never made full.tar.
        ASSERT_TRUE(shell("cd '" + card_.ext().string() + "' && " + test.make + " && rm -f full.tar"));
        Options options;
        options.mode = test.mode;
        const Outcome outcome = unpack(options);
        EXPECT_FALSE(outcome.unpacked);
        logged(outcome, test.log);
        // The heatshrink archive unpacks the resources tree, not the source folder, so the byte
        // check is skipped for it.
        if(test.mode != TarOpenModeReadHeatshrink) expect_only_whole_files(card_.ext() / "out", source);
    }
}

TEST_F(TarEdge, FullCardFailsAndLeavesNoPartFile) {
    ASSERT_TRUE(craft(archive(), "ustar z:small.bin:1000 z:big.bin:300000 z:after.bin:10"));
    // Room for the archive, the small file and a part of the big one.
    card_.insert(host::kCardBackupPartitionSize, fs::file_size(archive()) + 100000);
    // After the archive there is room for 100000 more bytes: small.bin (1000) fits, big.bin
    // (300000) cannot.
    const Outcome outcome = unpack();
    EXPECT_FALSE(outcome.unpacked);
    // The line names what stopped the write, not "OK".
    logged(outcome, "Failed to write '/ext/out/big.bin': no space left on the card");
    // Neither a partial big.bin nor after.bin remains, so the unpacking stops at the failed write
    // and removes what it began.
    EXPECT_EQ(list_host_tree(card_.ext() / "out"), "small.bin ");
}

} // namespace
