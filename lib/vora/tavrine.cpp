/*
 * Runs the firmware's start-up once the board is up: logs the firmware version banner, then the
 * boot mode stored in non-volatile memory, then starts the services and logs that start-up is
 * complete.
 */
#include "vora/tavrine.h"

#include "firmware_applications_u5/applications.h"
#include "vora/core/log.h"
#include "vora_hal/nvm.h"

#define TAG "Tavrine"

// A null version gives a single "No build info" line. Otherwise one log entry holds the version,
// build date, commit with branch number, a dirty marker and the branch.
void tavrine_print_version(const char* name, const Version* version) {
    if(!version) {
        VORA_LOG_I(TAG, "No build info for %s", name);
        return;
    }
    VORA_LOG_I(
        TAG,
        "\r\n\t%s version:\t%s\r\n\tBuild date:\t\t%s\r\n\tGit Commit:\t\t%s (%s)%s\r\n\tGit Branch:\t\t%s",
        name,
        version_get_version(version),
        version_get_builddate(version),
        version_get_githash(version),
        version_get_gitbranchnum(version),
        version_get_dirty_flag(version) ? " (dirty)" : "",
        version_get_gitbranch(version));
}

void tavrine_init(void) {
    tavrine_print_version("Firmware", version_get());
    VORA_LOG_I(TAG, "Boot mode %d", (int)vora_hal_nvm_get_boot_mode());
    tavrine_init_services();
    VORA_LOG_I(TAG, "Startup complete");
}
