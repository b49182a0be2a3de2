// Fuzz target: names and paths of tar entries. Arbitrary archives are
// unpacked onto a card in memory; whatever the entries are called (absolute,
// "..", "\", ".", long names from gnu and pax headers, v7 folders), nothing
// may be written or made outside the destination: every path on the card
// starts with it and has no ".." component (the card takes "\\" as a
// separator too).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_storage.h"
#include "toolbox/tar/tar_archive.h"

namespace {

const std::string kDestination = "/ext/out";

bool inside(const std::string& path) {
    if(path.compare(0, kDestination.size() + 1, kDestination + "/") != 0) return false;
    size_t start = kDestination.size() + 1;
    while(true) {
        const size_t end = path.find_first_of("/\\", start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if(part == "..") return false;
        if(end == std::string::npos) return true;
        start = end + 1;
    }
}

bool keep_half(const char* name, bool, void*) {
    return name[0] % 2 == 0;
}

} // namespace

// Retries of a failed open wait on the kernel; here they need not.
void vora_delay_ms(uint32_t) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 1) return 0;
    fuzz::card_reset();
    fuzz::card().files["/ext/a.tar"].assign(data + 1, data + size);
    TarArchive* archive = tar_archive_alloc(fuzz::storage());
    if(tar_archive_open(archive, "/ext/a.tar", TarOpenModeRead)) {
        if(data[0] & 1) tar_archive_set_file_callback(archive, keep_half, nullptr);
        (void)tar_archive_unpack_to(archive, kDestination.c_str(), nullptr);
    }
    tar_archive_free(archive);
    for(const auto& [path, content] : fuzz::card().files) {
        if(path != "/ext/a.tar" && !inside(path)) std::abort();
    }
    for(const std::string& path : fuzz::card().folders) {
        if(!inside(path)) std::abort();
    }
    return 0;
}
