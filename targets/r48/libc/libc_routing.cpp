// The C library's allocation, formatting, assertion and abort entry points,
// routed into the core runtime: everything that allocates on the chip (cJSON,
// zlib, the C library itself) takes its memory from the system heap, every
// formatted text comes from the system's own formatter, and a library
// assertion or an abort ends in the crash report.
//
// The reentrant variants (the `_r` names) are the ones the C library calls
// internally; the reentrancy structure they take is not needed here, since
// the heap serialises by itself.
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "vora/core/check.h"
#include "vora/core/memmgr.h"
#include "vora/core/printf.h"

struct _reent;

extern "C" {

void* malloc(size_t size) {
    return vora_malloc(size);
}
void free(void* pointer) {
    vora_free(pointer);
}
void* calloc(size_t count, size_t size) {
    return vora_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    return vora_realloc(pointer, size);
}
char* strdup(const char* text) {
    return vora_strdup(text);
}

void* _malloc_r(struct _reent*, size_t size) {
    return vora_malloc(size);
}
void _free_r(struct _reent*, void* pointer) {
    vora_free(pointer);
}
void* _calloc_r(struct _reent*, size_t count, size_t size) {
    return vora_calloc(count, size);
}
void* _realloc_r(struct _reent*, void* pointer, size_t size) {
    return vora_realloc(pointer, size);
}
char* _strdup_r(struct _reent*, const char* text) {
    return vora_strdup(text);
}

int vsnprintf(char* buffer, size_t size, const char* format, va_list arguments) {
    return vora_vsnprintf(buffer, size, format, arguments);
}
int snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = vora_vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}
int vsprintf(char* buffer, const char* format, va_list arguments) {
    return vora_vsnprintf(buffer, SIZE_MAX, format, arguments);
}
int sprintf(char* buffer, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = vora_vsnprintf(buffer, SIZE_MAX, format, arguments);
    va_end(arguments);
    return length;
}

// The C library's file layer: this system opens no C streams (text is
// formatted into buffers and logged), so no descriptor exists and every call
// fails. String streams (sscanf, used by cJSON) never reach these.
int _read(int, void*, size_t) {
    errno = EBADF;
    return -1;
}
int _write(int, const void*, size_t) {
    errno = EBADF;
    return -1;
}
int _close(int) {
    errno = EBADF;
    return -1;
}
long _lseek(int, long, int) {
    errno = EBADF;
    return -1;
}

[[noreturn]] void __assert_func(const char*, int, const char*, const char* expression) {
    vora_crash(expression);
}
[[noreturn]] void abort(void) {
    vora_crash("AbortHandler");
}

} // extern "C"
