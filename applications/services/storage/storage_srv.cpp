// The storage service thread: start-up, mounting and the request loop.
#include "services/power/power.h"
#include "services/storage/storage_i.h"
#include "services/storage/storages/storage_backend.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora_hal/rtc.h"
#include "vora/core/memmgr.h"
#include "vora/core/record.h"

#define TAG "Storage"
#define RECORD_POWER "power"

// A backup partition above 513 MiB comes from an old partition table.
#define STORAGE_BKP_SIZE_MAX 0x200FFFFFULL

// Runs for each power event with the service as context. Only a shutdown event acts on it, and it
// hands the service to storage_common_shutdown.
static void storage_power_event_callback(const void* message, void* context) {
    const PowerEvent* event = (const PowerEvent*)message;
    if(event->type == PowerEventShutdown) storage_common_shutdown((Storage*)context);
}

// The shutdown gate starts open, so the request loop in storage_srv serves requests from its first
// turn. Both path strings get STORAGE_PATH_RESERVE bytes of room up front.
static Storage* storage_app_alloc(void) {
    Storage* app = (Storage*)vora_malloc(sizeof(Storage));
    app->message_queue = vora_message_queue_alloc(STORAGE_MESSAGE_QUEUE_SIZE, sizeof(StorageMessage));
    app->shutdown_gate = vora_event_flag_alloc();
    vora_event_flag_set(app->shutdown_gate, STORAGE_GATE_OPEN);
    app->pubsub = vora_pubsub_alloc();
    app->path_aliased = vora_string_alloc();
    vora_string_reserve(app->path_aliased, STORAGE_PATH_RESERVE);
    app->path_storage = vora_string_alloc();
    vora_string_reserve(app->path_storage, STORAGE_PATH_RESERVE);
    return app;
}

// Mounts the backup partition, checks its size, then mounts the user
// partition. Leaves what could not be mounted not ready.
static void storage_mount_all(Storage* app) {
    // If the card does not start, neither partition is mounted, and both storages keep the
    // not-ready status set in storage_srv.
    if(storage_backend_init_bsp() != 0) {
        VORA_LOG_E(TAG, "Storage bsp init failed: %d", 1);
        return;
    }

    StorageData* bkp = &app->storage[ST_BKP];
    // A failed backup mount returns here, so the user partition is then not mounted either.
    if(bkp->fs_api->storage.mount(bkp) != FSE_OK) {
        VORA_LOG_E(TAG, "Backup mount failed: %s", storage_data_status_text(bkp));
        return;
    }

    uint64_t total = 0;
    if(bkp->fs_api->common.fs_info(bkp, bkp->fs_api->storage.prefix(bkp), &total, nullptr) != FSE_OK) {
        VORA_LOG_E(TAG, "Backup check failed: %s", storage_data_status_text(bkp));
        bkp->fs_api->storage.unmount(bkp);
        return;
    }
    if(total > STORAGE_BKP_SIZE_MAX) {
        VORA_LOG_E(
            TAG,
            "Backup partition is too big, probably old partition table, size: %lluMiB",
            (unsigned long long)(total / (1024 * 1024)));
        bkp->fs_api->storage.unmount(bkp);
        return;
    }
    // The backup partition is marked read-only only once it is mounted and its size is within
    // STORAGE_BKP_SIZE_MAX.
    bkp->read_only = true;

    StorageData* ext = &app->storage[ST_EXT];
    if(ext->fs_api->storage.mount(ext) != FSE_OK) {
        VORA_LOG_E(TAG, "External mount failed: %s", storage_data_status_text(ext));
    }
}

int32_t storage_srv(void* context) {
    (void)context;
    Storage* app = storage_app_alloc();

    Power* power = (Power*)vora_record_open(RECORD_POWER);
    vora_pubsub_subscribe(power_get_pubsub(power), storage_power_event_callback, app);
    vora_record_close(RECORD_POWER);

    // Every storage starts not ready, with no backend data, no open files and write access, before
    // its backend is set. The storage index also serves as the backend's logical unit number.
    for(uint8_t type = 0; type < ST_MAX; type++) {
        StorageData* storage = &app->storage[type];
        storage->status = StorageStatusNotReady;
        storage->data = nullptr;
        storage->files = nullptr;
        storage->timestamp = vora_hal_rtc_get_timestamp();
        storage->read_only = false;
        storage_backend_init(storage, type);
    }
    storage_mount_all(app);

    // The service is published only after the mount attempts, so a client that finds it reaches
    // storages whose starting status is already set.
    vora_record_create(RECORD_STORAGE, app);

    while(true) {
        // The gate stays open until a shutdown: a look at it does, and only a
        // closed gate is waited for.
        if(!(vora_event_flag_get(app->shutdown_gate) & STORAGE_GATE_OPEN)) {
            vora_event_flag_wait(
                app->shutdown_gate, STORAGE_GATE_OPEN, VoraFlagWaitAll | VoraFlagNoClear, VoraWaitForever);
        }
        StorageMessage message;
        // A failed get goes back to the top of the loop, so the gate is checked again before the
        // next wait.
        if(vora_message_queue_get(app->message_queue, &message, VoraWaitForever) != VoraStatusOk) continue;
        storage_process_message(app, &message);
    }
    return 0;
}
