/*
 * Wraps kernel tasks in VoraThread control blocks that cycle through Stopped, Starting, Running,
 * Stopping and back to Stopped. vora_thread_start builds a static task inside the block, running
 * on the block's own stack buffer. thread_body binds the block to the task's TLS slot, runs the
 * callback, flushes buffered output, then posts itself to reaper_queue and suspends.
 * vora_background drains that queue on another task: it deletes the task, clears the slot and only
 * then reports Stopped. Join polls for that state, and free and most setters require it. The file
 * also keeps per-thread line-buffered stdout and thread flags held in a task notification slot.
 */
#include "vora/core/thread.h"

#include <cstring>

#include "kernel/kn_objects.h"
#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"
#include "vora/core/message_queue.h"
#include "vora/core/record.h"
#include "vora/core/vora_string.h"
#include "vora_hal/memory.h"

// Log tag for the allocation balance line that thread_body prints when heap tracing is on.
#define TAG "VoraThread"

// Thread-local slot of the task that points at its VoraThread.
#define VORA_THREAD_TLS_SLOT 1U
// Task notification slot of the thread flags.
#define VORA_THREAD_FLAGS_SLOT 1U
// Both flag calls refuse any mask containing this bit, returning VoraFlagErrorParameter.
#define VORA_THREAD_FLAGS_INVALID_BITS 0x80000000U
// Upper stack bound in bytes, checked together with nonzero and a multiple of 4; vora_thread_start
// passes stack_size / 4 words, so the largest stack is 0x3FFFC / 4 = 0xFFFF words.
#define VORA_THREAD_MAX_STACK_SIZE 0x3FFFCU

// Bytes collect in buffer until a newline or an explicit flush. They then go to write_callback
// with context, or to vora_log_tx when no callback is set.
typedef struct {
    VoraThreadStdoutWriteCallback write_callback;
    VoraString* buffer;
    void* context;
} VoraThreadStdout;

typedef struct {
    void* read_callback;
    VoraString* unread_buffer;
    void* context;
} VoraThreadStdin;

// Neither container nor stack_buffer may be released while the task exists. That is why
// vora_thread_free insists on Stopped, a state only the reaper sets, after deleting the task.
struct VoraThread {
    KnTask container; // first: the task handle is the thread's address
    uint32_t* stack_buffer;
    // Volatile because the thread's own task and the reaper write it while vora_thread_join polls
    // it from yet another task.
    volatile VoraThreadState state;
    int32_t ret;
    VoraThreadCallback callback;
    void* context;
    VoraThreadStateCallback state_callback;
    void* state_context;
    VoraThreadSignalCallback signal_callback;
    void* signal_context;
    char* name;
    char* appid;
    VoraThreadPriority priority;
    uint32_t stack_size;
    // Measured only when heap tracing was on for this thread; otherwise nothing here writes it.
    size_t heap_size;
    VoraThreadStdout output;
    VoraThreadStdin input;
    // Set only by vora_thread_alloc_service; free, join and set_stack_size refuse such threads,
    // and their callback must never return.
    bool is_service;
    bool heap_trace_enabled;
};

// Handoff from finishing threads to vora_background. vora_init creates it with 8 slots of
// VoraThread*, and thread_body waits without limit while it is full.
static VoraMessageQueue* reaper_queue;

// Reads the TLS slot that thread_body fills and vora_background clears; a null handle gives null
// without asking the kernel.
static VoraThread* thread_of_task(KnTask* task) {
    return task ? (VoraThread*)kn_task_tls_get(task, VORA_THREAD_TLS_SLOT) : nullptr;
}

// The callback runs on whichever task makes the change: the starter for Starting, the thread
// itself for Running and Stopping, and the reaper task for Stopped.
static void set_state(VoraThread* thread, VoraThreadState state) {
    thread->state = state;
    if(thread->state_callback) thread->state_callback(thread, state, thread->state_context);
}

static void require_stopped(const VoraThread* thread) {
    vora_check(thread);
    vora_check(thread->state == VoraThreadStateStopped);
}

