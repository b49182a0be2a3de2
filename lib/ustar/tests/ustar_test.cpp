// Archives written by GNU tar and Python's tarfile, read back entry by entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "heatshrink/heatshrink_decoder.h"
#include "ustar/ustar.h"
#include "ustar_test_util.h"

namespace fs = std::filesystem;

namespace {

// With "root/" and the trailing slash, the directory's path is 96 bytes, within the 100-byte name
// field.
const std::string kDirName(90, 'd'); // root/<kDirName>/ fits the name field
// The file's full path is 5 + 90 + 1 + 24 = 120 bytes, so a ustar writer must move the directory
// part into the prefix field.
const std::string kSplitFile = std::string(20, 'f') + ".txt"; // its path needs the prefix field
const std::string kExactName = std::string(95, 'n'); // "root/" + 95 bytes: 100, no NUL
// "root/" plus 150 bytes is 155. The last part alone is over 100 bytes, so no split between prefix
// and name fits it.
const std::string kLongName = std::string(150, 'l'); // cannot be split: gnu and pax only

// One entry as the listing must show it. kTree gives the order the entries must appear in.
struct Expected {
    std::string path; // as archived
    char type;
    uint32_t mode;
    bool long_name; // archived with a long-name entry before it (gnu, pax)
};

// Kept in name order, the order the listing is walked. The modes match the permissions make_tree
// sets. The 120-byte split path counts as a long name, while the exactly 100-byte name does not,
// since it still fits the name field.
const Expected kTree[] = {
    {"root/", '5', 0755, false},
    {"root/" + kDirName + "/", '5', 0755, false},
    {"root/" + kDirName + "/" + kSplitFile, '0', 0644, true},
    {"root/empty.txt", '0', 0600, false},
    {"root/emptydir/", '5', 0750, false},
    {"root/hello.txt", '0', 0644, false},
    {"root/" + kLongName, '0', 0644, true},
    {"root/" + kExactName, '0', 0644, false},
    {"root/sub/", '5', 0755, false},
    {"root/sub/data.bin", '0', 0644, false},
    {"root/sub/exact.bin", '0', 0644, false},
};

// How a writer stores names over 100 bytes: Ustar drops them, Gnu uses 'L' entries and Pax uses
// extended headers.
enum class Names { Ustar, Gnu, Pax };

struct Writer {
    const char* name;
    const char* command; // %s: archive path; runs in the tree's folder
    Names names;
};

// Both ustar writers leave out root/lll..., the 150-byte name they cannot store. The Python lines
// run the script passed through $SCRIPT with the archive path and a tarfile format name.
const Writer kWriters[] = {
    {"GnuTarUstar", "tar --sort=name --format=ustar --exclude='root/lll*' -cf %s root", Names::Ustar},
    {"GnuTarGnu", "tar --sort=name --format=gnu -cf %s root", Names::Gnu},
    {"PythonUstar", "python3 -c \"$SCRIPT\" %s USTAR_FORMAT", Names::Ustar},
    {"PythonGnu", "python3 -c \"$SCRIPT\" %s GNU_FORMAT", Names::Gnu},
    {"PythonPax", "python3 -c \"$SCRIPT\" %s PAX_FORMAT", Names::Pax},
};

// Archives root in the format named by its second argument. For USTAR_FORMAT only, it filters out
// root/lll..., the same entry GNU tar's --exclude drops.
const char* kPythonScript =
    "import sys, tarfile\n"
    "fmt = getattr(tarfile, sys.argv[2])\n"
    "skip = lambda i: None if fmt == tarfile.USTAR_FORMAT and i.name.startswith('root/lll') else i\n"
    "with tarfile.open(sys.argv[1], 'w', format=fmt) as t: t.add('root', filter=skip)\n";

// Permissions are set after writing, so the archived modes are the ones in kTree and do not depend
// on the process's umask.
void write_file(const fs::path& path, const Bytes& bytes, fs::perms perms) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    fs::permissions(path, perms);
}

