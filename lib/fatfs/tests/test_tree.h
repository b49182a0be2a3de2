#pragma once
// Helpers over the filesystem layer for the tests: whole files in and out,
// trees listed as maps of path to content.
#include <cstdint>
#include <map>
#include <string>

#include "fatfs/ff.h"

namespace fatfs_test {

// Path -> content; directories end with '/' and have empty content.
using Tree = std::map<std::string, std::string>;

FRESULT write_file(const std::string& path, const std::string& content, UINT chunk = 4096);
FRESULT read_file(const std::string& path, std::string* content);
// The tree below root (a volume path such as "0:"), names as the layer gives them.
FRESULT list_tree(const std::string& root, Tree* tree);
// The tree of a host folder.
Tree host_tree(const std::string& folder);
// Paths that differ between two trees, for failure messages; empty when equal.
std::string tree_diff(const Tree& got, const Tree& want);
// Deterministic content of a given size.
std::string pattern(size_t size, uint32_t seed);

} // namespace fatfs_test
