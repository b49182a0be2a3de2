#pragma once
// Letter-case-blind name searches of the desktop card in its host folders.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>

namespace host {

// Entries the volume shows: files and folders; links and devices are not
// part of the card. False for any other, with *st filled all the same.
bool card_entry(const std::string& path, struct stat* st);

// Hashes paths kept as strings for lookups by any text.
struct CardPathHash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
};

// The names in the host folders searched before, each list kept while its
// folder's status shows no change since: a file made in a folder that is
// listed costs no host call to learn that no other spelling of its name is
// there. What the volume itself makes there is added. (The card folder is
// not changed from outside in the middle of a request; the host's
// timestamps tell every change that comes after a look at them.)
class CardFolderNames {
public:
    // Lists kept at most by default; the one searched longest ago makes room.
    static constexpr size_t kFolders = 4096;

    explicit CardFolderNames(size_t folders = kFolders) : capacity_(folders) {}

    // path holds a host folder. When the folder has an entry whose name
    // equals name without regard to letter case: true, path extended by "/"
    // and the entry's name as stored, its status in *st. Otherwise false and
    // path extended by "/" and name. folder_st: the folder's status when the
    // caller just took it, or null.
    bool find(std::string* path, std::string_view name, struct stat* st, const struct stat* folder_st);
    // The volume made the entry at host_path; a new folder is known empty.
    void added(const std::string& host_path, bool folder);

private:
    struct Folder {
        bool valid = false;
        dev_t device = 0;
        ino_t inode = 0;
        struct timespec modified = {};
        struct timespec changed = {};
        uint64_t used = 0; // when last searched, for the choice of the one to drop
        // (ASCII) lower case -> as stored, in listing order among equals
        std::multimap<std::string, std::string, std::less<>> names;
    };

    Folder* kept(std::string_view folder);
    Folder& place(std::string_view folder);
    static bool unchanged(const Folder& kept, const struct stat& st);
    static void stamp(Folder& kept, const struct stat& st);
    void list(Folder& kept, const std::string& folder, const struct stat& st);
    const std::string& fold(std::string_view name);

    size_t capacity_;
    std::unordered_map<std::string, Folder, CardPathHash, std::equal_to<>> folders_;
    uint64_t searches_ = 0;
    std::string parent_; // the folder of an added entry
    std::string folded_; // a name in lower case
};

} // namespace host
