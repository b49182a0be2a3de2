/*
 * Moves whole files and directory trees between the tests and the filesystem layer as strings and
 * path-to-content maps. list_tree walks a volume recursively, reading each file through read_file,
 * and host_tree builds the same key shape from a host folder, so tree_diff can compare a volume
 * with the files it was made from.
 */
#include "test_tree.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fatfs_test {

FRESULT write_file(const std::string& path, const std::string& content, UINT chunk) {
    FIL f;
    FRESULT res = f_open(&f, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
    if(res != FR_OK) return res;
    // Written in pieces of at most chunk bytes; empty content leaves an empty file.
    for(size_t at = 0; at < content.size();) {
        const UINT n = (UINT)std::min<size_t>(chunk, content.size() - at);
        UINT done = 0;
        res = f_write(&f, content.data() + at, n, &done);
        if(res != FR_OK) break;
        // A short write, as on a full volume, becomes FR_DENIED.
        if(done != n) {
            res = FR_DENIED;
            break;
        }
        at += n;
    }
    const FRESULT closed = f_close(&f);
    // The file is closed even after a write error, and the first error wins.
    return res != FR_OK ? res : closed;
}

FRESULT read_file(const std::string& path, std::string* content) {
    FIL f;
    FRESULT res = f_open(&f, path.c_str(), FA_READ);
    if(res != FR_OK) return res;
    content->assign((size_t)f_size(&f), '\0');
    UINT done = 0;
    res = f_read(&f, content->data(), (UINT)content->size(), &done);
    // A single read sized by f_size; getting fewer bytes than that counts as an internal error.
    if(res == FR_OK && done != content->size()) res = FR_INT_ERR;
    f_close(&f);
    return res;
}

namespace {

FRESULT list_into(const std::string& root, const std::string& rel, Tree* tree) {
    DIR dir;
    FRESULT res = f_opendir(&dir, (root + "/" + rel).c_str());
    if(res != FR_OK) {
        fprintf(stderr, "list_tree: folder %s: %d\n", rel.c_str(), res);
        return res;
    }
    for(;;) {
        FILINFO info;
        res = f_readdir(&dir, &info);
        if(res != FR_OK || info.fname[0] == '\0') break;
        const std::string name = rel.empty() ? info.fname : rel + "/" + info.fname;
        if(info.fattrib & AM_DIR) {
            (*tree)[name + "/"] = "";
            res = list_into(root, name, tree);
        } else {
            std::string content;
            res = read_file(root + "/" + name, &content);
            // The bytes read must match the size the directory entry records.
            if(res == FR_OK && content.size() != info.fsize) res = FR_INT_ERR;
            if(res != FR_OK) fprintf(stderr, "list_tree: %s: %d\n", name.c_str(), res);
            (*tree)[name] = content;
        }
        // The first error here or deeper ends the walk and is returned after the folder is closed.
        if(res != FR_OK) break;
    }
    f_closedir(&dir);
    return res;
}

} // namespace

FRESULT list_tree(const std::string& root, Tree* tree) {
    tree->clear();
    return list_into(root, "", tree);
}

Tree host_tree(const std::string& folder) {
    Tree tree;
    for(const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string rel = std::filesystem::relative(entry.path(), folder).string();
        if(entry.is_directory()) {
            tree[rel + "/"] = "";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            tree[rel] = ss.str();
        }
    }
    return tree;
}

std::string tree_diff(const Tree& got, const Tree& want) {
    std::string diff;
    for(const auto& [path, content] : want) {
        const auto it = got.find(path);
        if(it == got.end()) {
            diff += "missing " + path + "\n";
        } else if(it->second != content) {
            diff += "differs " + path + " (" + std::to_string(it->second.size()) + " for " +
                    std::to_string(content.size()) + " bytes)\n";
        }
    }
    for(const auto& [path, content] : got) {
        // One line per path, e.g. "differs a.txt (3 for 5 bytes)" when got holds 3 bytes and want
        // holds 5.
        if(!want.count(path)) diff += "extra " + path + "\n";
    }
    return diff;
}

std::string pattern(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    // Xorshift32 seeded through an odd multiplier plus one, so seed 0 starts from state 1; each
    // byte is the top eight bits of the next state.
    uint32_t x = seed * 2654435761u + 1;
    for(size_t i = 0; i < size; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = (char)(x >> 24);
    }
    return s;
}

} // namespace fatfs_test
