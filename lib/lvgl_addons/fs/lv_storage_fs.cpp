/*
 * Adapts the toolkit's file-system driver callbacks to the storage client. lv_storage_driver_init
 * keeps the opened storage record in the driver's user_data, and each open callback allocates its
 * File from it. Every other callback casts the toolkit's opaque handle back to File*. Storage
 * outcomes fold into LV_FS_RES_OK or LV_FS_RES_HW_ERR through lv_storage_fs_convert_res. Both
 * close callbacks free the File, so a handle is gone after close.
 */
#include "lvgl_addons/fs/lv_storage_fs.h"

#include "services/storage/storage.h"
#include "vora/core/record.h"

lv_fs_drv_t lv_storage_fs_driver = {
    .letter = 'C',
    .cache_size = 5120,
    .ready_cb = nullptr,
    .open_cb = lv_storage_fs_open,
    .close_cb = lv_storage_fs_close,
    .read_cb = lv_storage_fs_read,
    .write_cb = lv_storage_fs_write,
    .seek_cb = lv_storage_fs_seek,
    .tell_cb = lv_storage_fs_tell,
    .dir_open_cb = lv_storage_fs_dir_open,
    .dir_read_cb = lv_storage_fs_dir_read,
    .dir_close_cb = lv_storage_fs_dir_close,
    .user_data = nullptr,
};

void lv_storage_driver_init(void) {
    // This must run before any open, since both open callbacks take their Storage* from user_data,
    // which is nullptr until here.
    lv_storage_fs_driver.user_data = vora_record_open(RECORD_STORAGE);
    lv_fs_drv_register(&lv_storage_fs_driver);
}

lv_fs_res_t lv_storage_fs_convert_res(bool storage_result) {
    return storage_result ? LV_FS_RES_OK : LV_FS_RES_HW_ERR;
}

void* lv_storage_fs_open(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode) {
    File* file = storage_file_alloc((Storage*)drv->user_data);
    // Any mode but plain read, write-only included, opens read-write.
    FS_AccessMode access = mode == LV_FS_MODE_RD ? FSAM_READ : FSAM_READ_WRITE;
    // FSOM_OPEN_EXISTING makes a missing file fail even for writing, so nothing is created; the
    // File is freed before returning nullptr.
    if(!storage_file_open(file, path, access, FSOM_OPEN_EXISTING)) {
        storage_file_free(file);
        return nullptr;
    }
    return file;
}

lv_fs_res_t lv_storage_fs_close(lv_fs_drv_t*, void* file_p) {
    File* file = (File*)file_p;
    // The File is freed whether or not the close succeeded; only the close result is reported.
    bool ok = storage_file_close(file);
    storage_file_free(file);
    return lv_storage_fs_convert_res(ok);
}

// A storage error is a hardware error; a short read at the end of the file
// is a success with the bytes that were there.
lv_fs_res_t lv_storage_fs_read(lv_fs_drv_t*, void* file_p, void* buf, uint32_t btr, uint32_t* br) {
    File* file = (File*)file_p;
    *br = (uint32_t)storage_file_read(file, buf, btr);
    // The error state decides the result, not the count: reading 16 bytes at position 6 of a
    // 10-byte file gives br 4 and OK.
    return lv_storage_fs_convert_res(storage_file_get_error(file) == FSE_OK);
}

lv_fs_res_t lv_storage_fs_write(lv_fs_drv_t*, void* file_p, const void* buf, uint32_t btw, uint32_t* bw) {
    File* file = (File*)file_p;
    *bw = (uint32_t)storage_file_write(file, buf, btw);
    return lv_storage_fs_convert_res(storage_file_get_error(file) == FSE_OK);
}

lv_fs_res_t lv_storage_fs_seek(lv_fs_drv_t*, void* file_p, uint32_t pos, lv_fs_whence_t whence) {
    File* file = (File*)file_p;
    uint32_t target = 0;
    switch(whence) {
        case LV_FS_SEEK_SET: target = pos; break;
        // pos is unsigned, so a current-relative seek can only move forward.
        case LV_FS_SEEK_CUR: target = (uint32_t)storage_file_tell(file) + pos; break;
        case LV_FS_SEEK_END: {
            uint32_t size = (uint32_t)storage_file_size(file);
            // pos counts back from the end and clamps at the start: size 10 with pos 3 gives 7,
            // and pos 11 gives 0.
            target = pos <= size ? size - pos : 0;
            break;
        }
        // An unknown whence seeks to the start, whatever pos is.
        default: target = 0; break;
    }
    return lv_storage_fs_convert_res(storage_file_seek(file, target, true));
}

lv_fs_res_t lv_storage_fs_tell(lv_fs_drv_t*, void* file_p, uint32_t* pos_p) {
    *pos_p = (uint32_t)storage_file_tell((File*)file_p);
    return LV_FS_RES_OK;
}

void* lv_storage_fs_dir_open(lv_fs_drv_t* drv, const char* path) {
    File* dir = storage_file_alloc((Storage*)drv->user_data);
    if(!storage_dir_open(dir, path)) {
        storage_file_free(dir);
        return nullptr;
    }
    return dir;
}

lv_fs_res_t lv_storage_fs_dir_read(lv_fs_drv_t*, void* dir, char* fn, uint32_t fn_len) {
    // The storage API takes a 16-bit length: a larger buffer is used up to
    // that length, and an empty one gets no name at all.
    uint16_t len = fn_len > UINT16_MAX ? (uint16_t)UINT16_MAX : (uint16_t)fn_len;
    // Passing nullptr for the file info asks only for the name; running out of entries comes back
    // as LV_FS_RES_HW_ERR.
    return lv_storage_fs_convert_res(storage_dir_read((File*)dir, nullptr, len ? fn : nullptr, len));
}

lv_fs_res_t lv_storage_fs_dir_close(lv_fs_drv_t*, void* dir) {
    File* file = (File*)dir;
    bool ok = storage_dir_close(file);
    storage_file_free(file);
    return lv_storage_fs_convert_res(ok);
}
