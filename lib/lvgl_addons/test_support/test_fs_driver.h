#pragma once
// For tests of the toolkit's users: a file-system driver on the default
// letter over the storage client, reading only (fonts and images).
#include "lvgl.h"
#include "services/storage/storage.h"

// Registers the driver; storage must stay valid while the toolkit reads.
void test_fs_driver_register(Storage* storage);
