// Fuzz target: DfuSe files of any content through the header checks, the
// layout check and the element walk (CRC not required). Whatever the layout
// check accepts, the walk must complete, handing every page task a page the
// tasks can name and a block of at most one page.
#include <cstdint>
#include <cstdlib>

#include "system/updater/update_executor/worker/dfu_file.h"
#include "fuzz_storage.h"
#include "services/storage/storage.h"
#include "vora_hal/flash.h"

namespace {

constexpr size_t kFlashBase = 0x08000000;
constexpr size_t kFlashEnd = kFlashBase + 4 * 1024 * 1024;

bool accept_flash(size_t address) {
    return address >= kFlashBase && address < kFlashEnd;
}

bool page_task(uint8_t, const uint8_t*, uint16_t length) {
    if(length == 0 || length > 8192) std::abort();
    return true;
}

} // namespace

// The flash geometry the walker asks for: 8 KiB pages from the base.
int16_t vora_hal_flash_get_page_number(size_t address) {
    return accept_flash(address) ? (int16_t)((address - kFlashBase) / 8192) : -1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::card_reset();
    fuzz::card().files["/ext/fw.dfu"].assign(data, data + size);
    File* file = storage_file_alloc(fuzz::storage());
    if(storage_file_open(file, "/ext/fw.dfu", FSAM_READ, FSOM_OPEN_EXISTING)) {
        (void)dfu_file_validate_crc(file, nullptr, nullptr);
        const DfuValidationParams params = {0x0483, 0xDF11, 0xFFFF};
        const uint8_t targets = dfu_file_validate_headers(file, &params);
        const DfuUpdateTask task = {page_task, nullptr, accept_flash, nullptr};
        if(targets > 0 && dfu_file_check_layout(&task, file, targets)) {
            if(!dfu_file_process_targets(&task, file, targets)) std::abort();
        }
    }
    storage_file_free(file);
    return 0;
}
