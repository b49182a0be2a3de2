// The serial control: one thread owns who holds each port and which port
// carries the log. Callers send it a message and wait for its completion flag.
#include "vora_hal/serial_control.h"

#include "vora/core/check.h"
#include "vora/core/event_flag.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"
#include "vora/core/message_queue.h"
#include "vora/core/mutex.h"
#include "vora/core/thread.h"
#include "vora_hal/serial_port.h"

namespace {

constexpr uint32_t kQueueLength = 8;
constexpr uint32_t kStackSize = 1024;
constexpr uint32_t kLogBaudRate = 230400;
constexpr uint32_t kLogBaudMin = 9600;
constexpr uint32_t kLogBaudMax = 4000000;
// The control thread sets this bit on the message's flag once the message has been handled.
constexpr uint32_t kDone = 1U << 0;

typedef enum : uint8_t {
    VoraHalSerialControlMessageTypeStop = 0,
    VoraHalSerialControlMessageTypeAcquire = 1,
    VoraHalSerialControlMessageTypeRelease = 2,
    VoraHalSerialControlMessageTypeIsInUse = 3,
    VoraHalSerialControlMessageTypeLogging = 4,
} VoraHalSerialControlMessageType;

// input and output point into the caller's stack frame. That is only valid because send() waits
// for the done bit before it returns.
typedef struct {
    VoraHalSerialControlMessageType type;
    VoraEventFlag* done; // optional
    const void* input;
    void* output;
} VoraHalSerialControlMessage;

typedef struct {
    VoraHalSerialId id;
    uint32_t baud_rate;
} LoggingConfig;

typedef struct {
    VoraHalSerialHandle handles[VoraHalSerialIdMax];
    VoraMessageQueue* queue;
    VoraThread* thread;
    // Callers take turns: one completion flag serves them all, and no call
    // costs a heap allocation.
    VoraMutex* call_lock;
    VoraEventFlag* done;
    // VoraHalSerialIdMax means no log port. The chosen id is kept even while that port is held, so
    // releasing the port gives it back to the log.
    VoraHalSerialId log_id;
    uint32_t log_baud_rate;
    VoraLogHandler log_handler;
    VoraHalSerialHandle* log_handle; // null: logging nowhere
} VoraHalSerialControl;

// This stays null until vora_hal_serial_control_init(), and set_logging_config() does nothing
// while it is null.
VoraHalSerialControl* control;

void log_write(const uint8_t* data, size_t size, void* context) {
    // context is the log port's handle. Transmission waits without limit, and empty writes are
    // skipped.
    if(size) vora_hal_serial_tx((VoraHalSerialHandle*)context, data, size, VoraWaitForever);
}

// This does nothing when nothing is logging.
void logging_stop() {
    if(!control->log_handle) return;
    vora_log_remove_handler(control->log_handler);
    // The end of the last line is still in the FIFO: let it out first.
    vora_hal_serial_wait_tx_complete(control->log_handle);
    vora_hal_serial_deinit(control->log_handle);
    control->log_handle = nullptr;
}

void logging_start(VoraHalSerialHandle* handle) {
    // Any current log port is shut down first, so moving the log to another port deinitializes the
    // old one.
    logging_stop();
    vora_hal_serial_init(handle, control->log_baud_rate);
    control->log_handler = VoraLogHandler{log_write, handle};
    control->log_handle = handle;
    vora_log_add_handler(control->log_handler);
}

// A held port gives the caller null. Taking the log port away from the log deinitializes it before
// the caller gets it.
void handle_acquire(VoraHalSerialControlMessage* message) {
    VoraHalSerialId id = *(const VoraHalSerialId*)message->input;
    vora_check(id < VoraHalSerialIdMax);
    VoraHalSerialHandle* handle = &control->handles[id];
    VoraHalSerialHandle** output = (VoraHalSerialHandle**)message->output;
    if(handle->in_use) {
        *output = nullptr;
        return;
    }
    if(control->log_handle == handle) logging_stop();
    handle->in_use = true;
    *output = handle;
}

// The port is deinitialized before it is marked free. If it is the log port, logging starts on it
// again at the stored rate.
void handle_release(VoraHalSerialControlMessage* message) {
    VoraHalSerialHandle* handle = (VoraHalSerialHandle*)message->input;
    vora_check(handle->in_use);
    vora_hal_serial_deinit(handle);
    handle->in_use = false;
    if(handle->id == control->log_id) logging_start(handle);
}

// The id and rate are stored even when logging cannot start now. For a held port, logging resumes
// on its release. For VoraHalSerialIdMax, logging stays off.
void handle_logging(VoraHalSerialControlMessage* message) {
    const LoggingConfig* config = (const LoggingConfig*)message->input;
    control->log_id = config->id;
    control->log_baud_rate = config->baud_rate;
    if(config->id < VoraHalSerialIdMax && !control->handles[config->id].in_use) {
        logging_start(&control->handles[config->id]);
    } else {
        logging_stop();
    }
}

int32_t control_thread(void*) {
    bool stop = false;
    // After Stop, the loop runs until the queue is empty, so callers queued behind it still get
    // their done bit.
    while(!stop || vora_message_queue_get_count(control->queue)) {
        VoraHalSerialControlMessage message;
        vora_check(vora_message_queue_get(control->queue, &message, VoraWaitForever) == VoraStatusOk);
        switch(message.type) {
        case VoraHalSerialControlMessageTypeStop:
            stop = true;
            break;
        case VoraHalSerialControlMessageTypeAcquire:
            handle_acquire(&message);
            break;
        case VoraHalSerialControlMessageTypeRelease:
            handle_release(&message);
            break;
        case VoraHalSerialControlMessageTypeIsInUse:
            *(bool*)message.output = control->handles[*(const VoraHalSerialId*)message.input].in_use;
            break;
        case VoraHalSerialControlMessageTypeLogging:
            handle_logging(&message);
            break;
        default:
            vora_check(false);
        }
        if(message.done) vora_event_flag_set(message.done, kDone);
    }
    return 0;
}

// The lock stays held until the done bit arrives. Releasing it earlier would let a second caller's
// message set the same shared flag and wake the wrong waiter.
void send(VoraHalSerialControlMessageType type, const void* input, void* output) {
    vora_check(control);
    vora_check(vora_mutex_acquire(control->call_lock, VoraWaitForever) == VoraStatusOk);
    VoraHalSerialControlMessage message{type, control->done, input, output};
    vora_check(vora_message_queue_put(control->queue, &message, VoraWaitForever) == VoraStatusOk);
    vora_check(vora_event_flag_wait(control->done, kDone, VoraFlagWaitAny, VoraWaitForever) == kDone);
    vora_check(vora_mutex_release(control->call_lock) == VoraStatusOk);
}

} // namespace

