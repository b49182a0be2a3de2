#pragma once
// VoraString: the growable, always NUL-terminated byte string used for all
// text. Texts of up to 6 bytes live inside the object; longer ones in a heap
// buffer that grows to 1.5 times the size needed and only shrinks through
// vora_string_reserve or vora_string_reset.
//
// Every operation checks its arguments and the string's invariants and stops
// the system on a violation (null handle or text, index out of range...), so
// nothing here returns an error. A string belongs to one thread at a time.
#include <cstdarg>
#include <cstddef>

typedef struct VoraString VoraString;

// The result of a search that finds nothing.
#define VORA_STRING_NPOS ((size_t)-1)

VoraString* vora_string_alloc(void);
VoraString* vora_string_alloc_set_str(const char* text);
VoraString* vora_string_alloc_printf(const char* format, ...);
VoraString* vora_string_alloc_vprintf(const char* format, va_list args);
void vora_string_free(VoraString* string);

// Empty again, back in inline storage.
void vora_string_reset(VoraString* string);
// Capacity (terminator included) becomes exactly max(alloc, size + 1); at 7
// bytes or less the text moves back inline.
void vora_string_reserve(VoraString* string, size_t alloc);

// Valid until the next modifying operation on the string.
const char* vora_string_get_cstr(const VoraString* string);
size_t vora_string_size(const VoraString* string);
bool vora_string_empty(const VoraString* string);
char vora_string_get_char(const VoraString* string, size_t index);

void vora_string_set(VoraString* string, const VoraString* source);
void vora_string_set_str(VoraString* string, const char* text);
void vora_string_cat(VoraString* string, const VoraString* tail);
void vora_string_cat_str(VoraString* string, const char* text);
void vora_string_push_back(VoraString* string, char c);

// Replace the content with formatted text and return the formatter's result
// (a negative result leaves the string empty). No argument may point into the
// string's own text.
int vora_string_printf(VoraString* string, const char* format, ...);
int vora_string_vprintf(VoraString* string, const char* format, va_list args);
// Append formatted text; arguments may point into the string's own text.
int vora_string_cat_printf(VoraString* string, const char* format, ...);
int vora_string_cat_vprintf(VoraString* string, const char* format, va_list args);

// Comparison and search see the text up to its first NUL byte. Comparison is
// byte-wise on unsigned bytes.
int vora_string_cmp(const VoraString* string, const VoraString* other);
int vora_string_cmp_str(const VoraString* string, const char* text);
bool vora_string_start_with_str(const VoraString* string, const char* text);
bool vora_string_end_with_str(const VoraString* string, const char* text);
// Searches look at or after start (start <= size); VORA_STRING_NPOS if absent.
size_t vora_string_search_str(const VoraString* string, const char* needle, size_t start);
size_t vora_string_search_char(const VoraString* string, char c, size_t start);
size_t vora_string_search_rchar(const VoraString* string, char c, size_t start);

// Keeps the first index bytes (no change when index >= size).
void vora_string_left(VoraString* string, size_t index);
// Drops the first index bytes (empty when index >= size).
void vora_string_right(VoraString* string, size_t index);
// Removes bytes found in set from the end, then from the start.
void vora_string_trim(VoraString* string, const char* set);
// Replaces len bytes at pos with text (pos + len <= size). The text must not
// point into the string's own buffer.
void vora_string_replace_at(VoraString* string, size_t pos, size_t len, const char* text);
