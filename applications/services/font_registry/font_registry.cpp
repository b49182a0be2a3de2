/*
 * Resolves a font path to a toolkit font in three steps: the compiled-in table, then the
 * string-keyed stb_ds map of fonts already loaded from files, then a fresh load through
 * lv_binfont_create, with the default font when all three fail. Each map entry holds a reference
 * count and an access stamp taken from the registry's counter, which only grows. Load adds a
 * reference and unload removes one, and both then run eviction, which drops at most one
 * unreferenced entry, the one with the oldest stamp, once the map holds the limit or more. Every
 * public call holds the registry mutex, and the helpers in the anonymous namespace expect it to be
 * held already.
 */
#include "font_registry_i.h"

#include <cstring>

#include "font_registry_map.h"
#include "lvgl_addons/fonts/lumo_fonts.h"
#include "vora/core/log.h"
#include "vora/core/record.h"

#define TAG FONT_REGISTRY_TAG

namespace {

// Paths are compared exactly with strcmp. A match never touches storage, even when the file is on
// the card.
const FontRegistryBaked font_registry_baked[] = {
    {"/ext/apps_assets/shared/fonts/lumo_regular_5.font", &lv_font_lumo_regular_5},
    {"/ext/apps_assets/shared/fonts/lumo_regular_9.font", &lv_font_lumo_regular_9},
    {"/ext/apps_assets/shared/fonts/lumo_regular_7.font", &lv_font_lumo_regular_7},
};

// The default is also in the compiled-in table, so unloading it is ignored like any compiled-in
// font.
const lv_font_t* const kDefaultFont = &lv_font_lumo_regular_5;

void lock(FontRegistry* registry) {
    vora_check(vora_mutex_acquire(registry->mutex, VoraWaitForever) == VoraStatusOk);
}

void unlock(FontRegistry* registry) {
    vora_check(vora_mutex_release(registry->mutex) == VoraStatusOk);
}

const lv_font_t* font_registry_get_baked_font(const char* font_path) {
    for(const FontRegistryBaked& baked : font_registry_baked) {
        if(strcmp(baked.simulated_path, font_path) == 0) {
            VORA_LOG_T(TAG, "Font \"%s\": baked", font_path);
            return baked.font;
        }
    }
    return nullptr;
}

// Recognises compiled-in fonts by pointer, so unload neither counts nor looks them up.
bool font_registry_unload_baked_font(const lv_font_t* font) {
    for(const FontRegistryBaked& baked : font_registry_baked) {
        if(baked.font == font) return true;
    }
    return false;
}

const lv_font_t* font_registry_get_loaded_font(FontRegistry* registry, const char* font_path) {
    // shgeti gives a negative index for a path not in the map.
    const ptrdiff_t index = shgeti(registry->loaded_fonts, font_path);
    if(index < 0) return nullptr;
    FontRegistryLoadedFontValue* value = &registry->loaded_fonts[index].value;
    value->references++;
    // A hit takes a reference and the newest stamp, which makes this entry the last one eviction
    // would pick.
    value->last_access = ++registry->access_counter;
    VORA_LOG_T(TAG, "Font \"%s\": references=%zu (+1)", font_path, value->references);
    return value->loaded_data;
}

size_t font_registry_get_file_size(FontRegistry* registry, const char* font_path) {
    FileInfo info = {};
    // A failed stat records size 0. The font is still loaded and returned.
    if(storage_common_stat(registry->storage, font_path, &info) != FSE_OK) return 0;
    return static_cast<size_t>(info.size);
}

void font_registry_cache_evict(FontRegistry* registry) {
    const ptrdiff_t count = shlen(registry->loaded_fonts);
    // With 7 or fewer entries nothing is evicted, unreferenced entries included, so they stay
    // cached for reuse.
    if(count < FONT_REGISTRY_CACHE_LIMIT) return;
    ptrdiff_t oldest = -1;
    for(ptrdiff_t i = 0; i < count; i++) {
        const FontRegistryLoadedFontValue& value = registry->loaded_fonts[i].value;
        if(value.references == 0 &&
           (oldest < 0 || value.last_access < registry->loaded_fonts[oldest].value.last_access)) {
            oldest = i;
        }
    }
    // When every entry is referenced nothing goes, and the map may grow past the limit.
    if(oldest < 0) return;
    FontRegistryLoadedFont* entry = &registry->loaded_fonts[oldest];
    VORA_LOG_T(TAG, "Font \"%s\": evicting from cache", entry->key);
    // The font is destroyed first while entry still points at its slot. After shdel, the map's
    // last entry may move into that slot.
    lv_binfont_destroy(const_cast<lv_font_t*>(entry->value.loaded_data));
    vora_assert(shdel(registry->loaded_fonts, entry->key));
}

const lv_font_t* font_registry_do_load_font(FontRegistry* registry, const char* font_path) {
    lv_font_t* font = lv_binfont_create(font_path);
    if(!font) return nullptr;
    // The file's size is recorded with the new entry: the eviction below may
    // delete another entry, which moves the map's last entry into its place.
    FontRegistryLoadedFontValue value = {};
    value.loaded_data = font;
    value.references = 1;
    value.last_access = ++registry->access_counter;
    value.estimated_memory_size = font_registry_get_file_size(registry, font_path);
    VORA_LOG_T(TAG, "Font \"%s\": references=1 (newly loaded)", font_path);
    // The map copies the key (see sh_new_strdup), so the caller's path need not outlive the call.
    shput(registry->loaded_fonts, font_path, value);
    // Eviction runs after the insert, so the new font counts toward the limit but is never chosen
    // because it holds a reference. For example, a load into 7 entries with one unreferenced ends
    // at 7.
    font_registry_cache_evict(registry);
    return font;
}

} // namespace

