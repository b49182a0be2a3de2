/*
 * Keeps the crash record as one text line on the card, reached through the storage record. Save
 * formats the three fields with snprintf and replaces the file whole; load reads at most one
 * line's worth of bytes and parses them with parse_number; delete removes the file. Load is all or
 * nothing: a missing file, a field that fails, or anything after the third field other than a line
 * end leaves the record all zero. Each function opens the storage record and closes it before
 * returning.
 */
#include "system/updater/session/updater_crash_record.h"

#include <cstdio>
#include <cstring>

#include "services/storage/storage.h"
#include "vora/core/check.h"
#include "vora/core/record.h"

namespace {

// "xxxxxxxx n xxxxxxxx\n" at its longest.
constexpr size_t kLineMax = 8 + 1 + 10 + 1 + 8 + 1;

// Reads a number in base (10 or 16) at *text, then skips blanks; false when
// no digit is there or it does not fit 32 bits.
bool parse_number(const char** text, uint32_t base, uint32_t* value) {
    // A 64-bit sum lets the check after each digit catch overflow before any truncation;
    // "4294967296" reaches 4294967296 at its last digit, which exceeds UINT32_MAX, so the call
    // fails.
    uint64_t result = 0;
    const char* p = *text;
    for(;; p++) {
        uint32_t digit;
        if(*p >= '0' && *p <= '9') {
            digit = (uint32_t)(*p - '0');
        } else if(base == 16 && *p >= 'a' && *p <= 'f') {
            digit = (uint32_t)(*p - 'a' + 10);
        } else {
            break;
        }
        result = result * base + digit;
        if(result > UINT32_MAX) return false;
    }
    // The pointer did not move, so no digit was there.
    if(p == *text) return false;
    while(*p == ' ') p++;
    *text = p;
    *value = (uint32_t)result;
    return true;
}

} // namespace

void updater_crash_record_load(UpdaterCrashRecord* record) {
    vora_check(record);
    *record = {};
    // One zeroed byte beyond kLineMax keeps the text terminated even when a full kLineMax bytes
    // arrive, so parsing stops at the buffer's end.
    char line[kLineMax + 1] = {};
    Storage* storage = (Storage*)vora_record_open(RECORD_STORAGE);
    File* file = storage_file_alloc(storage);
    size_t length = 0;
    if(storage_file_open(file, UPDATER_CRASH_RECORD_PATH, FSAM_READ, FSOM_OPEN_EXISTING)) {
        length = storage_file_read(file, line, kLineMax);
    }
    storage_file_free(file);
    vora_record_close(RECORD_STORAGE);

    UpdaterCrashRecord read = {};
    const char* p = line;
    // Parsing into a local means a failure part way, such as "0000abcd 2\n" lacking its third
    // field, leaves *record all zero instead of half filled.
    if(length > 0 && parse_number(&p, 16, &read.package) && parse_number(&p, 10, &read.crashes) &&
       parse_number(&p, 16, &read.fault_data) && (*p == '\n' || *p == '\0')) {
        *record = read;
    }
}

bool updater_crash_record_save(const UpdaterCrashRecord* record) {
    vora_check(record);
    char line[kLineMax + 1];
    const int length = snprintf(line, sizeof(line), "%08lx %lu %08lx\n", (unsigned long)record->package,
        (unsigned long)record->crashes, (unsigned long)record->fault_data);
    // Three 32-bit fields always fit kLineMax, so this only guards the formatting call itself.
    vora_check(length > 0 && (size_t)length < sizeof(line));
    Storage* storage = (Storage*)vora_record_open(RECORD_STORAGE);
    File* file = storage_file_alloc(storage);
    const bool saved = storage_file_open(file, UPDATER_CRASH_RECORD_PATH, FSAM_WRITE, FSOM_CREATE_ALWAYS) &&
                       storage_file_write(file, line, (size_t)length) == (size_t)length;
    storage_file_free(file);
    vora_record_close(RECORD_STORAGE);
    return saved;
}

bool updater_crash_record_delete(void) {
    Storage* storage = (Storage*)vora_record_open(RECORD_STORAGE);
    const bool removed = storage_simply_remove(storage, UPDATER_CRASH_RECORD_PATH);
    vora_record_close(RECORD_STORAGE);
    return removed;
}
