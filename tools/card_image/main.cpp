// card_image: the device's SD card as a disk image file. Makes a card image
// partitioned and formatted as the device does it (partition 1 of 524288
// sectors for /bkp, the rest for /ext, both exFAT) with the firmware's own
// filesystem layer, and lists, copies in, copies out and removes files in
// it. Paths inside the card are the device's: /bkp/... and /ext/....
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "card_image.h"

namespace {

// Reads a decimal count with an optional K, M or G suffix in either case, which shifts it by 10,
// 20 or 30 bits. Any other trailing text is ignored, and text without digits gives 0.
uint64_t parse_size(const std::string& text) {
    char* end = nullptr;
    uint64_t v = strtoull(text.c_str(), &end, 10);
    switch(*end) {
    case 'G':
    case 'g':
        v <<= 30;
        break;
    case 'M':
    case 'm':
        v <<= 20;
        break;
    case 'K':
    case 'k':
        v <<= 10;
        break;
    default:
        break;
    }
    // Rounds down to whole 512-byte sectors: "700M" stays 734003200, while "1000" becomes 512.
    return v / 512 * 512;
}

int fail(const std::string& error) {
    fprintf(stderr, "card_image: %s\n", error.c_str());
    return 1;
}

int usage() {
    fprintf(stderr,
            "usage: card_image make IMAGE SIZE        a new card of SIZE bytes (K, M, G suffixes)\n"
            "       card_image ls [-r] IMAGE [PATH]   list a folder of the card (default /ext)\n"
            "       card_image put IMAGE HOST PATH    copy a host file or folder onto the card\n"
            "       card_image get IMAGE PATH HOST    copy a card file or folder to the host\n"
            "       card_image rm [-r] IMAGE PATH     remove a file or an empty (with -r: any) folder\n"
            "PATH is a device path below /bkp or /ext.\n");
    return 2;
}

// Accepts a root only as the whole path or followed by '/', so "/ext/a" passes but "/extra" does
// not.
bool on_card(const std::string& path) {
    for(const char* root : {"/bkp", "/ext"}) {
        const std::string r = root;
        if(path.compare(0, r.size(), r) == 0 && (path.size() == r.size() || path[r.size()] == '/')) return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool recursive = false;
    // `-r` counts only right after the command. It is removed so the positions below are the same
    // with or without it: "ls -r IMG /ext" becomes {ls, IMG, /ext}.
    if(args.size() >= 2 && args[1] == "-r") {
        recursive = true;
        args.erase(args.begin() + 1);
    }
    if(args.size() < 2) return usage();
    const std::string& command = args[0];
    const std::string& image = args[1];
    if(command == "make") {
        if(args.size() != 3) return usage();
        std::string error;
        return card_image::make(image, parse_size(args[2]), &error) ? 0 : fail(error);
    }
    // `put` names the card path after the host path, as its fourth word; `ls` falls back to /ext;
    // `get`, `rm` and any other command take the third word.
    const std::string path = command == "ls" ? (args.size() > 2 ? args[2] : "/ext")
                             : command == "put" ? (args.size() > 3 ? args[3] : "")
                                                : (args.size() > 2 ? args[2] : "");
    // `ls` compares the count with itself, so for it only the limit of four words applies; `rm`
    // needs exactly three and the others four.
    const size_t expected = command == "ls" ? args.size() : command == "rm" ? 3 : 4;
    if(!on_card(path) || args.size() != expected || args.size() > 4) return usage();
    card_image::Card card;
    if(!card.open(image)) return fail(card.error());
    bool done = false;
    if(command == "ls") {
        std::vector<card_image::Entry> entries;
        done = card.list(path, recursive, &entries);
        for(const card_image::Entry& entry : entries) {
            if(entry.is_dir) {
                // Folders get a blank size column and a trailing '/'; files get their byte size
                // right-aligned in 12 columns.
                printf("%12s  %s/\n", "", entry.path.c_str());
            } else {
                printf("%12llu  %s\n", (unsigned long long)entry.size, entry.path.c_str());
            }
        }
    } else if(command == "put") {
        done = card.put(args[2], path);
    } else if(command == "get") {
        done = card.get(path, args[3]);
    } else if(command == "rm") {
        // Besides the two roots, any path of five characters or fewer, such as "/ext/", is
        // refused, so a partition's top folder is never removed.
        if(path == "/ext" || path == "/bkp" || path.size() <= 5) return usage();
        done = card.remove(path, recursive);
    } else {
        return usage();
    }
    // Exit status 0 on success, 1 with the card's error, 2 from `usage`.
    return done ? 0 : fail(card.error());
}