Bytes pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    // The i >> 8 term shifts each 256-byte block by one. Byte 0 is seed and byte 256 is seed +
    // 1792 + 1, which is seed + 1 modulo 256. With i * 7 alone, every 256-byte block would repeat.
    for(size_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

// The tree is made once per test program, an archive the first time a test
// asks for it; the folder goes at exit.
class ArchiveFolder : public ::testing::Environment {
public:
    // If mkdtemp fails, the assertion returns from make_tree with folder_ still empty.
    static const fs::path& get() {
        if(folder_.empty()) make_tree();
        return folder_;
    }
    void TearDown() override {
        if(!folder_.empty()) fs::remove_all(folder_);
    }

private:
    static void make_tree() {
        std::string templ = (fs::temp_directory_path() / "ustar_test_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why the template is a writable
        // std::string.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        folder_ = templ;
        const fs::path root = folder_ / "root";
        fs::create_directories(root / kDirName);
        fs::create_directories(root / "emptydir");
        fs::create_directories(root / "sub");
        const auto rw = fs::perms::owner_read | fs::perms::owner_write;
        const auto r644 = rw | fs::perms::group_read | fs::perms::others_read;
        write_file(root / kDirName / kSplitFile, {'s', '\n'}, r644);
        write_file(root / "empty.txt", {}, rw);
        write_file(root / "hello.txt", {'h', 'e', 'l', 'l', 'o', '\n'}, r644);
        write_file(root / kLongName, pattern(700, 3), r644);
        write_file(root / kExactName, pattern(512, 9), r644);
        write_file(root / "sub" / "data.bin", pattern(1500, 1), r644);
        write_file(root / "sub" / "exact.bin", pattern(1024, 2), r644);
        const auto r755 = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
        for(const fs::path& dir : {root, root / kDirName, root / "sub"}) fs::permissions(dir, r755);
        // emptydir gets 0750, with no access for others, matching its kTree entry.
        fs::permissions(root / "emptydir", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
    static fs::path folder_;
};
fs::path ArchiveFolder::folder_;
// Registering the environment at static initialization makes gtest call TearDown once after all
// tests. gtest takes ownership of the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ArchiveFolder);

Bytes make_archive(const Writer& writer) {
    const fs::path& folder = ArchiveFolder::get();
    const fs::path archive = folder / writer.name;
    // Each writer's archive is built once per test program and reused by every test that asks for
    // it.
    if(!fs::exists(archive)) {
        char command[512];
        // The writer's command gets the archive path, and the whole command must fit in 512 bytes.
        std::snprintf(command, sizeof(command), writer.command, archive.c_str());
        // The shell first changes into the folder, so the archived paths start with "root". It
        // then sets SCRIPT, which only the Python commands expand.
        const std::string line = "cd '" + folder.string() + "' && SCRIPT=\"" + kPythonScript + "\"; " + command;
        EXPECT_EQ(std::system(line.c_str()), 0) << line;
    }
    return read_file(archive.string());
}

struct ReadCase {
    const Writer* writer;
    bool seekable;
    size_t piece; // data read in pieces of this size
    size_t max_read; // the source answers at most this per read
};

// Gives readable case names, such as GnuTarGnu_ForwardOnly_Piece7.
void PrintTo(const ReadCase& test, std::ostream* stream) {
    *stream << test.writer->name << (test.seekable ? "_Seekable" : "_ForwardOnly") << "_Piece" << test.piece;
}

class UstarWriters : public ::testing::TestWithParam<ReadCase> {};

TEST_P(UstarWriters, ReadsEveryEntryWithItsData) {
    const ReadCase& test = GetParam();
    const Bytes archive = make_archive(*test.writer);
    ASSERT_FALSE(archive.empty());
    const Listing listing = list_bytes(archive, test.seekable, test.piece, test.max_read);
    ASSERT_EQ(listing.result, UstarOk) << ustar_error_get_text(listing.result);

    const Names names = test.writer->names;
    // The entry type that carries a long name in this writer's archives. Ustar archives have none.
    const char marker = names == Names::Gnu ? USTAR_TYPE_GNU_LONG_NAME : USTAR_TYPE_PAX_ENTRY;
    size_t index = 0;
    for(const Expected& expected : kTree) {
        // Ustar writers left the 150-byte file out, so it is not expected.
        if(names == Names::Ustar && expected.path.find(kLongName) != std::string::npos) continue;
        SCOPED_TRACE(expected.path);
        // pax writers may put an extended header before any entry; a long
        // name always gets one, and in gnu archives only a long name does.
        const bool marker_expected = names != Names::Ustar && expected.long_name;
        bool marker_seen = false;
        // Passes over every marker entry before the expected one and records whether there was
        // any.
        while(index < listing.entries.size() && listing.entries[index].type == marker && names != Names::Ustar) {
            marker_seen = true;
            index++;
        }
        // In a gnu archive, this also requires that no 'L' entry precede the exactly 100-byte
        // name.
        if(names == Names::Gnu || marker_expected) {
            EXPECT_EQ(marker_seen, marker_expected);
        }
        ASSERT_LT(index, listing.entries.size());
        const Entry& entry = listing.entries[index++];
        // The long-name entry before it gives the whole name.
        EXPECT_EQ(entry.name, expected.path);
        EXPECT_FALSE(entry.name_truncated);
        EXPECT_EQ(entry.type, expected.type);
        EXPECT_EQ(entry.mode, expected.mode);
        EXPECT_EQ(entry.read_result, 0);
        // Regular files are compared with the file on disk. Data is collected only when a piece
        // size is set, so with piece 0 only the size is checked.
        if(expected.type == '0') {
            const Bytes data = read_file((ArchiveFolder::get() / expected.path).string());
            EXPECT_EQ(entry.size, data.size());
            if(test.piece > 0) {
                EXPECT_TRUE(entry.data == data);
            }
        } else {
            // Directory entries carry size 0.
            EXPECT_EQ(entry.size, 0u);
        }
    }
    // No entries may be left over after the last expected one.
    EXPECT_EQ(index, listing.entries.size());
}

// Six read patterns per writer, 30 cases in all: both source kinds with large pieces; data skipped
// by seeking, or by reading with 100-byte source reads; 7-byte pieces against 333-byte reads; and
// 513-byte pieces from a source that answers one byte at a time.
std::vector<ReadCase> read_cases() {
    std::vector<ReadCase> cases;
    for(const Writer& writer : kWriters) {
        cases.push_back({&writer, true, 16384, SIZE_MAX});
        cases.push_back({&writer, false, 16384, SIZE_MAX});
        cases.push_back({&writer, true, 0, SIZE_MAX}); // data skipped by seeking
        cases.push_back({&writer, false, 0, 100}); // skipped by reading, short reads
        cases.push_back({&writer, false, 7, 333});
        cases.push_back({&writer, true, 513, 1});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Archives, UstarWriters, ::testing::ValuesIn(read_cases()), [](const auto& info) {
    std::ostringstream name;
    PrintTo(info.param, &name);
    // Only capped cases get the suffix, as in PythonPax_Seekable_Piece513_ReadsOf1.
    if(info.param.max_read != SIZE_MAX) name << "_ReadsOf" << info.param.max_read;
    return name.str();
});

Bytes python_ustar_archive() {
    // kWriters[2] is the PythonUstar writer.
    return make_archive(kWriters[2]);
}

TEST(UstarIterate, CallbackResultStopsTheIteration) {
    MemorySource source;
    source.bytes = python_ustar_archive();
    Ustar* tar = ustar_alloc();
    ustar_open(tar, &MemorySource::seekable_ops, &source, UstarModeRead);
    int calls = 0;
    const int32_t result = ustar_iterate(
        tar,
        [](Ustar*, const UstarHeader*, void* context) -> int32_t {
            // The third call returns 42. The iteration must stop there and hand that value back.
            return ++*static_cast<int*>(context) == 3 ? 42 : 0;
        },
        &calls);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(calls, 3);
    ustar_free(tar);
}

TEST(UstarIterate, SecondIterationRewindsOnlyASeekableSource) {
    for(const bool seekable : {true, false}) {
        SCOPED_TRACE(seekable);
        MemorySource source;
        source.bytes = python_ustar_archive();
        Ustar* tar = ustar_alloc();
        ustar_open(tar, seekable ? &MemorySource::seekable_ops : &MemorySource::forward_ops, &source,
                   UstarModeRead);
        const Listing first = list_archive(tar, 64);
        ASSERT_EQ(first.result, UstarOk);
        const Listing second = list_archive(tar, 64);
        if(seekable) {
            ASSERT_EQ(second.result, UstarOk);
            ASSERT_EQ(second.entries.size(), first.entries.size());
            for(size_t i = 0; i < first.entries.size(); i++) {
                EXPECT_EQ(second.entries[i].name, first.entries[i].name);
                EXPECT_EQ(second.entries[i].data, first.entries[i].data);
            }
        } else {
            // A forward-only source cannot go back to the start, so the second walk fails with the
            // seek error before any entry.
            EXPECT_EQ(second.result, UstarErrorSeek);
            EXPECT_TRUE(second.entries.empty());
        }
        EXPECT_EQ(ustar_close(tar), UstarOk);
        EXPECT_TRUE(source.closed);
        EXPECT_FALSE(ustar_is_open(tar));
        ustar_free(tar);
    }
}

TEST(UstarIterate, PartlyReadEntryIsSkippedToTheNextHeader) {
    for(const bool seekable : {true, false}) {
        SCOPED_TRACE(seekable);
        const Listing full = list_bytes(python_ustar_archive(), seekable, 16384);
        MemorySource source;
        source.bytes = python_ustar_archive();
        Ustar* tar = ustar_alloc();
        ustar_open(tar, seekable ? &MemorySource::seekable_ops : &MemorySource::forward_ops, &source,
                   UstarModeRead);
        std::vector<std::string> names;
        const int32_t result = ustar_iterate(
            tar,
            [](Ustar* t, const UstarHeader* header, void* context) -> int32_t {
                static_cast<std::vector<std::string>*>(context)->push_back(header->name);
                uint8_t buffer[100];
                const int32_t count = ustar_read_data(t, buffer, sizeof(buffer));
                // Reads at most 100 bytes of each entry and leaves the rest for ustar_iterate to
                // pass over before reading the next header.
                EXPECT_EQ(count, static_cast<int32_t>(std::min<uint32_t>(header->size, 100)));
                EXPECT_EQ(ustar_get_data_remaining(t), header->size - static_cast<uint32_t>(count));
                return 0;
            },
            &names);
        EXPECT_EQ(result, UstarOk);
        ASSERT_EQ(names.size(), full.entries.size());
        for(size_t i = 0; i < names.size(); i++) EXPECT_EQ(names[i], full.entries[i].name);
        ustar_free(tar);
    }
}

TEST(UstarIterate, WriteModeOnlyHoldsAndClosesTheSource) {
    MemorySource source;
    Ustar* tar = ustar_alloc();
    EXPECT_FALSE(ustar_is_open(tar));
    ustar_open(tar, &MemorySource::seekable_ops, &source, UstarModeWrite);
    EXPECT_TRUE(ustar_is_open(tar));
    EXPECT_EQ(ustar_get_mode(tar), UstarModeWrite);
    // Iterating in write mode is refused with UstarErrorMode.
    EXPECT_EQ(list_archive(tar, 0).result, UstarErrorMode);
    ustar_free(tar); // closes
    EXPECT_TRUE(source.closed);
}

// Python's ustar archive of the resources, compressed with heatshrink, read
// through a decoder as a forward-only source.
struct HeatshrinkSource {
    HeatshrinkDecoder* decoder;
    const Bytes* stream;
    size_t position;
};

// Fills the buffer from the decoder's output, sinking more compressed bytes whenever no output is
// ready. It returns less than size only once the compressed input is used up, and 0 at the end of
// the stream.
int32_t heatshrink_read(void* context, void* buffer, size_t size) {
    auto* source = static_cast<HeatshrinkSource*>(context);
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while(done < size) {
        size_t produced = 0;
        const HeatshrinkPollResult poll = heatshrink_decoder_poll(source->decoder, out + done, size - done, &produced);
        done += produced;
        if(poll == HeatshrinkPollMore) continue;
        if(source->position == source->stream->size()) break;
        source->position += heatshrink_decoder_sink(source->decoder, source->stream->data() + source->position,
                                                    source->stream->size() - source->position);
    }
    return static_cast<int32_t>(done);
}

TEST(UstarSources, DecompressingForwardOnlySourceGivesTheSameEntries) {
    const std::string dir = HEATSHRINK_TESTDATA_DIR;
    const Bytes plain = read_file(dir + "/resources.tar");
    const Bytes packed = read_file(dir + "/resources.tar.hsds");
    ASSERT_GT(packed.size(), 7u);
    // The file's first seven bytes are a header. Bytes 5 and 6 of it configure the decoder, and
    // the rest is the compressed stream.
    const Bytes stream(packed.begin() + 7, packed.end());
    for(size_t piece : {size_t{0}, size_t{4096}}) {
        SCOPED_TRACE(piece);
        HeatshrinkSource source{heatshrink_decoder_alloc(512, packed[5], packed[6]), &stream, 0};
        ASSERT_NE(source.decoder, nullptr);
        const UstarSourceOps ops = {heatshrink_read, nullptr, nullptr};
        Ustar* tar = ustar_alloc();
        ustar_open(tar, &ops, &source, UstarModeRead);
        const Listing listing = list_archive(tar, piece);
        // The same tar, read uncompressed from a seekable source, gives the reference listing.
        const Listing expected = list_bytes(plain, true, piece);
        EXPECT_EQ(listing.result, UstarOk);
        EXPECT_EQ(expected.result, UstarOk);
        ASSERT_EQ(listing.entries.size(), expected.entries.size());
        // Requiring six or more entries keeps two empty listings from passing as equal.
        EXPECT_GE(listing.entries.size(), 6u);
        for(size_t i = 0; i < listing.entries.size(); i++) {
            EXPECT_EQ(listing.entries[i].name, expected.entries[i].name);
            EXPECT_EQ(listing.entries[i].size, expected.entries[i].size);
            EXPECT_TRUE(listing.entries[i].data == expected.entries[i].data);
        }
        ustar_free(tar);
        heatshrink_decoder_free(source.decoder);
    }
}

} // namespace
