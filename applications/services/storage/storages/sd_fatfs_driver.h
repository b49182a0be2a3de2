#pragma once
// The filesystem's disk layer on the SD card: both volumes reach the card
// through physical drive 0.
#include "fatfs/fatfs_drv.h"

extern const FatfsDiskDriver sd_fatfs_driver;

// Links the card's driver for a storage and writes its volume path ("0:/"
// for the first link, "1:/" for the second) into path (4 bytes).
void fatfs_init(uint8_t lun, char* path);
