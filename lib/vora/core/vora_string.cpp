/*
 * Implements a growable text buffer in small-string form: up to 6 characters and a terminator live
 * in the struct, and heap stays null until the text outgrows them. The text is kept terminated so
 * data() can serve as a C string, and public calls check size < capacity and the terminator on
 * entry. Growth goes through ensure_capacity at 1.5 times the needed bytes, and the append and set
 * helpers handle a source lying inside the string's own buffer.
 */
#include "vora_string.h"

#include "check.h"
#include "memmgr.h"
#include "printf.h"

#include <cstdint>
#include <cstring>

namespace {
constexpr size_t kInlineSize = 7;
}

// capacity equals kInlineSize whenever heap is null; otherwise it is the heap block's size.
struct VoraString {
    char* heap; // null while the text is inline
    size_t size;
    size_t capacity; // bytes available, terminator included
    char inline_text[kInlineSize];
};

namespace {

char* data(VoraString* s) {
    return s->heap != nullptr ? s->heap : s->inline_text;
}
const char* data(const VoraString* s) {
    return s->heap != nullptr ? s->heap : s->inline_text;
}

// Every operation keeps at least one byte beyond the text, with a terminator right after the text.
void check_invariants(const VoraString* s) {
    vora_check(s != nullptr);
    vora_check(s->size < s->capacity);
    vora_check(data(s)[s->size] == '\0');
}

// Makes room for `needed` bytes (terminator included): the buffer becomes
// needed + needed / 2 bytes; inline text moves into it.
void ensure_capacity(VoraString* s, size_t needed) {
    if(needed <= s->capacity) return;
    // Example: needed 8 gives 8 + 4 = 12 bytes.
    size_t capacity = needed + needed / 2;
    // Fails only when a huge request makes the sum wrap around.
    vora_check(capacity > needed);
    if(s->heap != nullptr) {
        s->heap = (char*)vora_realloc(s->heap, capacity);
    } else {
        char* heap = (char*)vora_malloc(capacity);
        // size + 1 also copies the terminator.
        memcpy(heap, s->inline_text, s->size + 1);
        s->heap = heap;
    }
    s->capacity = capacity;
}

void set_bytes(VoraString* s, const char* bytes, size_t length) {
    // A source inside our own buffer is never longer than the content, so no
    // reallocation moves it.
    vora_check(length < (size_t)-1);
    ensure_capacity(s, length + 1);
    char* d = data(s);
    memmove(d, bytes, length);
    d[length] = '\0';
    s->size = length;
}

// The source offset is noted before growing, because growth can move or free the old buffer.
// Appending "abcd" to itself needs 9 bytes and moves to a 13-byte heap block, so the source is
// re-pointed there and the result is "abcdabcd".
void append_bytes(VoraString* s, const char* bytes, size_t length) {
    // Guards size + length + 1 against overflow.
    vora_check(length < (size_t)-1 - s->size);
    char* old = data(s);
    uintptr_t address = (uintptr_t)bytes;
    bool own = address >= (uintptr_t)old && address < (uintptr_t)old + s->capacity;
    size_t offset = own ? (size_t)(bytes - old) : 0;
    ensure_capacity(s, s->size + length + 1);
    char* d = data(s);
    if(own) bytes = d + offset;
    memmove(d + s->size, bytes, length);
    s->size += length;
    d[s->size] = '\0';
}

} // namespace

VoraString* vora_string_alloc(void) {
    VoraString* s = (VoraString*)vora_malloc(sizeof(VoraString));
    s->heap = nullptr;
    s->size = 0;
    s->capacity = kInlineSize;
    s->inline_text[0] = '\0';
    check_invariants(s);
    return s;
}

VoraString* vora_string_alloc_set_str(const char* text) {
    VoraString* s = vora_string_alloc();
    vora_string_set_str(s, text);
    return s;
}

VoraString* vora_string_alloc_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VoraString* s = vora_string_alloc_vprintf(format, args);
    va_end(args);
    return s;
}

VoraString* vora_string_alloc_vprintf(const char* format, va_list args) {
    VoraString* s = vora_string_alloc();
    vora_string_vprintf(s, format, args);
    return s;
}

void vora_string_free(VoraString* s) {
    check_invariants(s);
    if(s->heap != nullptr) vora_free(s->heap);
    vora_free(s);
}

