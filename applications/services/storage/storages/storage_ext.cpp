/*
 * Implements the FS_Api table of an SD storage over FatFs. Each storage's SDData holds its FATFS
 * object and volume path, and every call works on the volume of the storage passed as context.
 * File and directory calls keep a heap-allocated FIL or DIR attached to the File from open to
 * close, and record both the raw FatFs result and its FS_Error in the File. Mounting, formatting
 * and card info update the storage's status, and storage_ext_mk_partititons lays out the whole
 * card as two exFAT partitions.
 */
#include "services/storage/storages/storage_ext.h"

#include <cstring>

#include "services/storage/storages/sd_fatfs_driver.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"
#include "vora_hal/sdmmc.h"

#define TAG "StorageExt"

namespace {

// With the two-character volume prefix and the terminating zero, it takes 13 of the 16 bytes of
// the label buffer in sd_format_card.
constexpr const char* kCardLabel = "Tavrine SD";

StorageData* storage_of(void* ctx) {
    return (StorageData*)ctx;
}

SDData* sd_of(void* ctx) {
    return (SDData*)storage_of(ctx)->data;
}

// Stores the FatFs result and its mapped error in the file, and returns true only for FSE_OK.
bool report(File* file, FRESULT result) {
    file->internal_error_id = result;
    file->error_id = storage_ext_parse_error(result);
    return file->error_id == FSE_OK;
}

// Each access and open flag maps one to one to its FatFs counterpart, and flags that are not set
// stay clear.
BYTE open_mode(FS_AccessMode access_mode, FS_OpenMode open_mode) {
    BYTE mode = 0;
    if(access_mode & FSAM_READ) mode |= FA_READ;
    if(access_mode & FSAM_WRITE) mode |= FA_WRITE;
    if(open_mode & FSOM_OPEN_ALWAYS) mode |= FA_OPEN_ALWAYS;
    if(open_mode & FSOM_OPEN_APPEND) mode |= FA_OPEN_APPEND;
    if(open_mode & FSOM_CREATE_NEW) mode |= FA_CREATE_NEW;
    if(open_mode & FSOM_CREATE_ALWAYS) mode |= FA_CREATE_ALWAYS;
    return mode;
}

FIL* file_of(void* ctx, File* file) {
    return (FIL*)storage_get_storage_file_data(file, storage_of(ctx));
}

DIR* dir_of(void* ctx, File* file) {
    return (DIR*)storage_get_storage_file_data(file, storage_of(ctx));
}

// The FIL is attached to the file before f_open runs, so it stays reachable through the file
// whatever f_open returns.
bool storage_ext_file_open(void* ctx, File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode mode) {
    FIL* fil = (FIL*)vora_malloc(sizeof(FIL));
    storage_set_storage_file_data(file, fil, storage_of(ctx));
    return report(file, f_open(fil, path, open_mode(access_mode, mode)));
}

// The FIL is freed and detached even when f_close fails, and the result of f_close is still
// returned.
bool storage_ext_file_close(void* ctx, File* file) {
    FIL* fil = file_of(ctx, file);
    const bool ok = report(file, f_close(fil));
    vora_free(fil);
    storage_set_storage_file_data(file, nullptr, storage_of(ctx));
    return ok;
}

// Returns the bytes actually read, which can be fewer than asked at end of file or on an error.
// The error itself is left in the file.
uint32_t storage_ext_file_read(void* ctx, File* file, void* buff, uint32_t bytes_to_read) {
    UINT done = 0;
    report(file, f_read(file_of(ctx, file), buff, bytes_to_read, &done));
    return done;
}

uint32_t storage_ext_file_write(void* ctx, File* file, const void* buff, uint32_t bytes_to_write) {
    UINT done = 0;
    report(file, f_write(file_of(ctx, file), buff, bytes_to_write, &done));
    return done;
}

// The offset is unsigned, so a relative seek only moves forward: at position 100, an offset of 20
// that is not from the start goes to 120.
bool storage_ext_file_seek(void* ctx, File* file, uint32_t offset, bool from_start) {
    FIL* fil = file_of(ctx, file);
    const FSIZE_t position = from_start ? (FSIZE_t)offset : f_tell(fil) + (FSIZE_t)offset;
    return report(file, f_lseek(fil, position));
}

// FatFs f_tell and f_size read fields of the FIL without going to the card, so the error is simply
// set to OK.
uint64_t storage_ext_file_tell(void* ctx, File* file) {
    file->error_id = FSE_OK;
    return f_tell(file_of(ctx, file));
}

bool storage_ext_file_truncate(void* ctx, File* file) {
    return report(file, f_truncate(file_of(ctx, file)));
}

uint64_t storage_ext_file_size(void* ctx, File* file) {
    file->error_id = FSE_OK;
    return f_size(file_of(ctx, file));
}

bool storage_ext_file_sync(void* ctx, File* file) {
    return report(file, f_sync(file_of(ctx, file)));
}

bool storage_ext_file_eof(void* ctx, File* file) {
    file->error_id = FSE_OK;
    file->internal_error_id = 0;
    return f_eof(file_of(ctx, file));
}

bool storage_ext_dir_open(void* ctx, File* file, const char* path) {
    DIR* dir = (DIR*)vora_malloc(sizeof(DIR));
    storage_set_storage_file_data(file, dir, storage_of(ctx));
    return report(file, f_opendir(dir, path));
}

bool storage_ext_dir_close(void* ctx, File* file) {
    DIR* dir = dir_of(ctx, file);
    const bool ok = report(file, f_closedir(dir));
    vora_free(dir);
    storage_set_storage_file_data(file, nullptr, storage_of(ctx));
    return ok;
}

void fill_info(FileInfo* fileinfo, const FILINFO* info) {
    fileinfo->size = info->fsize;
    fileinfo->flags = (info->fattrib & AM_DIR) ? FSF_DIRECTORY : 0;
}

// Copies at most name_length - 1 characters and always terminates the name: with name_length 8,
// README.TXT becomes README. followed by a zero.
bool storage_ext_dir_read(void* ctx, File* file, FileInfo* fileinfo, char* name, uint16_t name_length) {
    FILINFO info;
    report(file, f_readdir(dir_of(ctx, file), &info));
    if(file->error_id != FSE_OK) return false;
    if(fileinfo) fill_info(fileinfo, &info);
    if(name && name_length) {
        size_t length = strlen(info.fname);
        if(length > name_length - 1U) length = name_length - 1U;
        memcpy(name, info.fname, length);
        name[length] = '\0';
    }
    // FatFs marks the end of a directory with an empty name. It is reported as FSE_NOT_EXIST after
    // the name has been copied.
    if(info.fname[0] == '\0') file->error_id = FSE_NOT_EXIST;
    return file->error_id == FSE_OK;
}

// A null FILINFO makes f_readdir rewind the directory to its first entry.
bool storage_ext_dir_rewind(void* ctx, File* file) {
    return report(file, f_readdir(dir_of(ctx, file), nullptr));
}

FS_Error storage_ext_common_stat(void* ctx, const char* path, FileInfo* fileinfo) {
    (void)ctx;
    // Zeroed so that, on a failed stat, fill_info gives size 0 and no directory flag.
    FILINFO info = {};
    const FRESULT result = f_stat(path, &info);
    if(fileinfo) fill_info(fileinfo, &info);
    return storage_ext_parse_error(result);
}

FS_Error storage_ext_common_remove(void* ctx, const char* path) {
    (void)ctx;
    return storage_ext_parse_error(f_unlink(path));
}

FS_Error storage_ext_common_mkdir(void* ctx, const char* path) {
    (void)ctx;
    return storage_ext_parse_error(f_mkdir(path));
}

// fs_path is not used; the volume is always the storage's own path.
FS_Error storage_ext_common_fs_info(void* ctx, const char* fs_path, uint64_t* total_space, uint64_t* free_space) {
    (void)fs_path;
    DWORD free_clusters = 0;
    FATFS* fs = nullptr;
    const FRESULT result = f_getfree(sd_of(ctx)->path, &free_clusters, &fs);
    if(result == FR_OK) {
        // 64-bit: volumes beyond 4 GiB are the rule.
        const uint64_t cluster = (uint64_t)fs->csize * FF_SECTOR_SIZE;
        // n_fatent counts the clusters plus two, so 2 is taken off. With 64-sector clusters and a
        // 512-byte FF_SECTOR_SIZE, each cluster adds 32 KiB.
        if(total_space) *total_space = (uint64_t)(fs->n_fatent - 2) * cluster;
        if(free_space) *free_space = (uint64_t)free_clusters * cluster;
    }
    return storage_ext_parse_error(result);
}

char fold(char c) {
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

// Paths compare equal when they have the same length and differ only in ASCII letter case, so
// /ext/Foo.txt and /EXT/foo.TXT match. Any other character must match exactly.
bool storage_ext_common_equivalent_path(const char* path1, const char* path2) {
    for(; *path1 && *path2; path1++, path2++) {
        if(fold(*path1) != fold(*path2)) return false;
    }
    return *path1 == *path2;
}

FS_Error storage_ext_format(void* ctx) {
    return sd_format_card(storage_of(ctx));
}

FS_Error storage_ext_info(void* ctx, SDInfo* info) {
    return sd_card_info(storage_of(ctx), info);
}

const char* storage_ext_prefix(void* ctx) {
    return sd_of(ctx)->path;
}

FS_Error mount_ctx(void* ctx) {
    return storage_ext_mount(storage_of(ctx));
}

FS_Error unmount_ctx(void* ctx) {
    return storage_ext_unmount(storage_of(ctx));
}

// The zero fields leave the FAT count, alignment, root entries and cluster size to FatFs defaults.
// The work buffer must hold FF_SECTOR_SIZE bytes.
FRESULT make_exfat(const char* path, BYTE* work) {
    const MKFS_PARM options = {FM_EXFAT, 0, 0, 0, 0};
    return f_mkfs(path, &options, work, FF_SECTOR_SIZE);
}

} // namespace

const FS_Api storage_ext_api = {
    .file = {storage_ext_file_open, storage_ext_file_close, storage_ext_file_read, storage_ext_file_write,
             storage_ext_file_seek, storage_ext_file_tell, storage_ext_file_truncate, storage_ext_file_size,
             storage_ext_file_sync, storage_ext_file_eof},
    .dir = {storage_ext_dir_open, storage_ext_dir_close, storage_ext_dir_read, storage_ext_dir_rewind},
    .common = {storage_ext_common_stat, storage_ext_common_remove, storage_ext_common_mkdir,
               storage_ext_common_fs_info, storage_ext_common_equivalent_path},
    .storage = {mount_ctx, unmount_ctx, storage_ext_format, storage_ext_info, storage_ext_prefix},
};

// A volume with no recognised filesystem is reported like a missing file, as FSE_NOT_EXIST.
// Results not listed become FSE_INTERNAL.
FS_Error storage_ext_parse_error(FRESULT result) {
    switch(result) {
    case FR_OK:
        return FSE_OK;
    case FR_NOT_READY:
        return FSE_NOT_READY;
    case FR_NO_FILE:
    case FR_NO_PATH:
    case FR_NO_FILESYSTEM:
        return FSE_NOT_EXIST;
    case FR_INVALID_NAME:
        return FSE_INVALID_NAME;
    case FR_DENIED:
        return FSE_DENIED;
    case FR_EXIST:
        return FSE_EXIST;
    case FR_INVALID_OBJECT:
    case FR_INVALID_PARAMETER:
        return FSE_INVALID_PARAMETER;
    default:
        return FSE_INTERNAL;
    }
}

// fatfs_init fills the 4-byte path buffer with the volume path, which is enough for 0:/ or 1:/ and
// its terminating zero.
void storage_ext_init(StorageData* storage, uint8_t lun) {
    SDData* data = (SDData*)vora_malloc(sizeof(SDData));
    data->fs = (FATFS*)vora_malloc(sizeof(FATFS));
    data->path = (char*)vora_malloc(4);
    storage->data = data;
    storage->fs_api = &storage_ext_api;
    fatfs_init(lun, data->path);
}

int storage_ext_init_bsp(void) {
    return vora_hal_sdmmc_init_card() ? 0 : 1;
}

FS_Error storage_ext_mount(StorageData* storage) {
    SDData* data = (SDData*)storage->data;
    // Option 1 makes f_mount mount the volume at once, so a missing card or filesystem fails here.
    // On failure the status is left as it was.
    const FS_Error error = storage_ext_parse_error(f_mount(data->fs, data->path, 1));
    if(error == FSE_OK) storage->status = StorageStatusOK;
    return error;
}

FS_Error storage_ext_unmount(StorageData* storage) {
    SDData* data = (SDData*)storage->data;
    const FS_Error error = storage_ext_parse_error(f_unmount(data->path));
    if(error == FSE_OK) storage->status = StorageStatusNotReady;
    return error;
}

FS_Error storage_ext_mk_partititons(void) {
    LBA_t total = 0;
    const DRESULT dresult = disk_ioctl(0, GET_SECTOR_COUNT, &total);
    if(dresult != RES_OK) {
        vora_log_print_format(VoraLogLevelError, TAG, "disk_ioctl failed: %d", dresult);
        return FSE_INTERNAL;
    }
    // The partitions start after the partition table and end with the card.
    if(total < FF_PART_START + STORAGE_EXT_BACKUP_SECTORS + STORAGE_EXT_MIN_USER_SECTORS) {
        vora_log_print_format(VoraLogLevelError, TAG, "card too small for partitions: %lu sectors", (unsigned long)total);
        return FSE_INVALID_PARAMETER;
    }
    // Partition 1 gets exactly STORAGE_EXT_BACKUP_SECTORS and partition 2 the rest of the card.
    // The two zero entries leave the last two table slots unused.
    const LBA_t sizes[4] = {STORAGE_EXT_BACKUP_SECTORS, total - FF_PART_START - STORAGE_EXT_BACKUP_SECTORS, 0, 0};
    BYTE work[FF_SECTOR_SIZE];
    // The one-sector work buffer is reused by both f_mkfs calls that follow, which run in order on
    // volume 0:/ and then 1:/.
    FRESULT result = f_fdisk(0, sizes, work);
    if(result != FR_OK) {
        vora_log_print_format(VoraLogLevelError, TAG, "f_fdisk failed: %d", result);
        return storage_ext_parse_error(result);
    }
    result = make_exfat("0:/", work);
    if(result != FR_OK) {
        vora_log_print_format(VoraLogLevelError, TAG, "f_mkfs \"0:/\" failed: %d", result);
        return storage_ext_parse_error(result);
    }
    result = make_exfat("1:/", work);
    if(result != FR_OK) {
        vora_log_print_format(VoraLogLevelError, TAG, "f_mkfs \"1:/\" failed: %d", result);
        return storage_ext_parse_error(result);
    }
    return FSE_OK;
}

// info is zeroed first, so anything a failed step does not fill reads as zero. The card's identity
// fields are filled whenever the card info call succeeds, yet the returned error reflects only the
// label and free-space queries.
FS_Error sd_card_info(StorageData* storage, SDInfo* info) {
    SDData* data = (SDData*)storage->data;
    memset(info, 0, sizeof(SDInfo));
    FRESULT result = f_getlabel(data->path, info->label, nullptr);
    if(result == FR_OK) {
        DWORD free_clusters = 0;
        FATFS* fs = nullptr;
        result = f_getfree(data->path, &free_clusters, &fs);
        if(result == FR_OK) {
            switch(fs->fs_type) {
            case FS_FAT12:
                info->fs_type = FST_FAT12;
                break;
            case FS_FAT16:
                info->fs_type = FST_FAT16;
                break;
            case FS_FAT32:
                info->fs_type = FST_FAT32;
                break;
            case FS_EXFAT:
                info->fs_type = FST_EXFAT;
                break;
            default:
                info->fs_type = FST_UNKNOWN;
                break;
            }
            const uint64_t total_sectors = (uint64_t)(fs->n_fatent - 2) * fs->csize;
            const uint64_t free_sectors = (uint64_t)free_clusters * fs->csize;
            info->kb_total = (uint32_t)(total_sectors / 1024 * 512);
            info->kb_free = (uint32_t)(free_sectors / 1024 * 512);
            info->cluster_size = fs->csize;
            info->sector_size = FF_SECTOR_SIZE;
        }
    }
    VoraHalSdInfo card;
    if(vora_hal_sdmmc_get_card_info(&card)) {
        info->manufacturer_id = card.manufacturer_id;
        memcpy(info->oem_id, card.oem_id, sizeof info->oem_id);
        memcpy(info->product_name, card.product_name, sizeof info->product_name);
        info->product_revision_major = card.product_revision_major;
        info->product_revision_minor = card.product_revision_minor;
        info->product_serial_number = card.product_serial_number;
        info->manufacturing_month = card.manufacturing_month;
        info->manufacturing_year = card.manufacturing_year;
    }
    return storage_ext_parse_error(result);
}

// The status records how far a format got: not accessible if f_mkfs fails, no filesystem if
// setting the label fails, not mounted if the final mount fails, and OK when every step succeeds.
FS_Error sd_format_card(StorageData* storage) {
    SDData* data = (SDData*)storage->data;
    BYTE work[FF_SECTOR_SIZE];
    const MKFS_PARM options = {FM_ANY, 0, 0, 0, 0};
    // The volume object is registered (not mounted) so that the label can
    // be written before the mount.
    f_mount(data->fs, data->path, 0);
    FRESULT result = f_mkfs(data->path, &options, work, sizeof work);
    storage->status = StorageStatusNotAccessible;
    if(result != FR_OK) return storage_ext_parse_error(result);
    storage->status = StorageStatusNoFS;
    char label[16];
    // The label is prefixed with the volume's drive number and colon, so f_setlabel names this
    // volume rather than the current drive.
    label[0] = data->path[0];
    label[1] = data->path[1];
    strcpy(label + 2, kCardLabel);
    result = f_setlabel(label);
    if(result != FR_OK) return storage_ext_parse_error(result);
    storage->status = StorageStatusNotMounted;
    result = f_mount(data->fs, data->path, 1);
    if(result == FR_OK) storage->status = StorageStatusOK;
    return storage_ext_parse_error(result);
}
