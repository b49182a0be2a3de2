/*
 * Keeps a list of output handlers guarded by a recursive mutex and hands every byte run to each
 * handler in turn. vora_log_print_format filters by level and takes the mutex. It then streams a
 * prefix (tick, colour, level letter, tag), the formatted text and a CRLF through log_sink into
 * vora_log_tx, which takes the same mutex again; the mutex being recursive makes that nesting
 * work. vora_log_init must run first, since all output is dropped until it sets the mutex.
 */
#include "vora/core/log.h"

#include <cstdarg>

#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/memmgr.h"
#include "vora/core/mutex.h"
#include "vora/core/printf.h"
#include "vora/core/vora_string.h"

namespace {

struct HandlerNode {
    VoraLogHandler handler;
    HandlerNode* next;
};

struct VoraLogParams {
    VoraLogLevel log_level;
    VoraMutex* mutex;
    HandlerNode* tx_handlers;
};

// Static storage starts zeroed, so mutex stays null and every output call returns early until
// vora_log_init runs.
VoraLogParams params;

// Handlers are identified by the callback and context pair, so one callback can be registered once
// per distinct context.
bool equal(const VoraLogHandler& a, const VoraLogHandler& b) {
    return a.callback == b.callback && a.context == b.context;
}

void lock_forever() {
    vora_check(vora_mutex_acquire(params.mutex, VoraWaitForever) == VoraStatusOk);
}

void unlock() {
    vora_check(vora_mutex_release(params.mutex) == VoraStatusOk);
}

void walk(const uint8_t* data, size_t size) {
    for(HandlerNode* node = params.tx_handlers; node; node = node->next) {
        node->handler.callback(data, size, node->handler.context);
    }
}

void log_sink(const char* data, size_t size, void*) {
    vora_log_tx((const uint8_t*)data, size);
}

} // namespace

void vora_log_init(void) {
    params.log_level = VoraLogLevelInfo;
    params.mutex = vora_mutex_alloc(VoraMutexTypeRecursive);
    params.tx_handlers = nullptr;
}

bool vora_log_add_handler(VoraLogHandler handler) {
    vora_check(handler.callback);
    lock_forever();
    bool added = true;
    for(HandlerNode* node = params.tx_handlers; node; node = node->next) {
        // A duplicate leaves the list unchanged and makes the call return false.
        if(equal(node->handler, handler)) added = false;
    }
    if(added) {
        HandlerNode* node = (HandlerNode*)vora_malloc(sizeof(HandlerNode));
        node->handler = handler;
        // New handlers go to the head, so walk calls the most recently added one first.
        node->next = params.tx_handlers;
        params.tx_handlers = node;
    }
    unlock();
    return added;
}

bool vora_log_remove_handler(VoraLogHandler handler) {
    lock_forever();
    bool found = false;
    // Walking a pointer to each link lets a match be unlinked without tracking the previous node;
    // the walk goes on after a match, so every matching entry is removed.
    for(HandlerNode** link = &params.tx_handlers; *link;) {
        if(equal((*link)->handler, handler)) {
            HandlerNode* node = *link;
            *link = node->next;
            vora_free(node);
            found = true;
        } else {
            link = &(*link)->next;
        }
    }
    unlock();
    return found;
}

void vora_log_set_level(VoraLogLevel level) {
    vora_check(level <= VoraLogLevelTrace);
    // Default maps to Info; higher numbers are more verbose.
    params.log_level = level == VoraLogLevelDefault ? VoraLogLevelInfo : level;
}

VoraLogLevel vora_log_get_level(void) {
    return params.log_level;
}

void vora_log_tx(const uint8_t* data, size_t size) {
    if(!params.mutex) return; // nothing is registered before the log is set up
    if(vora_kernel_is_irq_or_masked()) {
        // No locking here: hand the bytes over only while nobody is mid-line.
        if(vora_mutex_get_owner(params.mutex) == nullptr) walk(data, size);
        return;
    }
    lock_forever();
    walk(data, size);
    unlock();
}

void vora_log_puts(const char* text) {
    vora_check(text);
    size_t length = 0;
    while(text[length]) length++;
    vora_log_tx((const uint8_t*)text, length);
}

void vora_log_putu32(uint32_t value) {
    char buffer[sizeof("4294967295")];
    // Digits are written backwards from the terminator at the end of an 11-byte buffer: 305 yields
    // 5, then 0, then 3, leaving cursor on the 3.
    char* cursor = buffer + sizeof(buffer) - 1;
    *cursor = '\0';
    // The do-while emits one digit even for 0.
    do {
        *--cursor = (char)('0' + value % 10);
        value /= 10;
    } while(value);
    vora_log_puts(cursor);
}

void vora_log_puthex32(uint32_t value) {
    char buffer[sizeof("0xFFFFFFFF")];
    char* cursor = buffer + sizeof(buffer) - 1;
    *cursor = '\0';
    // Output is lowercase hex with no prefix and no leading zeros: 0x1A prints as 1a.
    do {
        *--cursor = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while(value);
    vora_log_puts(cursor);
}

void vora_log_print_format(VoraLogLevel level, const char* tag, const char* format, ...) {
    if(level > params.log_level) return;
    if(!params.mutex) return;
    // Before the scheduler runs, the mutex is tried without waiting; if it cannot be taken, the
    // whole line is dropped.
    uint32_t wait = vora_kernel_is_running() ? VoraWaitForever : 0;
    if(vora_mutex_acquire(params.mutex, wait) != VoraStatusOk) return;

    // Levels the switch does not name, such as None or Default, get a blank letter and the reset
    // colour.
    const char* letter = " ";
    const char* color = "\x1b[0m";
    switch(level) {
    case VoraLogLevelError:
        letter = "E";
        color = "\x1b[0;31m";
        break;
    case VoraLogLevelWarn:
        letter = "W";
        color = "\x1b[0;33m";
        break;
    case VoraLogLevelInfo:
        letter = "I";
        color = "\x1b[0;32m";
        break;
    case VoraLogLevelDebug:
        letter = "D";
        color = "\x1b[0;34m";
        break;
    case VoraLogLevelTrace:
        letter = "T";
        color = "\x1b[0;35m";
        break;
    default:
        break;
    }

    // Streamed in small pieces under the lock: a line costs no heap, however
    // long the texts it carries.
    vora_cbprintf(log_sink, nullptr, "%lu %s[%s][%s] \x1b[0m", (unsigned long)vora_get_tick(), color, letter, tag);
    // The caller's arguments are passed on as a va_list, so the text is formatted straight into
    // log_sink piece by piece.
    va_list args;
    va_start(args, format);
    vora_vcbprintf(log_sink, nullptr, format, args);
    va_end(args);
    // The CRLF is sent before unlocking, so the line ending stays attached to its own line.
    vora_log_puts("\r\n");
    unlock();
}
