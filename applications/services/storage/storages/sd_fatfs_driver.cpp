#include "services/storage/storages/sd_fatfs_driver.h"

#include "services/storage/storages/sd_read_ahead.h"
#include "vora/core/check.h"
#include "vora_hal/rtc.h"
#include "vora_hal/sdmmc.h"

// Volume 0 is the backup partition, volume 1 the user partition.
PARTITION VolToPart[FF_VOLUMES] = {{0, 1}, {0, 2}};

namespace {

constexpr size_t kTransferTimeoutMs = 10000;

DSTATUS driver_status(BYTE lun) {
    (void)lun;
    return vora_hal_sd_alive() ? 0 : STA_NOINIT;
}

// The card is started by the storage service; a card that did not come up
// is reported as such, so a mount fails at once as not ready.
DSTATUS driver_initialize(BYTE lun) {
    return driver_status(lun);
}

// Files are read a sector or a cluster at a time: sequential reads go to
// the card in runs.
SdReadAhead read_ahead;

bool card_read(uint8_t* buffer, uint32_t block, uint32_t count, void* context) {
    (void)context;
    return vora_hal_sdmmc_read_blocks(buffer, block, count, kTransferTimeoutMs);
}

DRESULT driver_read(BYTE lun, BYTE* buff, LBA_t sector, UINT count) {
    (void)lun;
    VoraHalSdInfo info;
    vora_hal_sdmmc_get_card_info(&info);
    return sd_read_ahead_read(&read_ahead, buff, (uint32_t)sector, count, info.logical_block_count, card_read,
                              nullptr) ?
               RES_OK :
               RES_ERROR;
}

DRESULT driver_write(BYTE lun, const BYTE* buff, LBA_t sector, UINT count) {
    (void)lun;
    sd_read_ahead_forget(&read_ahead, (uint32_t)sector, count);
    return vora_hal_sdmmc_write_blocks(buff, sector, count, kTransferTimeoutMs) ? RES_OK : RES_ERROR;
}

DRESULT driver_ioctl(BYTE lun, BYTE cmd, void* buff) {
    if(driver_status(lun) & STA_NOINIT) return RES_NOTRDY;
    VoraHalSdInfo info;
    vora_hal_sdmmc_get_card_info(&info);
    // New volumes align their data to as many sectors as a block has bytes.
    return fatfs_disk_geometry(cmd, buff, info.logical_block_count, (WORD)info.logical_block_size,
                               info.logical_block_size);
}

} // namespace

const FatfsDiskDriver sd_fatfs_driver = {driver_initialize, driver_status, driver_read, driver_write, driver_ioctl};

void fatfs_init(uint8_t lun, char* path) {
    vora_check(fatfs_link_driver(&sd_fatfs_driver, lun, path));
}

DWORD get_fattime(void) {
    DateTime now;
    vora_hal_rtc_port_read(&now);
    const uint32_t year = now.year < 1980 ? 0 : now.year - 1980U;
    return (year << 25) | ((DWORD)now.month << 21) | ((DWORD)now.dayofmonth << 16) | ((DWORD)now.hour << 11) |
           ((DWORD)now.minute << 5) | ((DWORD)now.second / 2U);
}
