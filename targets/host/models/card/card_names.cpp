/*
 * Answers letter-case-blind name lookups in host folders by keeping each searched folder's names
 * in a lower-case-to-stored map, trusted while the folder's device, inode, modification and change
 * times match. find answers from a trusted list, confirming matches on the host; otherwise it
 * tries the exact spelling first and relists the folder only when that fails. added updates a kept
 * list after the volume creates an entry itself, so its own changes need no relisting. The table
 * of lists is bounded, and the one searched longest ago makes room.
 */
#include "models/card/card_names.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>

namespace host {
namespace {

// Only ASCII A-Z fold; every other byte, including those of multi-byte characters, compares as it
// is.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

// lstat, so a link is no entry even when it points to a file.
bool card_entry(const std::string& path, struct stat* st) {
    if(lstat(path.c_str(), st) != 0) return false;
    return S_ISREG(st->st_mode) || S_ISDIR(st->st_mode);
}

// The result lives in folded_ and is overwritten by the next call, so callers use or copy it
// first.
const std::string& CardFolderNames::fold(std::string_view name) {
    folded_.resize(name.size());
    for(size_t i = 0; i < name.size(); i++) folded_[i] = ascii_lower(name[i]);
    return folded_;
}

CardFolderNames::Folder* CardFolderNames::kept(std::string_view folder) {
    const auto found = folders_.find(folder);
    return found != folders_.end() && found->second.valid ? &found->second : nullptr;
}

CardFolderNames::Folder& CardFolderNames::place(std::string_view folder) {
    const auto found = folders_.find(folder);
    if(found != folders_.end()) return found->second;
    // A full table drops the folder with the smallest used stamp, the one searched longest ago.
    if(folders_.size() >= capacity_) {
        const auto oldest = std::min_element(folders_.begin(), folders_.end(), [](const auto& a, const auto& b) {
            return a.second.used < b.second.used;
        });
        folders_.erase(oldest);
    }
    return folders_.emplace(std::string(folder), Folder{}).first->second;
}

bool CardFolderNames::unchanged(const Folder& kept, const struct stat& st) {
    return st.st_dev == kept.device && st.st_ino == kept.inode && same_time(st.st_mtim, kept.modified) &&
           same_time(st.st_ctim, kept.changed);
}

void CardFolderNames::stamp(Folder& kept, const struct stat& st) {
    kept.valid = true;
    kept.device = st.st_dev;
    kept.inode = st.st_ino;
    kept.modified = st.st_mtim;
    kept.changed = st.st_ctim;
}

void CardFolderNames::list(Folder& kept, const std::string& folder, const struct stat& st) {
    // Status first: a change while listing shows at the next search.
    kept.valid = false;
    kept.names.clear();
    DIR* dir = opendir(folder.c_str());
    if(!dir) return;
    while(struct dirent* entry = readdir(dir)) {
        if(strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        kept.names.emplace(fold(entry->d_name), entry->d_name);
    }
    closedir(dir);
    // Stamped with the status the caller took before listing, so a change made while listing
    // leaves newer times on the host and fails unchanged next time.
    stamp(kept, st);
}

bool CardFolderNames::find(std::string* path, std::string_view name, struct stat* st,
                           const struct stat* folder_st) {
    const size_t folder_length = path->size();
    auto named = [&](std::string_view spelling) {
        path->resize(folder_length);
        path->push_back('/');
        path->append(spelling);
    };
    auto entry_named = [&](std::string_view spelling) {
        named(spelling);
        return card_entry(*path, st);
    };
    // A folder listed since its last change answers from its list: only a
    // name that is there is looked at on the host, its own spelling first.
    Folder* names = kept(*path);
    const bool listed = names && folder_st && unchanged(*names, *folder_st);
    if(!listed) {
        // Without a trusted list the exact spelling costs one lstat and, when it is there, no
        // listing at all.
        if(entry_named(name)) return true;
        path->resize(folder_length);
        struct stat own_st;
        if(!folder_st) {
            if(lstat(path->c_str(), &own_st) != 0) {
                named(name);
                return false;
            }
            folder_st = &own_st;
        }
        if(!names || !unchanged(*names, *folder_st)) {
            if(!names) names = &place(*path);
            list(*names, *path, *folder_st);
            if(!names->valid) {
                named(name);
                return false;
            }
        }
    }
    names->used = ++searches_;
    const auto [first, last] = names->names.equal_range(fold(name));
    for(auto it = first; it != last; ++it) {
        if(it->second == name) {
            // Without a trusted list the exact spelling was already tried above, so it is looked
            // at again only when listed.
            if(listed && entry_named(name)) return true;
            break;
        }
    }
    // Other spellings follow in listing order; the first that is still a file or folder on the
    // host wins.
    for(auto it = first; it != last; ++it) {
        if(it->second != name && entry_named(it->second)) return true;
    }
    named(name);
    return false;
}

void CardFolderNames::added(const std::string& host_path, bool folder) {
    const size_t slash = host_path.rfind('/');
    // parent_ takes everything before the last slash.
    parent_.assign(host_path, 0, slash);
    struct stat st;
    if(Folder* names = kept(parent_)) {
        if(lstat(parent_.c_str(), &st) == 0) {
            // The volume's own entry changed the parent's times; restamping with them keeps the
            // list trusted, now with the new name.
            stamp(*names, st);
            const std::string_view name = std::string_view(host_path).substr(slash + 1);
            names->names.emplace(fold(name), name);
        } else {
            names->valid = false;
        }
    }
    if(folder && lstat(host_path.c_str(), &st) == 0) {
        // A new folder is kept as listed and empty, so the first search in it needs no listing.
        Folder& names = place(host_path);
        names.names.clear();
        stamp(names, st);
        names.used = ++searches_;
    }
}

} // namespace host
