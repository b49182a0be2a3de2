#pragma once
// The hash map of loaded fonts (stb_ds) with the system heap.
#include "vora/core/check.h"
#include "vora/core/memmgr.h"

#define STBDS_REALLOC(context, pointer, size) vora_realloc(pointer, size)
#define STBDS_FREE(context, pointer) vora_free(pointer)
#define STBDS_ASSERT(condition) vora_assert(condition)
#include <stb_ds.h>
