/*
 * Maps the filesystem's physical drive numbers to disk drivers. The links sit in a fixed table
 * filled in order, and drive n is entry n. Each disk_* call looks up its entry and forwards the
 * call with that entry's logical unit. A number beyond the linked count gets STA_NOINIT or
 * RES_PARERR. Unlinking removes only the last entry, so the numbers of the other links never
 * shift. fatfs_disk_geometry gives drivers a shared answer for the ioctl commands.
 */
#include "fatfs/fatfs_drv.h"
#include "fatfs/ff_internal.h"

namespace {

struct Link {
    const FatfsDiskDriver* driver;
    BYTE lun;
};

Link links[FF_VOLUMES];
// Entries 0 to link_count - 1 are in use.
BYTE link_count;

const Link* link_of(BYTE pdrv) {
    return pdrv < link_count ? &links[pdrv] : nullptr;
}

} // namespace

bool fatfs_link_driver(const FatfsDiskDriver* driver, BYTE lun, char* path) {
    BYTE n = 0;
    while(n < link_count && !(links[n].driver == driver && links[n].lun == lun)) n++;
    if(n == link_count) {
        // When the table is full, nothing is linked and path is left untouched.
        if(link_count >= FF_VOLUMES) return false;
        links[link_count++] = {driver, lun};
    }
    // Whatever was mounted as this volume before is gone with the restart
    // that links again; its object is not touched.
    ff::volume_slot(n) = nullptr;
    // With FF_VOLUMES at 2, n is a single digit; the second link gets "1:/".
    path[0] = (char)('0' + n);
    path[1] = ':';
    path[2] = '/';
    path[3] = '\0';
    return true;
}

bool fatfs_unlink_driver(void) {
    if(link_count == 0) return false;
    link_count--;
    links[link_count] = {nullptr, 0};
    return true;
}

BYTE fatfs_linked_drivers(void) {
    return link_count;
}

DRESULT fatfs_disk_geometry(BYTE cmd, void* buff, LBA_t sectors, WORD sector_size, DWORD block_size) {
    switch(cmd) {
    // Nothing is buffered, so sync is done as soon as it is asked. buff is not read for this
    // command.
    case CTRL_SYNC:
        return RES_OK;
    case GET_SECTOR_COUNT:
        *(LBA_t*)buff = sectors;
        return RES_OK;
    case GET_SECTOR_SIZE:
        *(WORD*)buff = sector_size;
        return RES_OK;
    case GET_BLOCK_SIZE:
        *(DWORD*)buff = block_size;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

DSTATUS disk_initialize(BYTE pdrv) {
    const Link* link = link_of(pdrv);
    return link ? link->driver->initialize(link->lun) : STA_NOINIT;
}

DSTATUS disk_status(BYTE pdrv) {
    const Link* link = link_of(pdrv);
    return link ? link->driver->status(link->lun) : STA_NOINIT;
}

DRESULT disk_read(BYTE pdrv, BYTE* buff, LBA_t sector, UINT count) {
    const Link* link = link_of(pdrv);
    return link ? link->driver->read(link->lun, buff, sector, count) : RES_PARERR;
}

DRESULT disk_write(BYTE pdrv, const BYTE* buff, LBA_t sector, UINT count) {
    const Link* link = link_of(pdrv);
    return link ? link->driver->write(link->lun, buff, sector, count) : RES_PARERR;
}

DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void* buff) {
    const Link* link = link_of(pdrv);
    return link ? link->driver->ioctl(link->lun, cmd, buff) : RES_PARERR;
}
