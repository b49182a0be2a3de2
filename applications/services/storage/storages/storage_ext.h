#pragma once
// The SD card backend of both storages: the FAT volumes of the card's two
// partitions through our filesystem layer. Partition 1 (volume "0:/") is the
// backup partition, partition 2 (volume "1:/") the user partition.
#include <cstdint>

#include "fatfs/ff.h"
#include "services/storage/storages/storage_glue.h"

// Sectors of the backup partition (256 MiB).
#define STORAGE_EXT_BACKUP_SECTORS 524288U
// The smallest user partition a card is partitioned for.
#define STORAGE_EXT_MIN_USER_SECTORS 65536U

// A storage's backend data.
typedef struct {
    FATFS* fs;
    char* path; // the volume path, "0:/" or "1:/"
} SDData;

// Gives the storage the SD backend and links its volume (unit 0: the
// backup partition, unit 1: the user partition).
void storage_ext_init(StorageData* storage, uint8_t lun);
// Starts the card: 0 on success, 1 on failure.
int storage_ext_init_bsp(void);
FS_Error storage_ext_mount(StorageData* storage);
FS_Error storage_ext_unmount(StorageData* storage);
// Partitions the whole card and makes an exFAT volume on each partition.
FS_Error storage_ext_mk_partititons(void);
FS_Error storage_ext_parse_error(FRESULT result);
FS_Error sd_card_info(StorageData* storage, SDInfo* info);
FS_Error sd_format_card(StorageData* storage);

extern const FS_Api storage_ext_api;
