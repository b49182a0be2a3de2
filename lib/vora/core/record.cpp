/*
 * Holds a global registry of named records as a linked list under one mutex, and vora_record_init
 * must run before any other call. Create and open both make the entry on first use, so they may
 * come in either order. Create stores the pointer and sets a ready bit in the entry's event flag.
 * Open waits for that bit after releasing the lock, so an opener blocks until a creator publishes.
 * Entries are never removed; close only lowers the holder count.
 */
#include "vora/core/record.h"

#include <cstring>

#include "vora/core/check.h"
#include "vora/core/event_flag.h"
#include "vora/core/memmgr.h"
#include "vora/core/mutex.h"

// Set once the data pointer is stored and never cleared, so every later opener returns at once.
#define VORA_RECORD_FLAG_READY 0x01U

namespace {

struct VoraRecordData {
    VoraEventFlag* flags;
    void* data;
    size_t holders_count;
};

struct RecordEntry {
    const char* name;
    VoraRecordData record;
    RecordEntry* next;
};

struct VoraRecord {
    VoraMutex* mutex;
    RecordEntry* records;
};

VoraRecord* registry;

void lock() {
    vora_check(vora_mutex_acquire(registry->mutex, VoraWaitForever) == VoraStatusOk);
}

void unlock() {
    vora_check(vora_mutex_release(registry->mutex) == VoraStatusOk);
}

// Names are compared by content, so two pointers to equal text share one entry, which keeps the
// first caller's pointer.
RecordEntry* find(const char* name) {
    for(RecordEntry* entry = registry->records; entry; entry = entry->next) {
        if(strcmp(entry->name, name) == 0) return entry;
    }
    return nullptr;
}

// An entry exists as soon as anyone opens or creates the name.
VoraRecordData* find_or_create(const char* name) {
    RecordEntry* entry = find(name);
    if(!entry) {
        entry = (RecordEntry*)vora_malloc(sizeof(RecordEntry));
        entry->name = name;
        entry->record.flags = vora_event_flag_alloc();
        entry->next = registry->records;
        registry->records = entry;
    }
    return &entry->record;
}

} // namespace

void vora_record_init(void) {
    registry = (VoraRecord*)vora_malloc(sizeof(VoraRecord));
    registry->mutex = vora_mutex_alloc(VoraMutexTypeNormal);
}

void vora_record_create(const char* name, void* data) {
    vora_check(registry && name);
    lock();
    VoraRecordData* record = find_or_create(name);
    // A name may be created only once; a second create of the same name stops the system.
    vora_check(record->data == nullptr);
    record->data = data;
    // The bit is set after the pointer is stored, so a woken opener reads the published data.
    vora_event_flag_set(record->flags, VORA_RECORD_FLAG_READY);
    unlock();
}

void* vora_record_open(const char* name) {
    vora_check(registry && name);
    lock();
    VoraRecordData* record = find_or_create(name);
    record->holders_count++;
    unlock();
    // The wait runs outside the lock so the creator can still take the lock. VoraFlagNoClear
    // leaves the bit set for every other opener.
    uint32_t flags = vora_event_flag_wait(
        record->flags, VORA_RECORD_FLAG_READY, VoraFlagWaitAny | VoraFlagNoClear, VoraWaitForever);
    // Anything other than exactly the ready bit, such as an error code from the wait, stops the
    // system.
    vora_check(flags == VORA_RECORD_FLAG_READY);
    return record->data;
}

void vora_record_close(const char* name) {
    vora_check(registry && name);
    lock();
    RecordEntry* entry = find(name);
    // Closing a name that was never opened or created stops the system.
    vora_check(entry);
    entry->record.holders_count--;
    unlock();
}
