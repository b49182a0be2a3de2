#pragma once
// The toolkit's file-system driver over the storage client: drive letter C,
// a 5120-byte read cache per open file, storage paths passed through as they
// are ("/ext/apps_assets/..."). Each open file is a storage File*.
#include "lvgl.h"

#ifdef __cplusplus
extern "C" {
#endif

extern lv_fs_drv_t lv_storage_fs_driver;

// Opens the record "storage" (waits for the storage service), keeps it as the
// driver's user data and registers the driver. Call right after lv_init.
void lv_storage_driver_init(void);

void* lv_storage_fs_open(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode);
lv_fs_res_t lv_storage_fs_close(lv_fs_drv_t* drv, void* file_p);
lv_fs_res_t lv_storage_fs_read(lv_fs_drv_t* drv, void* file_p, void* buf, uint32_t btr, uint32_t* br);
lv_fs_res_t lv_storage_fs_write(lv_fs_drv_t* drv, void* file_p, const void* buf, uint32_t btw, uint32_t* bw);
lv_fs_res_t lv_storage_fs_seek(lv_fs_drv_t* drv, void* file_p, uint32_t pos, lv_fs_whence_t whence);
lv_fs_res_t lv_storage_fs_tell(lv_fs_drv_t* drv, void* file_p, uint32_t* pos_p);
void* lv_storage_fs_dir_open(lv_fs_drv_t* drv, const char* path);
lv_fs_res_t lv_storage_fs_dir_read(lv_fs_drv_t* drv, void* dir, char* fn, uint32_t fn_len);
lv_fs_res_t lv_storage_fs_dir_close(lv_fs_drv_t* drv, void* dir);
lv_fs_res_t lv_storage_fs_convert_res(bool storage_result);

#ifdef __cplusplus
}
#endif
