/*
 * Loads the decoder's test data: whole files as byte vectors and MANIFEST.txt rows as vectors or
 * originals. Both loaders share read_manifest, which splits each row into tab-separated columns; a
 * row whose decodes_to column is "-" names an original, any other row names a compressed stream
 * with its window and lookahead.
 */
#include "heatshrink_vectors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace heatshrink_test {

Bytes read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // An open failure is recorded as a test failure yet still answers an empty vector, which the
    // callers' size checks then catch.
    EXPECT_TRUE(file.good()) << "cannot open " << path;
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

namespace {

// Calls row(file, decodes_to, window, lookahead) for every line of the manifest.
template <typename Row>
void read_manifest(const std::string& folder, Row row) {
    std::ifstream manifest(folder + "/MANIFEST.txt");
    EXPECT_TRUE(manifest.good()) << "missing " << folder << "/MANIFEST.txt";
    std::string line;
    while(std::getline(manifest, line)) {
        // Blank lines and lines starting with # are skipped.
        if(line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        // Columns in order: file, size, sha, decodes_to, window, lookahead; size and sha are read
        // only to step past them, and a missing column stays empty.
        std::string file, size, sha, decodes_to, window, lookahead;
        std::getline(fields, file, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, sha, '\t');
        std::getline(fields, decodes_to, '\t');
        std::getline(fields, window, '\t');
        std::getline(fields, lookahead, '\t');
        row(file, decodes_to, window, lookahead);
    }
}

} // namespace

std::vector<Vector> load_vectors(const std::string& folder) {
    std::vector<Vector> vectors;
    read_manifest(folder, [&](const std::string& file, const std::string& decodes_to, const std::string& window,
                              const std::string& lookahead) {
        if(decodes_to == "-") return;
        // Files ending in .hsds carry the 7-byte header before the raw stream.
        const bool with_header = file.ends_with(".hsds");
        // std::stoi throws on a non-numeric window or lookahead column, and the cast keeps only
        // the low 8 bits.
        vectors.push_back({file, decodes_to, static_cast<uint8_t>(std::stoi(window)),
                           static_cast<uint8_t>(std::stoi(lookahead)), with_header ? size_t{7} : 0});
    });
    return vectors;
}

std::vector<std::string> load_originals(const std::string& folder) {
    std::vector<std::string> originals;
    read_manifest(folder, [&](const std::string& file, const std::string& decodes_to, const std::string&,
                              const std::string&) {
        if(decodes_to == "-") originals.push_back(file);
    });
    return originals;
}

} // namespace heatshrink_test
