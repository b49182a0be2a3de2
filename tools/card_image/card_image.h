#pragma once
// The device's SD card as a disk image file, handled with the firmware's own
// filesystem layer: an MBR with partition 1 of 524288 sectors (/bkp) and
// partition 2 up to the card's last sector (/ext), both exFAT. Paths on the
// card are the device's: /bkp/... and /ext/....
//
// The layer keeps its drives and volumes in one place per process, so one
// card is open at a time, and only outside a board run: opening a card
// takes the layer's drives over (the firmware links its own again at its
// next start).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace card_image {

// The smallest card with room for both partitions, in bytes.
uint64_t min_card_bytes();

// Makes (or replaces) `image` as a card of `bytes` bytes (whole sectors),
// partitioned and formatted as the device does it. False with *error set.
bool make(const std::string& image, uint64_t bytes, std::string* error);

struct Entry {
    std::string path; // the device path, "/ext/update/manifest.json"
    bool is_dir = false;
    uint64_t size = 0;
};

class Card {
public:
    Card() = default;
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    // Opens a card image made by make() (or another writer) and mounts both
    // partitions.
    bool open(const std::string& image);
    // What the last failed call met.
    const std::string& error() const { return error_; }

    // The entries of a folder in name order; with recursive, the folders'
    // contents follow each folder.
    bool list(const std::string& path, bool recursive, std::vector<Entry>* entries);
    bool exists(const std::string& path);
    // A host file or folder (with everything in it) onto the card.
    bool put(const std::filesystem::path& host, const std::string& path);
    // A card file or folder (with everything in it) onto the host.
    bool get(const std::string& path, const std::filesystem::path& host);
    bool read(const std::string& path, std::string* content);
    // Writes a whole file, making the folders above it.
    bool write(const std::string& path, const std::string& content);
    // A folder and those above it; an existing one is fine.
    bool make_folders(const std::string& path);
    // A file or an empty folder; with recursive, any folder.
    bool remove(const std::string& path, bool recursive);

private:
    bool fail(const std::string& what, int result);
    bool close();
    // A recursive walk goes into a folder: false (with the error set) when
    // the walk is inside it already, a folder that contains itself on a
    // damaged volume.
    bool enter_folder(const std::string& path);

    bool open_ = false;
    std::string error_;
    // The folders the walk is inside, by volume and first cluster.
    std::vector<uint64_t> walk_;
};

} // namespace card_image
