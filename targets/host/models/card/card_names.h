#pragma once
// Letter-case-blind name searches of the desktop card in its host folders.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <sys/stat.h>

namespace host {

// Entries the volume shows: files and folders; links and devices are not
// part of the card. False for any other, with *st filled all the same.
bool card_entry(const std::string& path, struct stat* st);

// The names in the host folders searched last without regard to letter case,
// each kept while its folder's status shows no change since: files made one
// after another in a few folders then cost no listing of a folder each. What
// the volume itself makes there is added. (The card folder is not changed
// from outside in the middle of a request; the host's timestamps tell every
// change that comes after a look at them.)
class CardFolderNames {
public:
    // The existing entry of folder whose name equals name without regard to
    // letter case, and its status in *st; empty when there is none.
    // folder_st: the folder's status when the caller just took it, or null.
    std::string find(const std::string& folder, const std::string& name, struct stat* st,
                     const struct stat* folder_st);
    // The volume made the entry at host_path; a new folder is known empty.
    void added(const std::string& host_path, bool folder);

private:
    struct Folder {
        bool valid = false;
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        struct timespec modified = {};
        struct timespec changed = {};
        uint64_t used = 0; // when last searched, for the choice of the one to drop
        std::multimap<std::string, std::string> names; // lower case -> as stored, in listing order
    };

    Folder* kept(const std::string& folder);
    Folder& free_place();
    static bool unchanged(const Folder& kept, const struct stat& st);
    static void stamp(Folder& kept, const std::string& folder, const struct stat& st);
    static void list(Folder& kept, const std::string& folder, const struct stat& st);

    std::array<Folder, 4> folders_;
    uint64_t searches_ = 0;
};

} // namespace host
