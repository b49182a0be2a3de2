/*
 * Normalizes path text held in VoraString. path_cleanup trims blanks and trailing slashes, and the
 * other functions build on it. path_append also trims its suffix by narrowing a begin/end pointer
 * pair, then appends only the characters kept.
 */
#include "path.h"

#include <cstdint>
#include <cstring>

#include "vora/core/check.h"

namespace {

constexpr const char* kBlanks = " \n\r\t";

bool in_set(char c, const char* set) {
    // '\0' is excluded because strchr finds a set's own terminator, which would put '\0' in every
    // set.
    return c != '\0' && strchr(set, c) != nullptr;
}

// Narrows [*begin, *end) to leave out the characters of set at both ends.
void trim_ends(const char** begin, const char** end, const char* set) {
    while(*end > *begin && in_set((*end)[-1], set)) --*end;
    while(*begin < *end && in_set(**begin, set)) ++*begin;
}

} // namespace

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
    // The search returns the last '/'. For "/ext/a/", cleanup gives "/ext/a", and the cut gives
    // "/ext". For "/x", the slash is at 0 and the result is empty.
    size_t slash = vora_string_search_rchar(dirname, '/', 0);
    if(slash != VORA_STRING_NPOS) vora_string_left(dirname, slash);
}

void path_append(VoraString* path, const char* suffix) {
    vora_check(path != nullptr);
    vora_check(suffix != nullptr);
    const uintptr_t own = (uintptr_t)vora_string_get_cstr(path);
    // The range includes the terminator's address, so a suffix pointing at the end of the path is
    // also copied.
    if((uintptr_t)suffix >= own && (uintptr_t)suffix <= own + vora_string_size(path)) {
        // Part of the path's own text, which changes below: copied first.
        VoraString* copy = vora_string_alloc_set_str(suffix);
        path_append(path, vora_string_get_cstr(copy));
        vora_string_free(copy);
        return;
    }
    // Blanks, then '/', go from both ends of the suffix.
    const char* begin = suffix;
    const char* end = suffix + strlen(suffix);
    // Blanks are trimmed before slashes, so " /a/ " gives "a", but "/ a" keeps the blank after its
    // '/'.
    trim_ends(&begin, &end, kBlanks);
    trim_ends(&begin, &end, "/");
    path_cleanup(path);
    vora_string_push_back(path, '/');
    if(*end == '\0') {
        vora_string_cat_str(path, begin); // nothing trimmed at its end: taken whole
        return;
    }
    // The kept range is not terminated at end, so it is copied one character at a time.
    for(const char* c = begin; c < end; c++) vora_string_push_back(path, *c);
}

void path_concat(const char* path, const char* suffix, VoraString* out_path) {
    vora_check(path != nullptr);
    vora_check(suffix != nullptr);
    vora_check(out_path != nullptr);
    vora_string_set_str(out_path, path);
    path_append(out_path, suffix);
}
