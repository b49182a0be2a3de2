// Streams over files of the desktop card, through the storage service.
#include "toolbox/stream/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "toolbox/tests/on_board.h"
#include "storage_fixture.h"
#include "toolbox/stream/buffered_file_stream.h"
#include "toolbox/stream/file_stream.h"

namespace {

using storage_test::CardFolder;
using storage_test::read_host_file;
using storage_test::run_with_storage;
using storage_test::write_host_file;

// Every case runs once per kind through for_each_kind, so both kinds must give the same answers.
enum class Kind { File, Buffered };

const char* kind_name(Kind kind) {
    return kind == Kind::File ? "file stream" : "buffered file stream";
}

Stream* stream_alloc(Kind kind, Storage* storage) {
    return kind == Kind::File ? file_stream_alloc(storage) : buffered_file_stream_alloc(storage);
}

// Each kind is opened through its own function; the other kind's function stops the system, as the
// death test shows.
bool stream_open(Kind kind, Stream* stream, const char* path, FS_AccessMode access, FS_OpenMode mode) {
    return kind == Kind::File ? file_stream_open(stream, path, access, mode)
                              : buffered_file_stream_open(stream, path, access, mode);
}

// Opens /ext/<name> (created with content unless content is null) on each
// kind of stream in turn and hands it to body.
class StreamTest : public ::testing::Test {
protected:
    // The host file is rewritten before each kind, so the buffered run starts from the same
    // content and not from what the file stream left. Each kind runs with its own storage through
    // run_with_storage.
    void for_each_kind(const char* content, const std::function<void(Kind, Stream*)>& body) {
        for(const Kind kind : {Kind::File, Kind::Buffered}) {
            SCOPED_TRACE(kind_name(kind));
            if(content) write_host_file(card_.ext() / "test.txt", content);
            run_with_storage([&](Storage* storage) {
                Stream* stream = stream_alloc(kind, storage);
                ASSERT_TRUE(stream_open(kind, stream, "/ext/test.txt", FSAM_READ_WRITE, FSOM_OPEN_ALWAYS));
                body(kind, stream);
                stream_free(stream);
            });
        }
    }

    // Reads from the current position until a read answers 0 bytes.
    std::string read_all(Stream* stream) {
        std::string text;
        uint8_t piece[100];
        size_t count = 0;
        while((count = stream_read(stream, piece, sizeof(piece))) > 0) text.append((const char*)piece, count);
        return text;
    }

