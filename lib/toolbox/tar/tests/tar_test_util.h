#pragma once
// Helpers of the tar tests: a source tree on the host, archives of it made by
// GNU tar, Python's tarfile and gzip, and tree comparison.
#include <filesystem>
#include <string>

namespace tar_test {

// Runs a shell command; false when it fails.
bool shell(const std::string& command);

// The folder of this test program's source trees and scratch archives,
// removed at exit. Holds "tree": folders (empty ones too), empty and small
// files, sizes around the record and copy-buffer sizes, a random 100 KiB
// file, a path that needs the ustar prefix field and, under "tree/long", a
// name longer than any header field.
const std::filesystem::path& source_folder();

// Writes an archive with Python's tarfile (craft_tar.py): arguments as the
// script takes them after the output path.
bool craft(const std::filesystem::path& out, const std::string& arguments);

// Describes every difference of names, kinds, sizes and contents between two
// host folders ("" when they are the same tree). Expected names that start
// with skip are left out.
std::string compare_trees(const std::filesystem::path& expected, const std::filesystem::path& actual,
                          const std::string& skip = "");

} // namespace tar_test