// appid comes from the creating VoraThread. It is "driver" before the scheduler starts, and
// "unknown" when the creator is no VoraThread or has no appid. In Tree mode the trace flag is
// copied from the creator, so tracing spreads from a traced thread to the threads it creates.
static void thread_init_defaults(VoraThread* thread) {
    thread->priority = VoraThreadPriorityNormal;
    thread->output.buffer = vora_string_alloc();
    thread->input.unread_buffer = vora_string_alloc();

    VoraThread* parent = nullptr;
    if(kn_scheduler_state() == KnSchedulerNotStarted) {
        thread->appid = vora_strdup("driver");
    } else {
        parent = vora_thread_get_current();
        thread->appid = vora_strdup(parent && parent->appid ? parent->appid : "unknown");
    }

    switch(vora_hal_memory_get_heap_track_mode()) {
    case VoraHalMemoryHeapTrackModeAll:
        thread->heap_trace_enabled = true;
        break;
    case VoraHalMemoryHeapTrackModeTree:
        thread->heap_trace_enabled = parent ? parent->heap_trace_enabled : false;
        break;
    default:
        thread->heap_trace_enabled = false;
        break;
    }
}

// The thread has no stack until vora_thread_set_stack_size gives it one, which vora_thread_start
// checks for.
VoraThread* vora_thread_alloc(void) {
    VoraThread* thread = (VoraThread*)vora_malloc(sizeof(VoraThread));
    thread_init_defaults(thread);
    return thread;
}

VoraThread* vora_thread_alloc_ex(const char* name, uint32_t stack_size, VoraThreadCallback callback, void* context) {
    VoraThread* thread = vora_thread_alloc();
    vora_thread_set_name(thread, name);
    vora_thread_set_stack_size(thread, stack_size);
    vora_thread_set_callback(thread, callback);
    vora_thread_set_context(thread, context);
    return thread;
}

// Block and stack come from the memory pool instead of vora_malloc, and is_service makes free,
// join and stack resizing refuse the thread from then on.
VoraThread* vora_thread_alloc_service(
    const char* name,
    uint32_t stack_size,
    VoraThreadCallback callback,
    void* context) {
    // Checked here because vora_thread_set_stack_size refuses service threads.
    vora_check(stack_size > 0 && stack_size % 4 == 0 && stack_size <= VORA_THREAD_MAX_STACK_SIZE);
    VoraThread* thread = (VoraThread*)memmgr_alloc_from_pool(sizeof(VoraThread));
    thread_init_defaults(thread);
    thread->is_service = true;
    thread->stack_buffer = (uint32_t*)memmgr_alloc_from_pool(stack_size);
    thread->stack_size = stack_size;
    vora_thread_set_name(thread, name);
    vora_thread_set_callback(thread, callback);
    vora_thread_set_context(thread, context);
    return thread;
}

// Requires Stopped, so the task that used the stack has already been deleted. Refuses service
// threads, whose memory did not come from vora_malloc.
void vora_thread_free(VoraThread* thread) {
    require_stopped(thread);
    vora_check(!thread->is_service);
    vora_free(thread->name);
    vora_free(thread->appid);
    vora_free(thread->stack_buffer);
    vora_string_free(thread->output.buffer);
    vora_string_free(thread->input.unread_buffer);
    vora_free(thread);
}

// A null text leaves the field null, and vora_thread_get_name then returns null for this thread.
static void replace_text(char** field, const char* text) {
    vora_free(*field);
    *field = text ? vora_strdup(text) : nullptr;
}

void vora_thread_set_name(VoraThread* thread, const char* name) {
    require_stopped(thread);
    replace_text(&thread->name, name);
}

void vora_thread_set_appid(VoraThread* thread, const char* appid) {
    require_stopped(thread);
    replace_text(&thread->appid, appid);
}

// Any previous stack buffer is discarded; the 32-bit cast cannot lose data given the bound just
// checked.
void vora_thread_set_stack_size(VoraThread* thread, size_t stack_size) {
    require_stopped(thread);
    vora_check(!thread->is_service);
    vora_check(stack_size > 0 && stack_size % 4 == 0 && stack_size <= VORA_THREAD_MAX_STACK_SIZE);
    vora_free(thread->stack_buffer);
    thread->stack_buffer = (uint32_t*)vora_malloc(stack_size);
    thread->stack_size = (uint32_t)stack_size;
}

void vora_thread_set_callback(VoraThread* thread, VoraThreadCallback callback) {
    require_stopped(thread);
    thread->callback = callback;
}

