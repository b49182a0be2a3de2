#pragma once
// The system's single stopping point. A broken contract never comes back as
// an error code: it ends here, prints a crash report and halts or reboots.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Small codes passed instead of a text by the check macros.
#define VORA_CRASH_CODE_FATAL ((const char*)0)
#define VORA_CRASH_CODE_ASSERT ((const char*)1)
#define VORA_CRASH_CODE_CHECK ((const char*)2)

[[noreturn]] void __vora_crash_implementation(const char* message);
// Called once at start-up, before anything can crash.
void vora_crash_init(void);
// The text a crash that rebooted the device left in the backup registers'
// fault word, as far as this image can read it back: its fallback text
// ("Check serial logs"); null for any other word (0 is no crash).
const char* vora_crash_fault_data_text(uint32_t fault_data);

#ifdef __cplusplus
}
#endif

inline const char* vora_crash_message_() { return VORA_CRASH_CODE_FATAL; }
inline const char* vora_crash_message_(const char* message) { return message; }

// vora_crash() stops with "Fatal Error"; vora_crash("text") stops with the text.
#define vora_crash(...) __vora_crash_implementation(vora_crash_message_(__VA_ARGS__))

#define vora_check(condition)                                      \
    do {                                                           \
        if(!(condition)) {                                         \
            __vora_crash_implementation(VORA_CRASH_CODE_CHECK);    \
        }                                                          \
    } while(0)

#define vora_assert(condition)                                     \
    do {                                                           \
        if(!(condition)) {                                         \
            __vora_crash_implementation(VORA_CRASH_CODE_ASSERT);   \
        }                                                          \
    } while(0)
