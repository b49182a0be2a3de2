/*
 * Checks crc32_calc_buffer against the standard CRC-32 check value and against zlib's crc32 on
 * random data. It covers both single calls and buffers split in two, where the running value is
 * passed as the seed of the next call.
 */
#include "toolbox/crc32_calc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

uLong zlib_crc(uLong crc, const std::vector<uint8_t>& data, size_t from, size_t size) {
    // zlib takes its length as a uInt; the sizes used here never exceed 4096.
    return crc32(crc, data.data() + from, (uInt)size);
}

TEST(Crc32Test, CheckValueOfTheNineDigitsAlsoWhenSplit) {
    const char* digits = "123456789";
    EXPECT_EQ(crc32_calc_buffer(0, digits, 9), 0xCBF43926u);
    EXPECT_EQ(crc32_calc_buffer(crc32_calc_buffer(0, digits, 4), digits + 4, 5), 0xCBF43926u);
    // A zero-length buffer must return the seed unchanged.
    EXPECT_EQ(crc32_calc_buffer(0x12345678u, digits, 0), 0x12345678u);
}

TEST(Crc32Test, EqualsZlibOnRandomBuffersOfEveryLength) {
    std::mt19937 random(11);
    std::vector<uint8_t> data(4096);
    for(auto& byte : data) byte = (uint8_t)random();
    for(size_t length = 0; length <= data.size(); ++length) {
        // Different contents per length: shift the window through the data.
        size_t from = random() % (data.size() - length + 1);
        ASSERT_EQ(crc32_calc_buffer(0, data.data() + from, length), zlib_crc(0, data, from, length)) << length;
    }
}

TEST(Crc32Test, ContinuationOverSplitBuffersEqualsZlib) {
    std::mt19937 random(12);
    std::vector<uint8_t> data(4096);
    for(auto& byte : data) byte = (uint8_t)random();
    for(int round = 0; round < 2000; ++round) {
        size_t length = random() % (data.size() + 1);
        // split can be 0 or length, so an empty first part and an empty second part are covered
        // too.
        size_t split = random() % (length + 1);
        uint32_t ours = crc32_calc_buffer(crc32_calc_buffer(0, data.data(), split), data.data() + split, length - split);
        ASSERT_EQ(ours, zlib_crc(0, data, 0, length)) << length << " split at " << split;
        // Starting from any earlier result, as zlib's crc32 does.
        uint32_t seed = (uint32_t)random();
        ASSERT_EQ(crc32_calc_buffer(seed, data.data(), length), zlib_crc(seed, data, 0, length));
    }
}

} // namespace