void vora_thread_set_context(VoraThread* thread, void* context) {
    require_stopped(thread);
    thread->context = context;
}

// Only recorded; it becomes the task priority at the next vora_thread_start.
void vora_thread_set_priority(VoraThread* thread, VoraThreadPriority priority) {
    require_stopped(thread);
    vora_check(priority <= VoraThreadPriorityIsr);
    thread->priority = priority;
}

// Unlike vora_thread_set_priority, this acts at once on the calling task and needs no VoraThread.
void vora_thread_set_current_priority(VoraThreadPriority priority) {
    vora_check(priority <= VoraThreadPriorityIsr);
    kn_task_priority_set(nullptr, priority);
}

void vora_thread_set_state_callback(VoraThread* thread, VoraThreadStateCallback callback) {
    require_stopped(thread);
    thread->state_callback = callback;
}

void vora_thread_set_state_context(VoraThread* thread, void* context) {
    require_stopped(thread);
    thread->state_context = context;
}

void vora_thread_set_signal_callback(VoraThread* thread, VoraThreadSignalCallback callback, void* context) {
    vora_check(thread);
    // A running thread may only swap its own handler; other tasks may set it only while the thread
    // is Stopped.
    vora_check(thread->state == VoraThreadStateStopped || thread == vora_thread_get_current());
    thread->signal_callback = callback;
    thread->signal_context = context;
}

VoraThreadSignalCallback vora_thread_get_signal_callback(const VoraThread* thread) {
    vora_check(thread);
    return thread->signal_callback;
}

void* vora_thread_get_signal_context(const VoraThread* thread) {
    vora_check(thread);
    return thread->signal_context;
}

// The handler runs synchronously on the caller's task, not on the target thread.
bool vora_thread_signal(const VoraThread* thread, uint32_t signal, void* argument) {
    vora_check(thread);
    if(!thread->signal_callback) return false;
    return thread->signal_callback(signal, argument, thread->signal_context);
}

void vora_thread_set_stdout_callback(VoraThread* thread, VoraThreadStdoutWriteCallback callback, void* context) {
    vora_check(thread);
    thread->output.write_callback = callback;
    thread->output.context = context;
}

// An empty buffer sends nothing. Resetting after the send also returns a grown buffer to its
// inline form.
static void stdout_flush(VoraThread* thread) {
    VoraString* buffer = thread->output.buffer;
    if(vora_string_empty(buffer)) return;
    if(thread->output.write_callback) {
        thread->output.write_callback(vora_string_get_cstr(buffer), vora_string_size(buffer), thread->output.context);
    } else {
        vora_log_tx((const uint8_t*)vora_string_get_cstr(buffer), vora_string_size(buffer));
    }
    vora_string_reset(buffer);
}

// Callers without a VoraThread go straight to vora_log_tx, unbuffered. Otherwise each newline
// flushes: writing "ab\ncd" sends "ab\n" and keeps "cd" until the next newline, an explicit flush
// or the end of the thread.
void vora_thread_stdout_write(const char* data, size_t size) {
    VoraThread* thread = vora_thread_get_current();
    if(!thread) {
        vora_log_tx((const uint8_t*)data, size);
        return;
    }
    for(size_t i = 0; i < size; i++) {
        vora_string_push_back(thread->output.buffer, data[i]);
        if(data[i] == '\n') stdout_flush(thread);
    }
}

void vora_thread_stdout_flush(void) {
    VoraThread* thread = vora_thread_get_current();
    if(thread) stdout_flush(thread);
}

VoraThreadState vora_thread_get_state(VoraThread* thread) {
    vora_check(thread);
    return thread->state;
}

// Any task that is not a VoraThread falls back to the kernel's own task name.
const char* vora_thread_get_name(VoraThreadId thread_id) {
    VoraThread* thread = thread_of_task((KnTask*)thread_id);
    if(thread) return thread->name;
    return thread_id ? kn_task_name((KnTask*)thread_id) : nullptr;
}

