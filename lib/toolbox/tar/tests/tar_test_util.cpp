/*
 * Builds one shared source tree on the host for the tar tests, runs shell commands and the
 * archive-crafting script, and compares two host folders entry by entry. source_folder creates the
 * temporary folder on its first call through SourceFolder::get. The gtest global environment,
 * registered when the program loads, removes that folder in TearDown after all tests have run.
 * compare_trees describes both folders as maps from relative name to kind, size and content hash,
 * then reports names that are missing, that differ or that are extra.
 */
#include "tar_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace tar_test {

// A nonzero exit status records a nonfatal gtest failure that carries the command text, so a
// caller both sees the failure and can branch on the returned value.
bool shell(const std::string& command) {
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    return status == 0;
}

namespace {

void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // Parent folders are created first because the tree has files several levels deep. The
    // temporary stream flushes and closes at the end of the statement.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // The filler is deterministic and mixes the seed, 13 times the index, and the index shifted
    // right by 9, so later 512-byte blocks differ from earlier ones. For seed 1, byte 513 is 1 +
    // 6669 + 1 = 6671, which is kept as 15 in the char.
    for(size_t i = 0; i < size; i++) bytes[i] = static_cast<char>(seed + i * 13 + (i >> 9));
    return bytes;
}

class SourceFolder : public ::testing::Environment {
public:
    static const fs::path& get() {
        // The tree is built on the first call only; every later call returns the same folder.
        if(folder_.empty()) make();
        return folder_;
    }
    void TearDown() override {
        if(!folder_.empty()) fs::remove_all(folder_);
    }

private:
    static void make() {
        std::string templ = (fs::temp_directory_path() / "tar_test_XXXXXX").string();
        // mkdtemp replaces the X characters with a unique suffix and creates the folder, which is
        // why it is given the template's writable buffer.
        folder_ = mkdtemp(templ.data());
        const fs::path tree = folder_ / "tree";
        fs::create_directories(tree / "empty_dir");
        fs::create_directories(tree / "nested" / "deeper" / "deepest");
        write_bytes(tree / "empty.txt", "");
        write_bytes(tree / "hello.txt", "hello\n");
        write_bytes(tree / "nested" / "block512.bin", pattern(512, 1));
        write_bytes(tree / "nested" / "deeper" / "piece16k.bin", pattern(16384, 2));
        write_bytes(tree / "piece16k1.bin", pattern(16385, 3));
        // Around the plain reader's window.
        write_bytes(tree / "nested" / "window8191.bin", pattern(8191, 5));
        write_bytes(tree / "window8193.bin", pattern(8193, 6));
        // The fixed seed makes the random file identical on every run.
        std::mt19937 random(42);
        std::string noise(100000, '\0');
        for(char& c : noise) c = static_cast<char>(random());
        write_bytes(tree / "random100k.bin", noise);
        // The relative path is 90 + 1 + 44 = 135 characters, too long for the 100-byte ustar name
        // field. Each of its parts still fits, so the path has to be split into the prefix field.
        write_bytes(tree / std::string(90, 'd') / (std::string(40, 'f') + ".txt"), "split\n");
        // The 154-character file name alone exceeds the 100-byte name field and has no slash at
        // which it could be split.
        write_bytes(tree / "long" / (std::string(150, 'l') + ".txt"), pattern(700, 4));
    }
    static fs::path folder_;
};
fs::path SourceFolder::folder_;
// Registering at static initialization hands the object to gtest, which calls TearDown after all
// tests. The variable exists only to force that call.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SourceFolder);

// name -> "dir" or "file <size> <content hash>"
std::map<std::string, std::string> describe(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for(const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if(entry.is_directory()) {
            entries[name] = "dir";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        // Files are compared by size and by std::hash of the whole content, so each file is read
        // fully into memory.
        entries[name] = "file " + std::to_string(entry.file_size()) + " " +
                        std::to_string(std::hash<std::string>{}(content.str()));
    }
    return entries;
}

} // namespace

const fs::path& source_folder() {
    return SourceFolder::get();
}

bool craft(const fs::path& out, const std::string& arguments) {
    return shell(std::string("python3 '") + CRAFT_TAR_SCRIPT + "' '" + out.string() + "' " + arguments);
}

std::string compare_trees(const fs::path& expected, const fs::path& actual, const std::string& skip) {
    // When the output folder is missing, a single message replaces a list of every expected entry
    // as missing.
    if(!fs::is_directory(actual)) return actual.string() + " is missing";
    auto want = describe(expected);
    // Skipped names are dropped from the expected side only, so they are still reported as extra
    // if they appear in actual.
    if(!skip.empty()) std::erase_if(want, [&](const auto& entry) { return entry.first.starts_with(skip); });
    const auto got = describe(actual);
    std::string report;
    for(const auto& [name, what] : want) {
        const auto found = got.find(name);
        if(found == got.end()) {
            report += "missing " + name + "; ";
        } else if(found->second != what) {
            report += name + ": " + found->second + " instead of " + what + "; ";
        }
    }
    for(const auto& [name, what] : got) {
        // This second pass finds names that are present only in actual.
        if(!want.count(name)) report += "extra " + name + "; ";
    }
    return report;
}

} // namespace tar_test