void vora_hal_serial_control_init(void) {
    // Start-up: no port is initialized, none is held.
    vora_hal_serial_forget_all();
    control = (VoraHalSerialControl*)vora_malloc(sizeof(VoraHalSerialControl));
    for(uint8_t id = 0; id < VoraHalSerialIdMax; id++) {
        control->handles[id] = VoraHalSerialHandle{(VoraHalSerialId)id, false};
    }
    // No log port is set until the set_logging_config() call at the end.
    control->log_id = VoraHalSerialIdMax;
    control->queue = vora_message_queue_alloc(kQueueLength, sizeof(VoraHalSerialControlMessage));
    control->call_lock = vora_mutex_alloc(VoraMutexTypeNormal);
    control->done = vora_event_flag_alloc();
    control->thread = vora_thread_alloc_ex("SerialControlDriver", kStackSize, control_thread, nullptr);
    vora_thread_set_priority(control->thread, VoraThreadPriorityHighest);
    vora_thread_start(control->thread);
    // This must follow vora_hal_serial_thread_start, because it sends a message that the control
    // thread has to answer.
    vora_hal_serial_control_set_logging_config(VoraHalSerialIdUsart6, kLogBaudRate);
}

VoraHalSerialHandle* vora_hal_serial_control_acquire(VoraHalSerialId id) {
    VoraHalSerialHandle* handle = nullptr;
    send(VoraHalSerialControlMessageTypeAcquire, &id, &handle);
    return handle;
}

void vora_hal_serial_control_release(VoraHalSerialHandle* handle) {
    vora_check(handle);
    send(VoraHalSerialControlMessageTypeRelease, handle, nullptr);
}

bool vora_hal_serial_control_is_in_use(VoraHalSerialId id) {
    vora_check(id < VoraHalSerialIdMax);
    bool in_use = false;
    send(VoraHalSerialControlMessageTypeIsInUse, &id, &in_use);
    return in_use;
}

void vora_hal_serial_control_set_logging_config(VoraHalSerialId id, uint32_t baud_rate) {
    // An id equal to VoraHalSerialIdMax is accepted and turns logging off.
    vora_check(id <= VoraHalSerialIdMax);
    vora_check(baud_rate >= kLogBaudMin && baud_rate <= kLogBaudMax);
    if(!control) return;
    LoggingConfig config{id, baud_rate};
    send(VoraHalSerialControlMessageTypeLogging, &config, nullptr);
}
