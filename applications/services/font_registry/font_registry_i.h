#pragma once
// The registry's state, shared with its tests.
#include <cstddef>

#include "font_registry.h"
#include "services/storage/storage.h"
#include "vora/core/mutex.h"

#define FONT_REGISTRY_TAG "FontRegistry"
// Eviction runs only while this many fonts or more are loaded from files.
#define FONT_REGISTRY_CACHE_LIMIT 8

typedef struct {
    const lv_font_t* loaded_data;
    size_t references;
    size_t last_access;
    size_t estimated_memory_size; // bytes of the font file, for information
} FontRegistryLoadedFontValue;

typedef struct {
    char* key; // owned copy of the path
    FontRegistryLoadedFontValue value;
} FontRegistryLoadedFont;

typedef struct {
    const char* simulated_path;
    const lv_font_t* font;
} FontRegistryBaked;

struct FontRegistry {
    Storage* storage;
    VoraMutex* mutex;
    FontRegistryLoadedFont* loaded_fonts; // string-keyed hash map
    size_t access_counter;
};

FontRegistry* font_registry_alloc(void);
// Entries of the map, for tests: the number loaded and the one for a path.
size_t font_registry_loaded_count(FontRegistry* registry);
const FontRegistryLoadedFontValue* font_registry_peek(FontRegistry* registry, const char* font_path);
