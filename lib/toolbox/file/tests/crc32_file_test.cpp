// The CRC-32 of a file against zlib's, and its progress reports.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "storage_fixture.h"
#include "toolbox/file/crc32_file.h"

using namespace storage_test;

namespace {
// Appends each reported percentage to the vector passed as context.
void record_progress(uint8_t progress, void* context) {
    ((std::vector<int>*)context)->push_back(progress);
}
} // namespace

TEST(Crc32File, MatchesZlibAndReportsEachWholePiece) {
    // Sizes around the 512-byte piece. 2000 bytes reports at 512, 1024 and 1536, which gives 25,
    // 51 and 76 (truncated), and nothing for the last 464 bytes. Sizes 0, 1 and 511 report
    // nothing.
    const struct {
        size_t size;
        std::vector<int> progress;
    } cases[] = {
        {0, {}},
        {1, {}},
        {511, {}},
        {512, {100}},
        {1000, {51}},
        {1024, {50, 100}},
        {2000, {25, 51, 76}},
    };
    CardFolder card;
    for(const auto& c : cases) {
        std::string content(c.size, '\0');
        // Bytes vary with position, so a piece read twice or out of order would change the CRC.
        for(size_t i = 0; i < content.size(); i++) content[i] = (char)(i * 31 + (i >> 8));
        write_host_file(card.ext() / ("f" + std::to_string(c.size)), content);
    }
    run_with_storage([&](Storage* storage) {
        for(const auto& c : cases) {
            const std::string path = "/ext/f" + std::to_string(c.size);
            const std::string content = read_file(storage, path.c_str());
            // The reference is zlib's crc32 started from 0.
            const uint32_t expected = (uint32_t)crc32(0, (const Bytef*)content.data(), (uInt)content.size());
            File* file = storage_file_alloc(storage);
            ASSERT_TRUE(storage_file_open(file, path.c_str(), FSAM_READ, FSOM_OPEN_EXISTING));
            // Wherever the position is, the whole file counts.
            storage_file_seek(file, (uint32_t)c.size, true);
            std::vector<int> progress;
            EXPECT_EQ(crc32_calc_file(file, record_progress, &progress), expected) << c.size;
            EXPECT_EQ(progress, c.progress) << c.size;
            // A second run on the same file, now at its end and with no callback, must give the
            // same CRC.
            EXPECT_EQ(crc32_calc_file(file, nullptr, nullptr), expected) << c.size;
            storage_file_free(file);
        }
    });
}