static void thread_body(void* context) {
    VoraThread* thread = (VoraThread*)context;
    vora_check(thread);
    // The reaper clears the slot, so a restarted thread never finds its old binding.
    vora_check(kn_task_tls_get(nullptr, VORA_THREAD_TLS_SLOT) == nullptr);
    kn_task_tls_set(nullptr, VORA_THREAD_TLS_SLOT, thread);

    // Holds even if the new task preempts its creator at once, because vora_thread_start set
    // Starting before creating the task.
    vora_check(thread->state == VoraThreadStateStarting);
    set_state(thread, VoraThreadStateRunning);

    if(thread->heap_trace_enabled) memmgr_heap_enable_thread_trace(thread);

    thread->ret = thread->callback(thread->context);

    // Service threads must loop forever; a return ends in a crash rather than a stop.
    if(thread->is_service) vora_crash("Service threads MUST NOT return");

    // A nonzero balance is memory the thread allocated and never freed, so it is logged as an
    // error; zero is logged as info.
    if(thread->heap_trace_enabled) {
        vora_delay_ms(33);
        thread->heap_size = memmgr_heap_get_thread_memory(thread);
        vora_log_print_format(
            thread->heap_size ? VoraLogLevelError : VoraLogLevelInfo,
            TAG,
            "%s allocation balance: %zu",
            thread->name ? thread->name : "Thread",
            thread->heap_size);
        memmgr_heap_disable_thread_trace(thread);
    }

    vora_check(thread->state == VoraThreadStateRunning);
    // Sends pending output that lacks a trailing newline before the thread reports Stopping.
    stdout_flush(thread);

    // The task does not tear itself down: it hands its block to the reaper and suspends, and the
    // queue receives the pointer value copied from self.
    set_state(thread, VoraThreadStateStopping);
    VoraThread* self = thread;
    vora_check(vora_message_queue_put(reaper_queue, &self, VoraWaitForever) == VoraStatusOk);
    kn_task_suspend(nullptr);
    vora_crash("You are doing it wrong");
}

// State becomes Starting before the task exists because thread_body checks for it. The kernel gets
// the stack in 4-byte words, e.g. 4096 bytes as 1024.
void vora_thread_start(VoraThread* thread) {
    vora_check(thread);
    vora_check(thread->callback);
    vora_check(thread->state == VoraThreadStateStopped);
    vora_check(thread->stack_size > 0);
    set_state(thread, VoraThreadStateStarting);
    KnTask* task = kn_task_create_static(
        thread_body,
        thread->name,
        thread->stack_size / 4,
        thread,
        thread->priority,
        thread->stack_buffer,
        &thread->container);
    // Static creation places the task inside container, so the handle must equal the thread's
    // address, which vora_thread_get_id relies on.
    vora_check(task == &thread->container);
}

// Polls every 2 ticks until the reaper marks Stopped. Joining itself or a service thread would
// never end, so both are refused.
bool vora_thread_join(VoraThread* thread) {
    vora_check(thread);
    vora_check(!thread->is_service);
    vora_check(thread != vora_thread_get_current());
    while(thread->state != VoraThreadStateStopped) {
        vora_delay_tick(2);
    }
    return true;
}

VoraThreadId vora_thread_get_id(VoraThread* thread) {
    vora_check(thread);
    return thread;
}

int32_t vora_thread_get_return_code(VoraThread* thread) {
    require_stopped(thread);
    return thread->ret;
}

size_t vora_thread_get_heap_size(VoraThread* thread) {
    vora_check(thread);
    return thread->heap_size;
}

VoraThreadId vora_thread_get_current_id(void) {
    return kn_task_current();
}

VoraThread* vora_thread_get_current(void) {
    return thread_of_task(kn_task_current());
}

void vora_thread_yield(void) {
    vora_check(!kn_in_isr());
    kn_task_yield();
}

// Interrupt context, a null id and tasks without a VoraThread all report "system".
const char* vora_thread_get_appid(VoraThreadId thread_id) {
    if(kn_in_isr() || !thread_id) return "system";
    VoraThread* thread = thread_of_task((KnTask*)thread_id);
    if(!thread) return "system";
    return thread->appid;
}

uint32_t vora_thread_get_stack_space(VoraThreadId thread_id) {
    // The kernel's mark is in 4-byte words; 100 unused words become 400 bytes.
    return kn_task_stack_high_water((KnTask*)thread_id) * 4;
}

// ----- Thread flags ------------------------------------------------------------

