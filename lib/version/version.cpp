/*
 * Serves one build-time Version record, filled from the version_info.h macros, through getters in
 * which a null pointer stands for this build's own record.
 */
#include "version/version.h"

#include "version_info.h"

static const Version version = {
    VERSION_MAGIC,
    VERSION_MAJOR,
    VERSION_MINOR,
    VERSION_GIT_HASH,
    VERSION_GIT_BRANCH,
    VERSION_BUILD_DATE,
    VERSION_TEXT,
    VERSION_TARGET,
    VERSION_DIRTY != 0,
    VERSION_FIRMWARE_ORIGIN,
    VERSION_GIT_ORIGIN,
};

const Version* version_get(void) {
    return &version;
}

static const Version* pick(const Version* v) {
    // Used by every getter except the dirty flag and the branch number.
    return v ? v : &version;
}

const char* version_get_githash(const Version* v) {
    return pick(v)->git_hash;
}

const char* version_get_gitbranch(const Version* v) {
    return pick(v)->git_branch;
}

// The argument is ignored and the answer is always "0".
const char* version_get_gitbranchnum(const Version*) {
    return "0";
}

const char* version_get_builddate(const Version* v) {
    return pick(v)->build_date;
}

const char* version_get_version(const Version* v) {
    return pick(v)->version;
}

uint8_t version_get_target(const Version* v) {
    return pick(v)->target;
}

bool version_get_dirty_flag(const Version* v) {
    // A null pointer gives false here rather than this build's own flag.
    return v ? v->build_is_dirty : false;
}

const char* version_get_firmware_origin(const Version* v) {
    return pick(v)->firmware_origin;
}

const char* version_get_git_origin(const Version* v) {
    return pick(v)->git_origin;
}
