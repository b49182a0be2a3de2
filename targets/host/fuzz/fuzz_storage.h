#pragma once
// The storage client API over files in memory, for fuzz targets: the code
// under test reads and writes through the same calls as on the device, with
// no service thread. Folders exist once made; a file's parent need not.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

typedef struct Storage Storage;

namespace fuzz {

struct MemoryCard {
    std::map<std::string, std::vector<uint8_t>> files;
    std::set<std::string> folders;
};

// The one card (emptied by reset); storage() is the handle to pass.
MemoryCard& card();
void card_reset();
Storage* storage();

} // namespace fuzz
