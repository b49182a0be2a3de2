#pragma once
// The reference heatshrink vectors (testdata/heatshrink), for the
// tests of the decoder and of the readers built on it.
#include <cstdint>
#include <string>
#include <vector>

namespace heatshrink_test {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string& path);

struct Vector {
    std::string stream_file;
    std::string original_file;
    uint8_t window_sz2;
    uint8_t lookahead_sz2;
    size_t header_size; // bytes before the raw stream (7 for the HSDS form)
};

// The folder's vectors as its MANIFEST.txt lists them.
std::vector<Vector> load_vectors(const std::string& folder);
// The originals the vectors were made from.
std::vector<std::string> load_originals(const std::string& folder);

} // namespace heatshrink_test
