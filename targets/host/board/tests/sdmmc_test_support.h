#pragma once
// A card in the slot for the card driver's tests: a sparse image in a
// temporary folder, and a board run with the card brought up.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "models/sdmmc/sdmmc_host_model.h"
#include "testing/board_fixture.h"
#include "vora/core/log.h"
#include "vora_hal/sdmmc.h"

namespace sdmmc_test {

struct CardSlot {
    std::filesystem::path folder;
    std::filesystem::path image;

    explicit CardSlot(host::SdmmcCardOptions options = {}) {
        folder = std::filesystem::temp_directory_path() /
                 ("sdmmc_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        image = folder / "card.img";
        options.image_path = image;
        inserted = host::sdmmc_card_insert(options);
    }
    ~CardSlot() {
        host::sdmmc_card_remove();
        std::filesystem::remove_all(folder);
    }
    // Bytes of the image file as the host sees them.
    std::vector<uint8_t> image_bytes(uint64_t offset, size_t size) const {
        std::vector<uint8_t> bytes(size);
        FILE* file = fopen(image.c_str(), "rb");
        if(!file) return {};
        fseek(file, (long)offset, SEEK_SET);
        const size_t got = fread(bytes.data(), 1, size, file);
        fclose(file);
        bytes.resize(got);
        return bytes;
    }
    void write_image(uint64_t offset, const std::vector<uint8_t>& bytes) const {
        FILE* file = fopen(image.c_str(), "r+b");
        if(!file) return;
        fseek(file, (long)offset, SEEK_SET);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }

    bool inserted = false;
    static inline int counter = 0;
};

inline std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761U + 1;
    for(auto& b : bytes) {
        x = x * 1103515245U + 12345U;
        b = (uint8_t)(x >> 16);
    }
    return bytes;
}

// Runs `body` on a fresh board at the debug log level; `bring_up` first
// brings the card up and fails the test when that does not work.
inline host::testing::RunResult run(const std::function<void()>& body, bool bring_up = true) {
    return host::testing::run_on_board([&] {
        vora_log_set_level(VoraLogLevelDebug);
        if(bring_up && !vora_hal_sdmmc_init_card()) {
            ADD_FAILURE() << "the card did not come up";
            return;
        }
        body();
    });
}

inline size_t count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for(size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
    return n;
}

} // namespace sdmmc_test
