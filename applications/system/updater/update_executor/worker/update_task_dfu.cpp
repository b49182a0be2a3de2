// The firmware stage: a DfuSe image checked, written into internal flash
// page by page, and compared with flash.
#include <cstring>

#include "update_task_dfu.h"
#include "update_task_i.h"
#include "vora/core/log.h"
#include "vora_hal/flash.h"

// Passed to dfu_file_validate_headers, which returns the number of targets in an image that
// carries this identity; zero targets fails the stage.
const DfuValidationParams zel_dfu_params = {
    .vendor = 0x0483,
    .product = 0xDF11,
    .device = 0xFFFF,
};

// Used as the address callback of the page task: an address is accepted only inside [flash base,
// free end), so an address equal to the free end address is already refused.
bool check_address_boundaries(size_t address) {
    size_t base = vora_hal_flash_get_base();
    size_t end = vora_hal_flash_get_free_end_address();
    VORA_LOG_D(
        TAG_TASK,
        "Checking address 0x%08X against boundaries: 0x%08X - 0x%08X",
        (unsigned)address,
        (unsigned)base,
        (unsigned)end);
    return address >= base && address < end;
}

// Pages count from the flash base in whole pages; with a uint8_t page number, no address beyond
// 256 pages from the base can be produced.
static size_t update_task_page_address(uint8_t page) {
    return vora_hal_flash_get_base() + (size_t)page * vora_hal_flash_get_page_size();
}

bool update_task_flash_program_page(uint8_t page, const uint8_t* block, uint16_t length) {
    VORA_LOG_D(
        TAG_TASK,
        "Programming flash page %u at address 0x%08X with update block of length %u",
        (unsigned)page,
        (unsigned)update_task_page_address(page),
        (unsigned)length);
    vora_hal_flash_program_page(page, block, length);
    return true;
}

bool update_task_compare_flash(uint8_t page, const uint8_t* block, uint16_t length) {
    size_t address = update_task_page_address(page);
    VORA_LOG_D(
        TAG_TASK,
        "Comparing flash page %u at address 0x%08X with update block of length %u",
        (unsigned)page,
        (unsigned)address,
        (unsigned)length);
    return vora_hal_flash_compare(address, block, length);
}

// Runs open, CRC check, header check, layout check, a write pass and then a second pass over the
// same targets with the compare callback. Each step's false ends the stage at the progress it last
// set, and the error table turns that progress into its text.
bool update_task_write_dfu(UpdateExecutorTask* task) {
    update_executor_task_set_progress(task, UpdateExecutorTaskStageValidateDFUImage, 0);
    if(!update_executor_task_open_file(task, update_task_manifest_path(task, UpdateManifestPathDfu))) {
        return false;
    }
    if(!dfu_file_validate_crc(task->file, update_task_file_progress, task)) return false;
    uint8_t targets = dfu_file_validate_headers(task->file, &zel_dfu_params);
    VORA_LOG_I(TAG_TASK, "DFU targets: %u", (unsigned)targets);
    if(targets == 0) return false;

    DfuUpdateTask page_task = {
        .task_cb = update_task_flash_program_page,
        .progress_cb = update_task_file_progress,
        .address_cb = check_address_boundaries,
        .context = task,
    };
    update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashWrite, 0);
    // Nothing is erased before the whole layout is known to be sound: a
    // fault found half-way would leave half-old, half-new firmware.
    if(!dfu_file_check_layout(&page_task, task->file, targets)) return false;
    if(!dfu_file_process_targets(&page_task, task->file, targets)) return false;

    update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashValidate, 0);
    // Only the page callback changes: the same file and targets are walked again, so every page
    // just written is compared with the image.
    page_task.task_cb = update_task_compare_flash;
    return dfu_file_process_targets(&page_task, task->file, targets);
}
