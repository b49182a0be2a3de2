/*
 * Checks a DfuSe image and walks its elements page by page. The CRC check runs over the whole
 * file, the header check compares prefix and suffix with the caller's vendor, product and device
 * and returns the target count, and the layout check visits every target and element header by
 * absolute position without reading element data. The processing walk then reads from just after
 * the prefix in order: each element's data is either handed to the page task in blocks of up to
 * 8192 bytes or seeked past, so the next header is always next in the file. Progress runs 0 to 100
 * for each element.
 */
#include "dfu_file.h"

#include <cstring>

#include "services/storage/storage.h"
#include "toolbox/file/crc32_file.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"
#include "vora_hal/flash.h"

#define TAG "DfuFile"

namespace {

// Element addresses must be multiples of this, and it is the largest block handed to a page task.
constexpr uint32_t kDfuPageSize = 8192;
// Page numbers handed to the page tasks are 8-bit.
constexpr int32_t kDfuLastPage = 255;

// The progress callback is optional; a null one is ignored.
void dfu_progress(const DfuUpdateTask* task, uint8_t progress) {
    if(task->progress_cb) task->progress_cb(progress, task->context);
}

// A short read, including one that reaches end of file, counts as failure.
bool dfu_read_exact(File* file, void* buffer, size_t size) {
    return storage_file_read(file, buffer, size) == size;
}

DfuUpdateBlockResult dfu_skip_element(const DfuUpdateTask* task, File* dfuf, const ImageElementHeader* header) {
    VORA_LOG_W(
        TAG,
        "Update task address callback failed for element at 0x%08lX, size %lu, skipping",
        (unsigned long)header->dwElementAddress,
        (unsigned long)header->dwElementSize);
    // Relative seek from the current position, so the walk lands on the next element header.
    if(!storage_file_seek(dfuf, header->dwElementSize, false)) return UpdateBlockResult_Failed;
    dfu_progress(task, 100);
    return UpdateBlockResult_Skipped;
}

// An element is accepted, skipped (wholly outside the accepted range) or
// refused (not page-aligned, partly outside the accepted range, or reaching a
// page the page tasks cannot name). Refusals are logged; nothing is read.
DfuUpdateBlockResult dfu_classify_element(const DfuUpdateTask* task, const ImageElementHeader* header) {
    // Widened to 64 bits so that address + size - 1 cannot wrap.
    uint64_t address = header->dwElementAddress;
    uint64_t size = header->dwElementSize;
    if(address % kDfuPageSize != 0) {
        VORA_LOG_E(TAG, "Element at 0x%08lX is not page-aligned", (unsigned long)address);
        return UpdateBlockResult_Failed;
    }
    // The last byte of the element, computed without wrapping.
    uint64_t last = size ? address + size - 1 : address;

    // Both ends are asked. Example with an accepted range [0x08000000, 0x08400000): an element at
    // 0x083FE000 of size 0x4000 ends at 0x08401FFF, so only its start is accepted and it is
    // refused.
    if(task->address_cb) {
        bool start_ok = task->address_cb((size_t)address);
        // An end beyond size_t counts as outside the range.
        bool end_ok = last <= SIZE_MAX && task->address_cb((size_t)last);
        if(!start_ok && !end_ok) return UpdateBlockResult_Skipped;
        if(!start_ok || !end_ok) {
            VORA_LOG_E(
                TAG,
                "Element at 0x%08lX, size %lu crosses the edge of the writable range",
                (unsigned long)address,
                (unsigned long)size);
            return UpdateBlockResult_Failed;
        }
    }
    // An empty element needs no page lookup; the walk's loop never runs for it.
    if(size == 0) return UpdateBlockResult_OK;
    int32_t first_page = vora_hal_flash_get_page_number((size_t)address);
    // Pages above 255 cannot be passed through the page task's 8-bit page number.
    int32_t last_page = last <= SIZE_MAX ? vora_hal_flash_get_page_number((size_t)last) : -1;
    if(first_page < 0 || last_page < 0 || last_page > kDfuLastPage) {
        VORA_LOG_E(
            TAG,
            "Element at 0x%08lX, size %lu needs pages beyond %ld",
            (unsigned long)address,
            (unsigned long)size,
            (long)kDfuLastPage);
        return UpdateBlockResult_Failed;
    }
    return UpdateBlockResult_OK;
}

bool dfu_read_at(File* dfuf, uint64_t position, void* buffer, size_t size) {
    // Absolute seek; positions past 32 bits fail because the seek takes a 32-bit offset.
    return position <= UINT32_MAX && storage_file_seek(dfuf, (uint32_t)position, true) &&
           dfu_read_exact(dfuf, buffer, size);
}

} // namespace

bool dfu_file_validate_crc(File* dfuf, DfuPageTaskProgressCb progress_cb, void* context) {
    vora_check(dfuf);
    // Appending a CRC to the data it covers leaves this fixed residue, so no separate comparison
    // with dwCRC is needed.
    return crc32_calc_file(dfuf, progress_cb, context) == 0xFFFFFFFFU;
}

