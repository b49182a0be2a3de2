#pragma once
// Linking disk drivers to the filesystem's drives. The n-th link (from 0)
// serves physical drive n and names the volume path "n:/"; the disk layer's
// calls for that drive go to the driver with the logical unit of the link.
#include "diskio.h"

typedef struct {
    DSTATUS (*initialize)(BYTE lun);
    DSTATUS (*status)(BYTE lun);
    DRESULT (*read)(BYTE lun, BYTE* buff, LBA_t sector, UINT count);
    DRESULT (*write)(BYTE lun, const BYTE* buff, LBA_t sector, UINT count);
    DRESULT (*ioctl)(BYTE lun, BYTE cmd, void* buff);
} FatfsDiskDriver;

// Links the driver for `lun` and writes "n:/" and its terminator into path
// (4 bytes). Linking the same driver and unit again (a restart) keeps its
// number and forgets the volume mounted there. False when every drive is
// taken.
bool fatfs_link_driver(const FatfsDiskDriver* driver, BYTE lun, char* path);
// Unlinks the last link; false when there is none.
bool fatfs_unlink_driver(void);
// Number of linked drives.
BYTE fatfs_linked_drivers(void);

// What a driver's ioctl answers for a drive of `sectors` sectors of
// `sector_size` bytes whose new volumes align to `block_size` sectors, and
// whose writes are done when they return (CTRL_SYNC waits for nothing).
// RES_PARERR for any other command.
DRESULT fatfs_disk_geometry(BYTE cmd, void* buff, LBA_t sectors, WORD sector_size, DWORD block_size);
