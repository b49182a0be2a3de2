#pragma once
// The toolkit's file system over the storage service: fonts and images are
// opened by their storage paths ("/ext/apps_assets/...").
#include "lvgl.h"

// Opens the record "storage" (waiting for the storage service) and registers
// the driver under the letter C. Call once, right after lv_init.
void lv_storage_driver_init(void);

extern lv_fs_drv_t lv_storage_fs_driver;
