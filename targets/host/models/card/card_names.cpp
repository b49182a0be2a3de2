#include "models/card/card_names.h"

#include <cctype>
#include <cstring>
#include <dirent.h>

namespace host {
namespace {

std::string lower_case(const char* name) {
    std::string lower = name;
    for(char& c : lower) c = (char)tolower((unsigned char)c);
    return lower;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

bool card_entry(const std::string& path, struct stat* st) {
    if(lstat(path.c_str(), st) != 0) return false;
    return S_ISREG(st->st_mode) || S_ISDIR(st->st_mode);
}

CardFolderNames::Folder* CardFolderNames::kept(const std::string& folder) {
    for(Folder& kept : folders_) {
        if(kept.valid && kept.path == folder) return &kept;
    }
    return nullptr;
}

CardFolderNames::Folder& CardFolderNames::free_place() {
    Folder* oldest = &folders_[0];
    for(Folder& kept : folders_) {
        if(!kept.valid) return kept;
        if(kept.used < oldest->used) oldest = &kept;
    }
    return *oldest;
}

bool CardFolderNames::unchanged(const Folder& kept, const struct stat& st) {
    return st.st_dev == kept.device && st.st_ino == kept.inode && same_time(st.st_mtim, kept.modified) &&
           same_time(st.st_ctim, kept.changed);
}

void CardFolderNames::stamp(Folder& kept, const std::string& folder, const struct stat& st) {
    kept.valid = true;
    kept.path = folder;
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
        kept.names.emplace(lower_case(entry->d_name), entry->d_name);
    }
    closedir(dir);
    stamp(kept, folder, st);
}

std::string CardFolderNames::find(const std::string& folder, const std::string& name, struct stat* st,
                                  const struct stat* folder_st) {
    // A folder listed since its last change answers from its list: only a
    // name that is there is looked at on the host, its own spelling first.
    Folder* names = kept(folder);
    const bool listed = names && folder_st && unchanged(*names, *folder_st);
    if(!listed) {
        if(card_entry(folder + "/" + name, st)) return name;
        struct stat own_st;
        if(!folder_st) {
            if(lstat(folder.c_str(), &own_st) != 0) return {};
            folder_st = &own_st;
        }
        if(!names || !unchanged(*names, *folder_st)) {
            if(!names) names = &free_place();
            list(*names, folder, *folder_st);
            if(!names->valid) return {};
        }
    }
    names->used = ++searches_;
    const auto [first, last] = names->names.equal_range(lower_case(name.c_str()));
    for(auto it = first; it != last; ++it) {
        if(it->second == name) {
            if(listed && card_entry(folder + "/" + name, st)) return name;
            break;
        }
    }
    for(auto it = first; it != last; ++it) {
        if(it->second != name && card_entry(folder + "/" + it->second, st)) return it->second;
    }
    return {};
}

void CardFolderNames::added(const std::string& host_path, bool folder) {
    const size_t slash = host_path.rfind('/');
    const std::string parent = host_path.substr(0, slash);
    struct stat st;
    if(Folder* names = kept(parent)) {
        if(lstat(parent.c_str(), &st) == 0) {
            stamp(*names, parent, st);
            names->names.emplace(lower_case(host_path.c_str() + slash + 1), host_path.substr(slash + 1));
        } else {
            names->valid = false;
        }
    }
    if(folder && lstat(host_path.c_str(), &st) == 0) {
        Folder* names = kept(host_path);
        if(!names) names = &free_place();
        names->names.clear();
        stamp(*names, host_path, st);
        names->used = ++searches_;
    }
}

} // namespace host
