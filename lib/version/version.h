/*
 * Declares the Version record and the getters that read it; the magic, major and minor values come
 * from the macros here, the rest from version_info.h.
 */
#pragma once
// The version record of a build.
#include <cstdint>

#define VERSION_MAGIC 0xBE40U
#define VERSION_MAJOR 1U
#define VERSION_MINOR 0U

typedef struct {
    // Filled with VERSION_MAGIC in the record that version.cpp builds.
    uint16_t magic;
    uint8_t major;
    uint8_t minor;
    const char* git_hash;
    const char* git_branch;
    const char* build_date;
    const char* version;
    uint8_t target;
    bool build_is_dirty;
    const char* firmware_origin;
    const char* git_origin;
} Version;

const Version* version_get(void);
const char* version_get_githash(const Version* v);
const char* version_get_gitbranch(const Version* v);
const char* version_get_gitbranchnum(const Version* v);
const char* version_get_builddate(const Version* v);
const char* version_get_version(const Version* v);
uint8_t version_get_target(const Version* v);
bool version_get_dirty_flag(const Version* v);
const char* version_get_firmware_origin(const Version* v);
const char* version_get_git_origin(const Version* v);
