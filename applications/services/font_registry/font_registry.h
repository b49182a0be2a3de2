#pragma once
// Font registry: turns a font's file path into a toolkit font, shared by all
// users with a reference count, cached after the last user is gone and
// evicted least recently used first once 8 or more files are loaded. Three
// compiled-in fonts answer to their paths without any file access; a font
// that cannot be loaded is replaced by the 5-pixel compiled-in font.
//
// Get the registry with vora_record_open(RECORD_FONT_REGISTRY).
#include "lvgl.h"

#define RECORD_FONT_REGISTRY "font_registry"

typedef struct FontRegistry FontRegistry;

// The start-up hook: creates the registry and publishes it.
void font_registry_startup(void);

// A font for the path, never null. Every result that is not a compiled-in
// font holds one reference that the caller gives back with unload.
const lv_font_t* font_registry_load_font(FontRegistry* registry, const char* font_path);
// Gives back one reference; compiled-in fonts are accepted and ignored. A
// font the registry did not hand out stops the system.
void font_registry_unload_font(FontRegistry* registry, const lv_font_t* font);
