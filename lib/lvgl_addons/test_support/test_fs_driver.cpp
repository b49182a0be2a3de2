/*
 * Registers a read-only toolkit driver on letter C whose callbacks wrap storage File objects,
 * taking the Storage from user_data. The driver struct is file-static: lv_fs_drv_init clears it
 * before the callbacks are set. It has no write or directory callbacks.
 */
#include "test_fs_driver.h"

namespace {

lv_fs_drv_t driver;

void* open_file(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode) {
    // Any mode but plain read is refused before a File is allocated.
    if(mode != LV_FS_MODE_RD) return nullptr;
    File* file = storage_file_alloc(static_cast<Storage*>(drv->user_data));
    if(!storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        storage_file_free(file);
        return nullptr;
    }
    return file;
}

lv_fs_res_t close_file(lv_fs_drv_t*, void* file) {
    // Only frees the File; the result is always OK.
    storage_file_free(static_cast<File*>(file));
    return LV_FS_RES_OK;
}

lv_fs_res_t read_file(lv_fs_drv_t*, void* file, void* buffer, uint32_t count, uint32_t* read) {
    *read = (uint32_t)storage_file_read(static_cast<File*>(file), buffer, count);
    return storage_file_get_error(static_cast<File*>(file)) == FSE_OK ? LV_FS_RES_OK : LV_FS_RES_HW_ERR;
}

lv_fs_res_t seek_file(lv_fs_drv_t*, void* file, uint32_t position, lv_fs_whence_t whence) {
    File* f = static_cast<File*>(file);
    // The sum is formed in 64 bits and then cut to 32. SEEK_END adds position forward from the
    // end, so size 10 with position 3 asks for 13.
    uint64_t target = position;
    if(whence == LV_FS_SEEK_CUR) target += storage_file_tell(f);
    if(whence == LV_FS_SEEK_END) target += storage_file_size(f);
    return storage_file_seek(f, (uint32_t)target, true) ? LV_FS_RES_OK : LV_FS_RES_UNKNOWN;
}

lv_fs_res_t tell_file(lv_fs_drv_t*, void* file, uint32_t* position) {
    *position = (uint32_t)storage_file_tell(static_cast<File*>(file));
    return LV_FS_RES_OK;
}

} // namespace

void test_fs_driver_register(Storage* storage) {
    lv_fs_drv_init(&driver);
    driver.letter = 'C';
    driver.open_cb = open_file;
    driver.close_cb = close_file;
    driver.read_cb = read_file;
    driver.seek_cb = seek_file;
    driver.tell_cb = tell_file;
    driver.user_data = storage;
    lv_fs_drv_register(&driver);
}
