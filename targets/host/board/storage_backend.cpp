// The storages of the desktop board: both live on the SD card in the slot,
// through the chip's own backend (our FAT layer over the card driver and
// the card model). A test that configures a card folder (card/card.h) gets
// the storages on that host folder instead.
#include "services/storage/storages/storage_backend.h"

#include "models/card/card.h"
#include "services/storage/storages/storage_ext.h"

namespace {

bool on_folder() {
    return !host::card_folder().empty();
}

} // namespace

void storage_backend_init(StorageData* storage, uint8_t lun) {
    if(on_folder()) {
        host::card_folder_backend_init(storage, lun);
    } else {
        storage_ext_init(storage, lun);
    }
}

int storage_backend_init_bsp(void) {
    return on_folder() ? host::card_folder_backend_init_bsp() : storage_ext_init_bsp();
}

FS_Error storage_backend_make_partitions(void) {
    return on_folder() ? host::card_folder_backend_make_partitions() : storage_ext_mk_partititons();
}
