#pragma once
// The system's own text formatter. It needs no heap and no C library printf,
// so it can be used from any thread, before the heap exists and in the crash
// path.
//
// Conversions: d i u x X o c s p % and b (base 2); floating point f F e E g G
// and a A. Flags "-", "+", " ", "#", "0"; width and precision, also given as
// "*"; length modifiers hh h l ll j z t (and L for long double).
//
// Differences from the C library:
// - %p prints the pointer's value as upper-case hexadecimal, zero-padded to at
//   least 8 digits, without prefix (exactly 8 digits on the chip).
// - %b prints base 2 ("#" adds "0b" to a nonzero value).
// - an unknown conversion letter is copied to the output unchanged (the flags,
//   width and precision in front of it are dropped) and no argument is taken;
//   %n is not supported and is treated this way.
//
// The output is always NUL-terminated when size is above 0. The result is the
// length the complete text would have (terminator excluded), or -1 when that
// length does not fit an int.
#include <cstdarg>
#include <cstddef>

int vora_vsnprintf(char* buffer, size_t size, const char* format, va_list args);
int vora_snprintf(char* buffer, size_t size, const char* format, ...);
// No limit: the caller guarantees room for the whole text.
int vora_sprintf(char* buffer, const char* format, ...);

// Streams the text through `sink` in pieces of at most 64 bytes (not
// NUL-terminated), from a buffer on the stack: a text of any length costs no
// memory. The result is the length of the whole text, as above.
typedef void (*VoraPrintfSink)(const char* data, size_t size, void* context);
int vora_vcbprintf(VoraPrintfSink sink, void* context, const char* format, va_list args);
int vora_cbprintf(VoraPrintfSink sink, void* context, const char* format, ...);