FontRegistry* font_registry_alloc(void) {
    FontRegistry* registry = static_cast<FontRegistry*>(vora_malloc(sizeof(FontRegistry)));
    registry->storage = static_cast<Storage*>(vora_record_open(RECORD_STORAGE));
    registry->mutex = vora_mutex_alloc(VoraMutexTypeNormal);
    // stb_ds needs a null map before sh_new_strdup.
    registry->loaded_fonts = nullptr;
    // Makes the map copy the path strings it stores as keys.
    sh_new_strdup(registry->loaded_fonts);
    return registry;
}

void font_registry_startup(void) {
    vora_record_create(RECORD_FONT_REGISTRY, font_registry_alloc());
}

const lv_font_t* font_registry_load_font(FontRegistry* registry, const char* font_path) {
    vora_assert(registry);
    vora_assert(font_path);
    lock(registry);
    const lv_font_t* font = font_registry_get_baked_font(font_path);
    if(!font) font = font_registry_get_loaded_font(registry, font_path);
    // A file is read only when the path is neither compiled in nor cached.
    if(!font) font = font_registry_do_load_font(registry, font_path);
    if(!font) {
        VORA_LOG_W(TAG, "Font \"%s\" failed to load, using default", font_path);
        font = kDefaultFont;
    }
    unlock(registry);
    return font;
}

void font_registry_unload_font(FontRegistry* registry, const lv_font_t* font) {
    vora_assert(registry);
    vora_assert(font);
    // Checked before locking, because the table never changes.
    if(font_registry_unload_baked_font(font)) return;
    lock(registry);
    const ptrdiff_t count = shlen(registry->loaded_fonts);
    FontRegistryLoadedFont* entry = nullptr;
    // The map is keyed by path, so finding a font by pointer takes a linear scan.
    for(ptrdiff_t i = 0; i < count; i++) {
        if(registry->loaded_fonts[i].value.loaded_data == font) {
            entry = &registry->loaded_fonts[i];
            break;
        }
    }
    if(!entry) vora_crash("Font provided to `unload` is not loaded in this FontRegistry");
    // More unloads than loads is a caller's error, not a count to wrap.
    vora_check(entry->value.references > 0);
    entry->value.references--;
    VORA_LOG_T(TAG, "Font \"%s\": references=%zu (-1)", entry->key, entry->value.references);
    // Eviction runs on release too: with 8 loaded, dropping a font's last reference evicts it at
    // once if it holds the oldest stamp.
    font_registry_cache_evict(registry);
    unlock(registry);
}

size_t font_registry_loaded_count(FontRegistry* registry) {
    lock(registry);
    const size_t count = static_cast<size_t>(shlen(registry->loaded_fonts));
    unlock(registry);
    return count;
}

const FontRegistryLoadedFontValue* font_registry_peek(FontRegistry* registry, const char* font_path) {
    lock(registry);
    const ptrdiff_t index = shgeti(registry->loaded_fonts, font_path);
    // The pointer is returned after unlocking, so it stays valid only until the next insert or
    // delete moves the map.
    const FontRegistryLoadedFontValue* value = index < 0 ? nullptr : &registry->loaded_fonts[index].value;
    unlock(registry);
    return value;
}
