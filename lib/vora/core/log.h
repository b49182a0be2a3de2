/*
 * Declares the log API: levels, handler registration, raw byte and number output, formatted lines,
 * and one macro per level.
 */
#pragma once
// The log: levelled, tagged lines sent to every registered output handler.
#include <cstddef>
#include <cstdint>

// Higher values are more verbose. A line prints when its level is at or below the set level, so
// None drops every line from Error upward.
typedef enum : uint8_t {
    VoraLogLevelDefault = 0,
    VoraLogLevelNone = 1,
    VoraLogLevelError = 2,
    VoraLogLevelWarn = 3,
    VoraLogLevelInfo = 4,
    VoraLogLevelDebug = 5,
    VoraLogLevelTrace = 6,
} VoraLogLevel;

// data is not NUL-terminated; size gives its length.
typedef void (*VoraLogHandlerCallback)(const uint8_t* data, size_t size, void* context);

typedef struct {
    VoraLogHandlerCallback callback;
    void* context;
} VoraLogHandler;

void vora_log_init(void);
bool vora_log_add_handler(VoraLogHandler handler);
bool vora_log_remove_handler(VoraLogHandler handler);
void vora_log_set_level(VoraLogLevel level);
VoraLogLevel vora_log_get_level(void);

void vora_log_tx(const uint8_t* data, size_t size);
void vora_log_puts(const char* text);
void vora_log_putu32(uint32_t value);
void vora_log_puthex32(uint32_t value);
// The format attribute lets the compiler check the arguments from the fourth on against the format
// string in the third.
void vora_log_print_format(VoraLogLevel level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define VORA_LOG_E(tag, ...) vora_log_print_format(VoraLogLevelError, tag, __VA_ARGS__)
#define VORA_LOG_W(tag, ...) vora_log_print_format(VoraLogLevelWarn, tag, __VA_ARGS__)
#define VORA_LOG_I(tag, ...) vora_log_print_format(VoraLogLevelInfo, tag, __VA_ARGS__)
#define VORA_LOG_D(tag, ...) vora_log_print_format(VoraLogLevelDebug, tag, __VA_ARGS__)
#define VORA_LOG_T(tag, ...) vora_log_print_format(VoraLogLevelTrace, tag, __VA_ARGS__)
