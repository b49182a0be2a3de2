// The storages of the chip live on the SD card.
#include "services/storage/storages/storage_backend.h"
#include "services/storage/storages/storage_ext.h"

void storage_backend_init(StorageData* storage, uint8_t lun) {
    storage_ext_init(storage, lun);
}

int storage_backend_init_bsp(void) {
    return storage_ext_init_bsp();
}

FS_Error storage_backend_make_partitions(void) {
    return storage_ext_mk_partititons();
}
