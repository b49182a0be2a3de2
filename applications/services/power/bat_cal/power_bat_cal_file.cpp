// Loading a calibration file through the storage service.
#include "power_bat_cal.h"

#include "services/storage/storage.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/record.h"

#define TAG "PowerSoc"

namespace {

uint64_t file_source_size(void* context) {
    return storage_file_size((File*)context);
}

size_t file_source_read(void* context, void* buffer, size_t size) {
    return storage_file_read((File*)context, buffer, size);
}

} // namespace

// Opens the file and hands the parser size and read callbacks that use the File handle as their
// context. The file handle is freed and the storage record closed on every path, whether opening
// or parsing failed. A non-null result belongs to the caller, who releases it with
// power_bat_calibration_free.
PowerBatCalibration* power_load_bat_calibration(const char* path) {
    vora_check(path);
    Storage* storage = (Storage*)vora_record_open(RECORD_STORAGE);
    File* file = storage_file_alloc(storage);
    PowerBatCalibration* calibration = nullptr;
    if(storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        const PowerBatCalSource source = {file_source_size, file_source_read, file};
        calibration = power_bat_calibration_parse(&source, path);
    } else {
        // A file that cannot be opened is logged here; refusals of malformed content are logged by
        // the parser.
        VORA_LOG_E(TAG, "Failed to open file: %s", path);
    }
    storage_file_free(file);
    vora_record_close(RECORD_STORAGE);
    return calibration;
}
