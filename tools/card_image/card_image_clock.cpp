// What the filesystem layer asks of the program that uses it, for host
// commands that run no firmware: the volumes on partitions 1 and 2 of the
// card, and the host's clock for time stamps. Programs with the firmware
// inside take both from the firmware's card driver.
#include <ctime>

#include "fatfs/ff.h"

PARTITION VolToPart[FF_VOLUMES] = {{0, 1}, {0, 2}};

DWORD get_fattime(void) {
    const time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    return ((DWORD)(t.tm_year - 80) << 25) | ((DWORD)(t.tm_mon + 1) << 21) | ((DWORD)t.tm_mday << 16) |
           ((DWORD)t.tm_hour << 11) | ((DWORD)t.tm_min << 5) | ((DWORD)t.tm_sec / 2);
}