// Frees any heap block rather than keeping its capacity.
void vora_string_reset(VoraString* s) {
    check_invariants(s);
    if(s->heap != nullptr) vora_free(s->heap);
    s->heap = nullptr;
    s->size = 0;
    s->capacity = kInlineSize;
    s->inline_text[0] = '\0';
    check_invariants(s);
}

// Capacity becomes alloc but never less than size + 1, and it can shrink. For example, size 3 with
// alloc 2 gives 4, which is at most 7, so the text returns inline with capacity 7. An alloc of 20
// gives a 20-byte heap block.
void vora_string_reserve(VoraString* s, size_t alloc) {
    check_invariants(s);
    size_t capacity = alloc > s->size + 1 ? alloc : s->size + 1;
    if(capacity > kInlineSize) {
        if(s->heap != nullptr) {
            s->heap = (char*)vora_realloc(s->heap, capacity);
        } else {
            char* heap = (char*)vora_malloc(capacity);
            memcpy(heap, s->inline_text, s->size + 1);
            s->heap = heap;
        }
        s->capacity = capacity;
    } else {
        if(s->heap != nullptr) {
            memcpy(s->inline_text, s->heap, s->size + 1);
            vora_free(s->heap);
            s->heap = nullptr;
        }
        s->capacity = kInlineSize;
    }
    check_invariants(s);
}

const char* vora_string_get_cstr(const VoraString* s) {
    check_invariants(s);
    return data(s);
}

size_t vora_string_size(const VoraString* s) {
    check_invariants(s);
    return s->size;
}

bool vora_string_empty(const VoraString* s) {
    check_invariants(s);
    return s->size == 0;
}

char vora_string_get_char(const VoraString* s, size_t index) {
    check_invariants(s);
    vora_check(index < s->size);
    return data(s)[index];
}

void vora_string_set(VoraString* s, const VoraString* source) {
    check_invariants(s);
    check_invariants(source);
    if(s != source) set_bytes(s, data(source), source->size);
    check_invariants(s);
}

void vora_string_set_str(VoraString* s, const char* text) {
    check_invariants(s);
    vora_check(text != nullptr);
    set_bytes(s, text, strlen(text));
    check_invariants(s);
}

void vora_string_cat(VoraString* s, const VoraString* tail) {
    check_invariants(s);
    check_invariants(tail);
    append_bytes(s, data(tail), tail->size);
    check_invariants(s);
}

void vora_string_cat_str(VoraString* s, const char* text) {
    check_invariants(s);
    vora_check(text != nullptr);
    append_bytes(s, text, strlen(text));
    check_invariants(s);
}

void vora_string_push_back(VoraString* s, char c) {
    check_invariants(s);
    // Inline with size 5 writes in place. At size 6 the char goes through append_bytes, which
    // grows from 8 needed bytes to 12.
    if(s->size + 1 < s->capacity) {
        // Room for it: paths are built a character at a time.
        char* d = data(s);
        d[s->size++] = c;
        d[s->size] = '\0';
        return;
    }
    append_bytes(s, &c, 1);
    check_invariants(s);
}

int vora_string_printf(VoraString* s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vora_string_vprintf(s, format, args);
    va_end(args);
    return result;
}

// vsnprintf returns the full length even when the output is cut, so result + 1 beyond capacity
// means a second pass using the copy taken before args was consumed. For example, capacity 7 and
// an 11-character result grow to 18. A negative result leaves the string empty.
int vora_string_vprintf(VoraString* s, const char* format, va_list args) {
    check_invariants(s);
    vora_check(format != nullptr);
    va_list retry;
    va_copy(retry, args);
    int result = vora_vsnprintf(data(s), s->capacity, format, args);
    if(result > 0 && (size_t)result + 1 > s->capacity) {
        // Did not fit: the buffer holds a cut text; grow and format again.
        s->size = 0;
        data(s)[0] = '\0';
        ensure_capacity(s, (size_t)result + 1);
        int again = vora_vsnprintf(data(s), s->capacity, format, retry);
        vora_check(again == result);
    }
    va_end(retry);
    s->size = result < 0 ? 0 : (size_t)result;
    data(s)[s->size] = '\0';
    check_invariants(s);
    return result;
}

int vora_string_cat_printf(VoraString* s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vora_string_cat_vprintf(s, format, args);
    va_end(args);
    return result;
}