uint32_t vora_thread_flags_set(VoraThreadId thread_id, uint32_t flags) {
    // Flags are OR-ed into the notification slot. From an interrupt the value is read back and
    // switch_needed goes to kn_yield_from_isr. From a task the value comes from a clear with an
    // empty mask.
    if(!thread_id || (flags & VORA_THREAD_FLAGS_INVALID_BITS)) return (uint32_t)VoraFlagErrorParameter;
    KnTask* task = (KnTask*)thread_id;
    if(kn_in_isr()) {
        bool switch_needed = false;
        kn_notify_from_isr(task, VORA_THREAD_FLAGS_SLOT, flags, KnNotifySetBits, &switch_needed);
        uint32_t value = kn_notify_value_get_from_isr(task, VORA_THREAD_FLAGS_SLOT);
        kn_yield_from_isr(switch_needed);
        return value;
    } else {
        kn_notify(task, VORA_THREAD_FLAGS_SLOT, flags, KnNotifySetBits);
    }
    return kn_notify_value_clear(task, VORA_THREAD_FLAGS_SLOT, 0);
}

// Unless VoraFlagNoClear is given, wanted bits are cleared as each wait returns. With
// VoraFlagWaitAll, bits from several wakeups count together: waiting for 0x3 and receiving 0x1
// then 0x2 returns 0x3 on the second wakeup.
uint32_t vora_thread_flags_wait(uint32_t flags, uint32_t options, uint32_t timeout) {
    if(kn_in_isr()) return (uint32_t)VoraFlagErrorISR;
    if(flags & VORA_THREAD_FLAGS_INVALID_BITS) return (uint32_t)VoraFlagErrorParameter;
    uint32_t clear = (options & VoraFlagNoClear) ? 0 : flags;
    uint32_t result = 0;
    uint32_t start = vora_get_tick();
    uint32_t remaining = timeout;
    for(;;) {
        uint32_t value = 0;
        // A wait that ends without a notification is a timeout, or VoraFlagErrorResource when
        // timeout 0 asked not to block.
        if(!kn_notify_wait(VORA_THREAD_FLAGS_SLOT, 0, clear, &value, remaining)) {
            return timeout == 0 ? (uint32_t)VoraFlagErrorResource : (uint32_t)VoraFlagErrorTimeout;
        }
        // Wanted bits from earlier rounds are kept, and the whole new value is added, so unwanted
        // bits appear only from the latest wakeup.
        result = (result & flags) | value;
        bool done = (options & VoraFlagWaitAll) ? (result & flags) == flags : (result & flags) != 0;
        if(done) return result;
        if(timeout == 0) return (uint32_t)VoraFlagErrorResource;
        // Remaining time is recomputed from the start tick, so repeated wakeups never extend the
        // deadline. Unsigned subtraction survives tick wraparound.
        if(timeout != VoraWaitForever) {
            uint32_t elapsed = vora_get_tick() - start;
            remaining = elapsed > timeout ? 0 : timeout - elapsed;
        }
    }
}

// ----- Core start-up and the reaper ------------------------------------------------

void vora_init(void) {
    // Must run before the scheduler starts and before any thread finishes, because it creates the
    // queue that thread_body posts to; crash handling is set up first.
    vora_check(!kn_in_isr());
    vora_check(kn_scheduler_state() == KnSchedulerNotStarted);
    vora_crash_init();
    reaper_queue = vora_message_queue_alloc(8, sizeof(VoraThread*));
    vora_log_init();
    vora_record_init();
}

void vora_run(void) {
    vora_check(!kn_in_isr());
    vora_check(kn_scheduler_state() == KnSchedulerNotStarted);
    kn_start_scheduler();
}

// Must run on a task of its own; until it does, finished threads stay in Stopping and joins keep
// polling.
void vora_background(void) {
    for(;;) {
        VoraThread* thread = nullptr;
        vora_check(vora_message_queue_get(reaper_queue, &thread, VoraWaitForever) == VoraStatusOk);
        vora_check(thread);
        // The task is deleted first and Stopped is set last, so join and free never see Stopped
        // while the task could still use its stack.
        kn_task_delete(&thread->container);
        // The control block is runtime memory, so its slot stays readable after deletion and must
        // still name this thread.
        vora_check(kn_task_tls_get(&thread->container, VORA_THREAD_TLS_SLOT) == thread);
        kn_task_tls_set(&thread->container, VORA_THREAD_TLS_SLOT, nullptr);
        set_state(thread, VoraThreadStateStopped);
    }
}
