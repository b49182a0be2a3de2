#pragma once
// The disk layer under the filesystem: numbered physical drives of 512-byte
// sectors. The calls reach the drivers linked with fatfs_link_driver
// (fatfs_drv.h).
#include "ff.h"

typedef BYTE DSTATUS;
#define STA_NOINIT 0x01 // the drive is not started
#define STA_NODISK 0x02
#define STA_PROTECT 0x04

typedef enum {
    RES_OK = 0,
    RES_ERROR,
    RES_WRPRT,
    RES_NOTRDY,
    RES_PARERR,
} DRESULT;

// disk_ioctl commands.
#define CTRL_SYNC 0 // finish pending writes
#define GET_SECTOR_COUNT 1 // LBA_t
#define GET_SECTOR_SIZE 2 // WORD
#define GET_BLOCK_SIZE 3 // DWORD: erase block in sectors (new volumes align to it)

DSTATUS disk_initialize(BYTE pdrv);
DSTATUS disk_status(BYTE pdrv);
DRESULT disk_read(BYTE pdrv, BYTE* buff, LBA_t sector, UINT count);
DRESULT disk_write(BYTE pdrv, const BYTE* buff, LBA_t sector, UINT count);
DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void* buff);
