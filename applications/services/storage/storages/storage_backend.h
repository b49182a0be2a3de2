#pragma once
// The backend behind the storages of this build. Each board links exactly
// one definition of these functions; the service calls nothing else to pick
// or start its backend.
#include <cstdint>

#include "storage_glue.h"

// Gives the storage its FS_Api table and backend data for logical unit `lun`
// (0 for the backup partition, 1 for the user partition). The storage stays
// not ready until it is mounted.
void storage_backend_init(StorageData* storage, uint8_t lun);
// Starts the card: 0 on success, 1 on failure.
int storage_backend_init_bsp(void);
// Partitions the whole card and makes a filesystem on both partitions.
FS_Error storage_backend_make_partitions(void);