    CardFolder card_;
};

// Copies the string's content so that expectations compare std::string values.
std::string take(VoraString* line) {
    return vora_string_get_cstr(line);
}

TEST_F(StreamTest, ReadLinesDropCarriageReturnsAndKeepLineFeeds) {
    const std::string long_line(100, 'x');
    // The 100-byte line spans several 32-byte pieces of the line reader, and the empty line checks
    // a line feed right after another.
    for_each_kind(("a\r\nb\n\n" + long_line + "\r\nlast").c_str(), [&](Kind, Stream* stream) {
        VoraString* line = vora_string_alloc();
        const std::vector<std::string> expected = {"a\n", "b\n", "\n", long_line + "\n", "last"};
        for(const std::string& text : expected) {
            ASSERT_TRUE(stream_read_line(stream, line));
            EXPECT_EQ(take(line), text);
        }
        // Past the last line the answer is false and the line is left empty.
        EXPECT_FALSE(stream_read_line(stream, line));
        EXPECT_EQ(take(line), "");
        EXPECT_TRUE(stream_eof(stream));
        // Positioned just after each line feed: the first line again after a rewind.
        ASSERT_TRUE(stream_rewind(stream));
        ASSERT_TRUE(stream_read_line(stream, line));
        // The position is 3: 'a', the carriage return and the line feed, though the line holds
        // only two characters.
        EXPECT_EQ(stream_tell(stream), 3u);
        vora_string_free(line);
    });
}

TEST_F(StreamTest, FourBytesGiveTwoLines) {
    // The whole text fits in one piece, so the reader finds the line feed at byte 2 and must seek
    // back over the 'b'.
    for_each_kind("a\r\nb", [&](Kind, Stream* stream) {
        VoraString* line = vora_string_alloc();
        ASSERT_TRUE(stream_read_line(stream, line));
        EXPECT_EQ(take(line), "a\n");
        ASSERT_TRUE(stream_read_line(stream, line));
        EXPECT_EQ(take(line), "b");
        EXPECT_FALSE(stream_read_line(stream, line));
        EXPECT_EQ(take(line), "");
        vora_string_free(line);
    });
}

TEST_F(StreamTest, SeekToCharInBothDirections) {
    // '#' at 0, 40 and 99; the text is 100 bytes.
    std::string text(100, '.');
    text[0] = text[40] = text[99] = '#';
    for_each_kind(text.c_str(), [&](Kind, Stream* stream) {
        struct Case {
            size_t start;
            StreamDirection direction;
            bool found;
            size_t end;
        };
        // The cases run in order on one stream, each from its own start. Forward from 99 moves to
        // 100 and reads nothing, and forward from 100 cannot even skip a byte. Backward from 100
        // finds 99 because the scan starts just below the position, while backward from 0 has
        // nothing before it. Direction 7 is neither direction and must leave the position at 50.
        const Case cases[] = {
            {0, StreamDirectionForward, true, 40}, // the byte at the start is not looked at
            {40, StreamDirectionForward, true, 99},
            {41, StreamDirectionForward, true, 99},
            {99, StreamDirectionForward, false, 99},
            {100, StreamDirectionForward, false, 100},
            {99, StreamDirectionBackward, true, 40},
            {41, StreamDirectionBackward, true, 40},
            {40, StreamDirectionBackward, true, 0},
            {0, StreamDirectionBackward, false, 0},
            {100, StreamDirectionBackward, true, 99},
            {50, static_cast<StreamDirection>(7), false, 50},
        };
        for(const Case& test : cases) {
            SCOPED_TRACE(testing::Message() << "from " << test.start << " direction " << int(test.direction));
            ASSERT_TRUE(stream_seek(stream, static_cast<int32_t>(test.start), StreamOffsetFromStart));
            EXPECT_EQ(stream_seek_to_char(stream, '#', test.direction), test.found);
            EXPECT_EQ(stream_tell(stream), test.end);
        }
        // A character that never occurs leaves the position at 10 in both directions.
        ASSERT_TRUE(stream_seek(stream, 10, StreamOffsetFromStart));
        EXPECT_FALSE(stream_seek_to_char(stream, '!', StreamDirectionForward));
        EXPECT_EQ(stream_tell(stream), 10u);
        EXPECT_FALSE(stream_seek_to_char(stream, '!', StreamDirectionBackward));
        EXPECT_EQ(stream_tell(stream), 10u);
    });
}

TEST_F(StreamTest, SeekOutsideTheFileClipsAndFails) {
    for_each_kind("0123456789", [&](Kind, Stream* stream) {
        struct Case {
            int32_t offset;
            StreamOffset type;
            bool result;
            size_t end;
        };
        // The cases run in order, and the relative ones build on the previous position: 4, then +3
        // gives 7, then -7 gives 0. Failures clip: 10 past the end stays at 10, 11 before the end
        // gives 0, and the unknown type 9 fails with position 0.
        const Case cases[] = {
            {4, StreamOffsetFromStart, true, 4},     {3, StreamOffsetFromCurrent, true, 7},
            {-7, StreamOffsetFromCurrent, true, 0},  {-2, StreamOffsetFromEnd, true, 8},
            {0, StreamOffsetFromEnd, true, 10},      {10, StreamOffsetFromEnd, false, 10},
            {-11, StreamOffsetFromEnd, false, 0},    {20, StreamOffsetFromStart, false, 10},
            {-1, StreamOffsetFromStart, false, 0},   {5, StreamOffsetFromStart, true, 5},
            {3, static_cast<StreamOffset>(9), false, 0},
        };
        for(const Case& test : cases) {
            SCOPED_TRACE(testing::Message() << test.offset << " type " << int(test.type));
            EXPECT_EQ(stream_seek(stream, test.offset, test.type), test.result);
            EXPECT_EQ(stream_tell(stream), test.end);
        }
        // No seek, even one past the end, grows the file.
        EXPECT_EQ(stream_size(stream), 10u);
    });
}

TEST_F(StreamTest, CleanEmptiesTheFile) {
    for_each_kind("some text", [&](Kind, Stream* stream) {
        uint8_t byte;
        // A read and a write before clean leave the position at 3, and for the buffered kind they
        // leave written bytes in its cache.
        ASSERT_EQ(stream_read(stream, &byte, 1), 1u);
        ASSERT_EQ(stream_write(stream, (const uint8_t*)"xy", 2), 2u);
        stream_clean(stream);
        EXPECT_EQ(stream_size(stream), 0u);
        EXPECT_EQ(stream_tell(stream), 0u);
        EXPECT_TRUE(stream_eof(stream));
        ASSERT_EQ(stream_write(stream, (const uint8_t*)"new", 3), 3u);
    });
    // Checked after both kinds have run and freed their streams: the last run's write must have
    // reached the file, and nothing written before clean may be left.
    EXPECT_EQ(read_host_file(card_.ext() / "test.txt"), "new");
}

TEST_F(StreamTest, CopyMovesWholePiecesOnly) {
    std::string text(1300, 'c');
    // The alphabet repeated over 1300 bytes, so a wrong offset in the copy shows up in the
    // comparison.
    for(size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>('a' + i % 26);
    write_host_file(card_.ext() / "from.txt", text);
    for(const Kind kind : {Kind::File, Kind::Buffered}) {
        SCOPED_TRACE(kind_name(kind));
        run_with_storage([&](Storage* storage) {
            Stream* from = stream_alloc(kind, storage);
            Stream* to = stream_alloc(kind, storage);
            ASSERT_TRUE(stream_open(kind, from, "/ext/from.txt", FSAM_READ, FSOM_OPEN_EXISTING));
            ASSERT_TRUE(stream_open(kind, to, "/ext/to.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS));
            // The 1000 bytes go as one 512-byte piece and one of 488.
            EXPECT_EQ(stream_copy(from, to, 1000), 1000u);
            // 300 bytes are left: the short piece is not written.
            EXPECT_EQ(stream_copy(from, to, 500), 0u);
            stream_free(from);
            stream_free(to);
        });
        // to.txt is created anew for each kind, so each run is checked on its own output, which is
        // only the first 1000 bytes.
        EXPECT_EQ(read_host_file(card_.ext() / "to.txt"), text.substr(0, 1000));
    }
}

// Inserts the three bytes that context points to, and succeeds only when all three were written.
bool write_three(Stream* stream, void* context) {
    return stream_write(stream, static_cast<const uint8_t*>(context), 3) == 3;
}

// Makes delete-and-insert fail after the scratch file has the head but before the original is
// touched.
bool refuse(Stream*, void*) {
    return false;
}

TEST_F(StreamTest, DeleteAndInsertReplacesBytesThroughAScratchFile) {
    // Someone else's file of the scratch name stays untouched.
    write_host_file(card_.ext() / ".scratch.pad", "keep");
    for_each_kind("0123456789", [&](Kind kind, Stream* stream) {
        uint8_t four[4];
        // The position is 4 after this read.
        ASSERT_EQ(stream_read(stream, four, 4), 4u);
        // The buffered kind overwrites '4' with the same byte and steps back, so it enters
        // delete-and-insert with a pending write at position 4.
        if(kind == Kind::Buffered) {
            // Pending writes go to the file first.
            ASSERT_EQ(stream_write(stream, (const uint8_t*)"4", 1), 1u);
            ASSERT_TRUE(stream_seek(stream, -1, StreamOffsetFromCurrent));
        }
        char insert[] = "abc";
        // Deletes "45" and inserts "abc": 10 - 2 + 3 = 11 bytes, with the position at 4 + 3 = 7.
        ASSERT_TRUE(stream_delete_and_insert(stream, 2, write_three, insert));
        EXPECT_EQ(stream_size(stream), 11u);
        EXPECT_EQ(stream_tell(stream), 7u);
        ASSERT_TRUE(stream_rewind(stream));
        EXPECT_EQ(read_all(stream), "0123abc6789");

        // Deleting past the end removes the tail only; no callback inserts nothing.
        ASSERT_TRUE(stream_seek(stream, 9, StreamOffsetFromStart));
        // From 9 only two bytes remain, so a delete of 100 removes just "89" and the position
        // stays at 9.
        ASSERT_TRUE(stream_delete_and_insert(stream, 100, nullptr, nullptr));
        EXPECT_EQ(stream_tell(stream), 9u);
        ASSERT_TRUE(stream_rewind(stream));
        EXPECT_EQ(read_all(stream), "0123abc67");

        // A refusing callback changes nothing.
        ASSERT_TRUE(stream_seek(stream, 2, StreamOffsetFromStart));
        // The refusing callback leaves the content as it was.
        EXPECT_FALSE(stream_delete_and_insert(stream, 3, refuse, nullptr));
        ASSERT_TRUE(stream_rewind(stream));
        EXPECT_EQ(read_all(stream), "0123abc67");
    });
    // Only the file of the scratch base name made beforehand and the test file remain, so every
    // scratch file was removed and the existing one kept its bytes.
    EXPECT_EQ(storage_test::list_host_tree(card_.ext()), ".scratch.pad test.txt ");
    EXPECT_EQ(read_host_file(card_.ext() / ".scratch.pad"), "keep");
}

TEST_F(StreamTest, BufferedSeekInsideTheCacheStaysOffTheFile) {
    for_each_kind("0123456789", [&](Kind kind, Stream* stream) {
        // The file kind also runs through for_each_kind but checks nothing here.
        if(kind != Kind::Buffered) return;
        uint8_t five[5];
        // After this read at least bytes 0 to 4 are in the cache.
        ASSERT_EQ(stream_read(stream, five, 5), 5u);
        // The file changes behind the stream: bytes still come from the cache.
        write_host_file(card_.ext() / "test.txt", "ABCDEFGHIJ");
        ASSERT_TRUE(stream_seek(stream, -3, StreamOffsetFromCurrent));
        EXPECT_EQ(stream_tell(stream), 2u);
        uint8_t three[3];
        // Bytes 2 to 4 come back as the old "234", so neither the seek back nor the read reached
        // the file.
        ASSERT_EQ(stream_read(stream, three, 3), 3u);
        EXPECT_EQ(std::string((const char*)three, 3), "234");
        // A seek out of the cache reads the file again.
        ASSERT_TRUE(stream_seek(stream, 0, StreamOffsetFromStart));
        // The seek from the start is expected to reach the file and return the new content.
        EXPECT_EQ(read_all(stream), "ABCDEFGHIJ");
    });
}

TEST_F(StreamTest, BufferedWritesReachTheFileInWholeCaches) {
    const std::string data(3000, 'w');
    enum class End { Sync, Close, Free };
    for(const End end : {End::Sync, End::Close, End::Free}) {
        SCOPED_TRACE(int(end));
        run_with_storage([&](Storage* storage) {
            Stream* stream = buffered_file_stream_alloc(storage);
            ASSERT_TRUE(buffered_file_stream_open(stream, "/ext/out.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS));
            ASSERT_EQ(stream_write(stream, (const uint8_t*)data.data(), data.size()), data.size());
            // Two full caches of 1024 bytes have gone to the file, and 3000 - 2048 = 952 are still
            // held.
            EXPECT_EQ(std::filesystem::file_size(card_.ext() / "out.bin"), 2048u); // 952 still cached
            // Size and position count the held bytes as well.
            EXPECT_EQ(stream_size(stream), 3000u);
            EXPECT_EQ(stream_tell(stream), 3000u);
            if(end == End::Sync) {
                EXPECT_TRUE(buffered_file_stream_sync(stream));
                EXPECT_TRUE(buffered_file_stream_sync(stream)); // nothing pending
            } else if(end == End::Close) {
                EXPECT_TRUE(buffered_file_stream_close(stream));
            }
            if(end != End::Free) {
                // After sync or close the file holds all 3000 bytes; the free case is checked only
                // after stream_free, by the read below.
                EXPECT_EQ(std::filesystem::file_size(card_.ext() / "out.bin"), 3000u);
            }
            stream_free(stream);
        });
        EXPECT_EQ(read_host_file(card_.ext() / "out.bin"), data);
    }
}

// Any mix of reads, writes and seeks gives what a plain byte array gives.
struct Model {
    // bytes is the content and position the cursor; the stream's results are compared against
    // these after each operation.
    std::string bytes;
    size_t position = 0;

    // Mirrors file_stream_seek: a target below 0 clips to 0 and one beyond the size clips to the
    // size, both answering false, while the end itself is valid.
    bool seek(int32_t offset, StreamOffset type) {
        const int64_t base = type == StreamOffsetFromStart ? 0
                             : type == StreamOffsetFromEnd ? static_cast<int64_t>(bytes.size())
                                                           : static_cast<int64_t>(position);
        const int64_t target = base + offset;
        if(target < 0) {
            position = 0;
            return false;
        }
        if(target > static_cast<int64_t>(bytes.size())) {
            position = bytes.size();
            return false;
        }
        position = static_cast<size_t>(target);
        return true;
    }
    std::string read(size_t size) {
        // substr stops at the end, so a read past it yields fewer bytes and a read at the end
        // yields none.
        const std::string out = bytes.substr(position, size);
        position += out.size();
        return out;
    }
    void write(const std::string& data) {
        // A write past the end grows the content; a write inside it overwrites.
        if(bytes.size() < position + data.size()) bytes.resize(position + data.size());
        bytes.replace(position, data.size(), data);
        position += data.size();
    }
};

TEST_F(StreamTest, RandomOperationsMatchAByteArray) {
    std::string initial(3000, ' ');
    for(size_t i = 0; i < initial.size(); i++) initial[i] = i % 70 == 69 ? '\n' : static_cast<char>('A' + i % 23);
    for_each_kind(initial.c_str(), [&](Kind, Stream* stream) {
        // The fixed seed makes every run, and both kinds, see the same sequence of operations.
        std::mt19937 random(7);
        Model model{initial, 0};
        // Half the sizes are under 40, small against the 1024-byte cache; the rest go up to top,
        // so they can span several caches.
        auto size_of = [&](uint32_t top) { return random() % 2 ? random() % 40 : random() % top; };
        for(int step = 0; step < 400; step++) {
            SCOPED_TRACE(step);
            switch(random() % 4) {
            case 0: {
                const size_t size = size_of(2500);
                // One extra byte keeps data() from being null when size is 0, which stream_read
                // would reject.
                std::vector<uint8_t> buffer(size + 1);
                const size_t count = stream_read(stream, buffer.data(), size);
                ASSERT_EQ(std::string((const char*)buffer.data(), count), model.read(size));
                break;
            }
            case 1: {
                std::string data(size_of(2500), '\0');
                for(char& c : data) c = random() % 30 == 0 ? '\n' : static_cast<char>('a' + random() % 26);
                ASSERT_EQ(stream_write(stream, (const uint8_t*)data.data(), data.size()), data.size());
                model.write(data);
                break;
            }
            case 2: {
                const auto type = static_cast<StreamOffset>(random() % 3);
                // The shifts spread the targets so that some land before 0 or past the end: -10 to
                // 2989 from the start, -1500 to 1499 from the current position, and about 2800
                // below to 199 above the size from the end.
                const int32_t offset = static_cast<int32_t>(size_of(3000)) - (type == StreamOffsetFromStart ? 10
                                       : type == StreamOffsetFromEnd                                     ? 2800
                                                                                                          : 1500);
                ASSERT_EQ(stream_seek(stream, offset, type), model.seek(offset, type));
                break;
            }
            default: {
                VoraString* line = vora_string_alloc();
                const bool got = stream_read_line(stream, line);
                // The expected line runs up to and including the next line feed, or to the end
                // when there is none.
                size_t end = model.bytes.find('\n', model.position);
                end = end == std::string::npos ? model.bytes.size() : end + 1;
                std::string expected;
                for(size_t i = model.position; i < end; i++) {
                    if(model.bytes[i] != '\r') expected += model.bytes[i];
                }
                model.position = end;
                // An empty expected line means the read found nothing, so the answer must be
                // false.
                ASSERT_EQ(got, !expected.empty());
                ASSERT_EQ(take(line), expected);
                vora_string_free(line);
                break;
            }
            }
            // Position and size are compared after every step, so any drift between the buffered
            // kind's cache and the file shows at the step that caused it.
            ASSERT_EQ(stream_tell(stream), model.position);
            ASSERT_EQ(stream_size(stream), model.bytes.size());
        }
        ASSERT_TRUE(stream_rewind(stream));
        // Finally the whole content, including bytes still held in a cache, must equal the model.
        EXPECT_EQ(read_all(stream), model.bytes);
    });
}

// Stand-in storage handle: the kind checks come before any request.
Storage* fake_storage() {
    // The static block gives a non-null pointer, so the storage check in file_stream_alloc passes.
    static uint64_t block[8];
    return reinterpret_cast<Storage*>(block);
}

TEST(StreamDeathTest, WrongKindOrNullStreamStopsTheSystem) {
    // Each statement must end the process with the check's message: a stream of the wrong kind
    // fails the table check in the kind's cast, and a null stream fails the check in stream_tell.
    EXPECT_DEATH(on_board([] {
                     file_stream_open(buffered_file_stream_alloc(fake_storage()), "/ext/a", FSAM_READ,
                                      FSOM_OPEN_EXISTING);
                 }),
                 "vora_check failed");
    EXPECT_DEATH(on_board([] { buffered_file_stream_sync(file_stream_alloc(fake_storage())); }),
                 "vora_check failed");
    EXPECT_DEATH(on_board([] { buffered_file_stream_close(file_stream_alloc(fake_storage())); }),
                 "vora_check failed");
    EXPECT_DEATH(on_board([] { stream_tell(nullptr); }), "vora_check failed");
}

} // namespace