// Formatting into a temporary string means a failed or negative format never disturbs the existing
// text.
int vora_string_cat_vprintf(VoraString* s, const char* format, va_list args) {
    check_invariants(s);
    VoraString* tail = vora_string_alloc();
    int result = vora_string_vprintf(tail, format, args);
    vora_string_cat(s, tail);
    vora_string_free(tail);
    return result;
}

int vora_string_cmp(const VoraString* s, const VoraString* other) {
    check_invariants(s);
    check_invariants(other);
    return strcmp(data(s), data(other));
}

int vora_string_cmp_str(const VoraString* s, const char* text) {
    check_invariants(s);
    vora_check(text != nullptr);
    return strcmp(data(s), text);
}

bool vora_string_start_with_str(const VoraString* s, const char* text) {
    check_invariants(s);
    vora_check(text != nullptr);
    // An empty prefix always matches.
    return strncmp(data(s), text, strlen(text)) == 0;
}

bool vora_string_end_with_str(const VoraString* s, const char* text) {
    check_invariants(s);
    vora_check(text != nullptr);
    size_t length = strlen(text);
    return s->size >= length && memcmp(data(s) + s->size - length, text, length) == 0;
}

// The returned index counts from the start of the whole string, not from start.
size_t vora_string_search_str(const VoraString* s, const char* needle, size_t start) {
    check_invariants(s);
    vora_check(needle != nullptr);
    vora_check(start <= s->size);
    const char* found = strstr(data(s) + start, needle);
    return found != nullptr ? (size_t)(found - data(s)) : VORA_STRING_NPOS;
}

size_t vora_string_search_char(const VoraString* s, char c, size_t start) {
    check_invariants(s);
    vora_check(start <= s->size);
    const char* found = strchr(data(s) + start, c);
    return found != nullptr ? (size_t)(found - data(s)) : VORA_STRING_NPOS;
}

// Finds the last c at or after start, never before it; c = '\0' matches the terminator and returns
// size, as with the strchr search above.
size_t vora_string_search_rchar(const VoraString* s, char c, size_t start) {
    check_invariants(s);
    vora_check(start <= s->size);
    const char* found = strrchr(data(s) + start, c);
    return found != nullptr ? (size_t)(found - data(s)) : VORA_STRING_NPOS;
}

// Keeps the first index characters; an index at or past the end changes nothing.
void vora_string_left(VoraString* s, size_t index) {
    check_invariants(s);
    if(index < s->size) {
        s->size = index;
        data(s)[index] = '\0';
    }
    check_invariants(s);
}

// Drops the first index characters but keeps the capacity: "abcdef" with index 2 becomes "cdef";
// an index at or past the end empties the string.
void vora_string_right(VoraString* s, size_t index) {
    check_invariants(s);
    char* d = data(s);
    if(index >= s->size) {
        s->size = 0;
    } else {
        memmove(d, d + index, s->size - index);
        s->size -= index;
    }
    d[s->size] = '\0';
    check_invariants(s);
}

// Trims the end first, then the front. '\0' is excluded because strchr would match the set's own
// terminator. With set " \n", "  ab \n" becomes "ab".
void vora_string_trim(VoraString* s, const char* set) {
    check_invariants(s);
    vora_check(set != nullptr);
    char* d = data(s);
    auto in_set = [set](char c) { return c != '\0' && strchr(set, c) != nullptr; };
    while(s->size > 0 && in_set(d[s->size - 1])) --s->size;
    size_t first = 0;
    while(first < s->size && in_set(d[first])) ++first;
    memmove(d, d + first, s->size - first);
    s->size -= first;
    d[s->size] = '\0';
    check_invariants(s);
}

// When the lengths differ, the tail moves first, terminator included. For "abcdef" with pos 1, len
// 2 and "XYZ", "def" and the terminator move to index 4, and writing "XYZ" then gives "aXYZdef".
void vora_string_replace_at(VoraString* s, size_t pos, size_t len, const char* text) {
    check_invariants(s);
    vora_check(text != nullptr);
    vora_check(pos <= s->size && len <= s->size - pos);
    size_t r = strlen(text);
    if(len != r) {
        size_t new_size = s->size - len + r;
        ensure_capacity(s, new_size + 1);
        char* d = data(s);
        memmove(d + pos + r, d + pos + len, s->size - pos - len + 1);
        s->size = new_size;
    }
    memcpy(data(s) + pos, text, r);
    check_invariants(s);
}
