#include "path.h"

#include "vora/core/check.h"

namespace {
constexpr const char* kBlanks = " \n\r\t";
}

void path_cleanup(VoraString* path) {
    vora_check(path != nullptr);
    vora_string_trim(path, kBlanks);
    size_t size = vora_string_size(path);
    while(size > 0 && vora_string_get_char(path, size - 1) == '/') --size;
    vora_string_left(path, size);
}

void path_extract_dirname(const char* path, VoraString* dirname) {
    vora_check(path != nullptr);
    vora_check(dirname != nullptr);
    vora_string_set_str(dirname, path);
    path_cleanup(dirname);
    size_t slash = vora_string_search_rchar(dirname, '/', 0);
    if(slash != VORA_STRING_NPOS) vora_string_left(dirname, slash);
}

void path_append(VoraString* path, const char* suffix) {
    vora_check(path != nullptr);
    vora_check(suffix != nullptr);
    // Copied first: the suffix may be part of the path's own text.
    VoraString* component = vora_string_alloc_set_str(suffix);
    vora_string_trim(component, kBlanks);
    vora_string_trim(component, "/");
    path_cleanup(path);
    vora_string_cat_printf(path, "/%s", vora_string_get_cstr(component));
    vora_string_free(component);
}

void path_concat(const char* path, const char* suffix, VoraString* out_path) {
    vora_check(path != nullptr);
    vora_check(suffix != nullptr);
    vora_check(out_path != nullptr);
    vora_string_set_str(out_path, path);
    path_append(out_path, suffix);
}
