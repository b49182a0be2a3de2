/*
 * Threads are allocated and configured while Stopped, then started and joined. Their output can be
 * redirected, and they can be signalled or flagged by id. A VoraThreadId is a kernel task handle,
 * equal to the VoraThread address for threads started here.
 */
#pragma once
// Threads: the runtime's tasks with a life cycle, a reaper and thread flags.
#include <cstddef>
#include <cstdint>

#include "vora/core/base.h"

typedef struct VoraThread VoraThread;
// The name, appid, stack space and flag calls also accept tasks not created by vora_thread_start.
typedef void* VoraThreadId;

// Only Stopped permits configuration, free and reading the return code.
typedef enum : uint8_t {
    VoraThreadStateStopped = 0,
    VoraThreadStateStopping = 1,
    VoraThreadStateStarting = 2,
    VoraThreadStateRunning = 3,
} VoraThreadState;

// Setters accept values up to VoraThreadPriorityIsr.
typedef enum : uint8_t {
    VoraThreadPriorityIdle = 0,
    VoraThreadPriorityInit = 4,
    VoraThreadPriorityLowest = 14,
    VoraThreadPriorityLow = 15,
    VoraThreadPriorityNormal = 16,
    VoraThreadPriorityHigh = 17,
    VoraThreadPriorityHighest = 18,
    VoraThreadPriorityIsr = 31,
} VoraThreadPriority;

// The return value becomes the thread's return code.
typedef int32_t (*VoraThreadCallback)(void* context);
// Runs on the task making the change, including the reaper task for Stopped.
typedef void (*VoraThreadStateCallback)(VoraThread* thread, VoraThreadState state, void* context);
// The result is what vora_thread_signal returns.
typedef bool (*VoraThreadSignalCallback)(uint32_t signal, void* argument, void* context);
// Receives one flushed chunk: a full line, or the remainder at flush or thread end.
typedef void (*VoraThreadStdoutWriteCallback)(const char* data, size_t size, void* context);

#define VoraSignalExit 0U

VoraThread* vora_thread_alloc(void);
VoraThread* vora_thread_alloc_ex(const char* name, uint32_t stack_size, VoraThreadCallback callback, void* context);
VoraThread* vora_thread_alloc_service(
    const char* name,
    uint32_t stack_size,
    VoraThreadCallback callback,
    void* context);
void vora_thread_free(VoraThread* thread);

void vora_thread_set_name(VoraThread* thread, const char* name);
void vora_thread_set_appid(VoraThread* thread, const char* appid);
void vora_thread_set_stack_size(VoraThread* thread, size_t stack_size);
void vora_thread_set_callback(VoraThread* thread, VoraThreadCallback callback);
void vora_thread_set_context(VoraThread* thread, void* context);
void vora_thread_set_priority(VoraThread* thread, VoraThreadPriority priority);
void vora_thread_set_current_priority(VoraThreadPriority priority);
void vora_thread_set_state_callback(VoraThread* thread, VoraThreadStateCallback callback);
void vora_thread_set_state_context(VoraThread* thread, void* context);
void vora_thread_set_signal_callback(VoraThread* thread, VoraThreadSignalCallback callback, void* context);
VoraThreadSignalCallback vora_thread_get_signal_callback(const VoraThread* thread);
void* vora_thread_get_signal_context(const VoraThread* thread);
bool vora_thread_signal(const VoraThread* thread, uint32_t signal, void* argument);
void vora_thread_set_stdout_callback(VoraThread* thread, VoraThreadStdoutWriteCallback callback, void* context);
// Adds to the calling thread's output buffer; a full line goes out at once.
void vora_thread_stdout_write(const char* data, size_t size);
void vora_thread_stdout_flush(void);

VoraThreadState vora_thread_get_state(VoraThread* thread);
const char* vora_thread_get_name(VoraThreadId thread_id);
void vora_thread_start(VoraThread* thread);
// Waits by polling and always returns true.
bool vora_thread_join(VoraThread* thread);
VoraThreadId vora_thread_get_id(VoraThread* thread);
int32_t vora_thread_get_return_code(VoraThread* thread);
size_t vora_thread_get_heap_size(VoraThread* thread);
VoraThreadId vora_thread_get_current_id(void);
VoraThread* vora_thread_get_current(void);
void vora_thread_yield(void);
const char* vora_thread_get_appid(VoraThreadId thread_id);
// The smallest free stack the thread has had, in bytes.
uint32_t vora_thread_get_stack_space(VoraThreadId thread_id);

uint32_t vora_thread_flags_set(VoraThreadId thread_id, uint32_t flags);
// Errors come back as VoraFlag codes cast to uint32_t; options combine VoraFlagWaitAll and
// VoraFlagNoClear.
uint32_t vora_thread_flags_wait(uint32_t flags, uint32_t options, uint32_t timeout);

// Core start-up.
void vora_init(void);
void vora_run(void);
[[noreturn]] void vora_background(void);