uint8_t dfu_file_validate_headers(File* dfuf, const DfuValidationParams* reference_params) {
    vora_check(dfuf && reference_params);
    // 0 doubles as the failure value; a prefix with bTargets of 0 looks the same.
    if(!storage_file_is_open(dfuf) || !storage_file_seek(dfuf, 0, true)) return 0;
    uint64_t size = storage_file_size(dfuf);
    if(size < sizeof(DfuPrefix) + sizeof(DfuSuffix)) return 0;

    DfuPrefix prefix;
    if(!dfu_read_exact(dfuf, &prefix, sizeof(prefix))) return 0;
    if(std::memcmp(prefix.szSignature, "DfuSe", sizeof(prefix.szSignature)) != 0) return 0;
    if(prefix.bVersion != 1) return 0;
    // The image size counts the file without its suffix, or (as ST's tools
    // and dfuse-pack write it) the whole file.
    if(prefix.DFUImageSize != size - sizeof(DfuSuffix) && prefix.DFUImageSize != size) return 0;

    DfuSuffix suffix;
    // The suffix is the file's last 16 bytes.
    if(!storage_file_seek(dfuf, (uint32_t)(size - sizeof(DfuSuffix)), true)) return 0;
    if(!dfu_read_exact(dfuf, &suffix, sizeof(suffix))) return 0;
    if(suffix.bLength != sizeof(DfuSuffix) || suffix.bcdDFU != 0x011A) return 0;
    if(suffix.idVendor != reference_params->vendor || suffix.idProduct != reference_params->product ||
       suffix.bcdDevice != reference_params->device) {
        return 0;
    }
    return prefix.bTargets;
}

bool dfu_file_process_targets(const DfuUpdateTask* task, File* dfuf, uint8_t n_targets) {
    vora_check(task && dfuf);
    // Targets start right after the 11-byte prefix; the loop depends on each element's data being
    // consumed so reads stay in step.
    if(!storage_file_seek(dfuf, sizeof(DfuPrefix), true)) return false;
    for(uint8_t target = 0; target < n_targets; target++) {
        TargetPrefix prefix;
        if(!dfu_read_exact(dfuf, &prefix, sizeof(prefix))) return false;
        for(uint32_t element = 0; element < prefix.dwNbElements; element++) {
            ImageElementHeader header;
            if(!dfu_read_exact(dfuf, &header, sizeof(header))) return false;
            // Skipped elements do not stop the walk; only a refusal or a failed page task does.
            if(dfu_file_perform_task_for_update_pages(task, dfuf, &header) == UpdateBlockResult_Failed) {
                return false;
            }
        }
    }
    return true;
}

bool dfu_file_check_layout(const DfuUpdateTask* task, File* dfuf, uint8_t n_targets) {
    vora_check(task && dfuf);
    uint64_t size = storage_file_size(dfuf);
    if(size < sizeof(DfuPrefix) + sizeof(DfuSuffix)) return false;
    // Targets and elements lie between the prefix and the suffix.
    const uint64_t end = size - sizeof(DfuSuffix);
    uint64_t position = sizeof(DfuPrefix);
    for(uint8_t target = 0; target < n_targets; target++) {
        TargetPrefix prefix;
        // Remaining space is compared before reading, so position never passes end and end -
        // position never wraps.
        if(end - position < sizeof(prefix) || !dfu_read_at(dfuf, position, &prefix, sizeof(prefix))) {
            VORA_LOG_E(TAG, "Target %u lies beyond the end of the image", (unsigned)target);
            return false;
        }
        position += sizeof(prefix);
        for(uint32_t element = 0; element < prefix.dwNbElements; element++) {
            ImageElementHeader header;
            if(end - position < sizeof(header) || !dfu_read_at(dfuf, position, &header, sizeof(header))) {
                VORA_LOG_E(TAG, "Element %lu of target %u lies beyond the end of the image",
                    (unsigned long)element, (unsigned)target);
                return false;
            }
            position += sizeof(header);
            // The element's data must end at or before the suffix.
            if(end - position < header.dwElementSize) {
                VORA_LOG_E(TAG, "Element at 0x%08lX, size %lu runs past the end of the image",
                    (unsigned long)header.dwElementAddress, (unsigned long)header.dwElementSize);
                return false;
            }
            if(dfu_classify_element(task, &header) == UpdateBlockResult_Failed) return false;
            position += header.dwElementSize;
        }
    }
    return true;
}

DfuUpdateBlockResult dfu_file_perform_task_for_update_pages(
    const DfuUpdateTask* task,
    File* dfuf,
    const ImageElementHeader* header) {
    vora_check(task && header);
    // Each element restarts progress at 0.
    dfu_progress(task, 0);
    DfuUpdateBlockResult check = dfu_classify_element(task, header);
    if(check == UpdateBlockResult_Skipped) return dfu_skip_element(task, dfuf, header);
    if(check != UpdateBlockResult_OK) return check;

    uint8_t* block = (uint8_t*)vora_malloc(kDfuPageSize);
    uint32_t size = header->dwElementSize;
    VORA_LOG_D(
        TAG,
        "Processing update element at 0x%08lX, size %lu",
        (unsigned long)header->dwElementAddress,
        (unsigned long)size);

    uint32_t done = 0;
    while(done < size) {
        // Example: an element of 20000 bytes is read as 8192, 8192 and 3616.
        uint32_t wanted = size - done < kDfuPageSize ? size - done : kDfuPageSize;
        // A short block means the file ends inside the element.
        if(storage_file_read(dfuf, block, wanted) != wanted) break;
        // The page is looked up for each block's own address, not only the element's start.
        int32_t page = vora_hal_flash_get_page_number((size_t)header->dwElementAddress + done);
        if(page < 0 || page > kDfuLastPage) break;
        if(!task->task_cb((uint8_t)page, block, (uint16_t)wanted)) break;
        done += wanted;
        // Computed in 64 bits so done * 100 cannot overflow; after the first block of 20000 bytes
        // this gives 40.
        dfu_progress(task, (uint8_t)((uint64_t)done * 100 / size));
    }

    vora_free(block);
    // Any early break leaves done short of size and reports failure; the block is freed either
    // way.
    return done == size ? UpdateBlockResult_OK : UpdateBlockResult_Failed;
}
