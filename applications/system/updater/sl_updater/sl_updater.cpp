// One attempt of the co-processor update: the port, the reset into the
// bootloader, the receive path, the watchdog and the install progress.
#include "system/updater/sl_updater/sl_updater_i.h"

#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"
#include "vora/core/record.h"
#include "vora_hal/power.h"
#include "vora_hal/serial_control.h"

#define TAG SL_UPDATER_TAG

// Rows run from the fastest rate down, not in answer order. handle_change_baud_rate picks the row
// by baud_throttle, sends its choice string to the bootloader's rate menu and moves the local port
// to its baudrate.
const SlUpdaterBaudeRate sl_updater_baudrate[SL_UPDATER_BAUDRATE_COUNT] = {
    {"4", 921600},
    {"3", 460800},
    {"2", 230400},
    {"5", 115200},
    {"1", 38400},
    {"0", 9600},
};

// Every progress report goes through here; with no callback set, the report is dropped.
void sl_updater_report(SlUpdater* updater, SlUpdaterProgressPhase phase, uint8_t percentage) {
    if(updater->progress_callback) {
        updater->progress_callback(phase, percentage, updater->progress_callback_context);
    }
}

// The text goes out without its terminating NUL, and the length is counted by hand, so text must
// be non-null and NUL-terminated. The transmit blocks with the largest timeout the call accepts.
void sl_updater_send(SlUpdater* updater, const char* text) {
    size_t length = 0;
    while(text[length]) length++;
    vora_hal_serial_tx(updater->serial_handle, (const uint8_t*)text, length, 0xFFFFFFFFU);
}

// This only asks the loop to stop; vora_event_loop_run in sl_updater_run_dialogue then returns and
// does the teardown. The state is left as it is, so sl_updater_run reads it as the outcome and the
// log shows where the attempt ended.
void sl_updater_stop(SlUpdater* updater) {
    VORA_LOG_I(TAG, "Stopping event loop, state: %d", (int)updater->bootloader_state);
    vora_event_loop_stop(updater->event_loop);
}

// ----- Kermit input and output --------------------------------------------------------

static int32_t kermit_src_file_read(void* context, uint8_t* buffer, size_t length) {
    SlUpdater* updater = (SlUpdater*)context;
    size_t read = storage_file_read(updater->firmware_file, buffer, length);
    // A zero read counts as failure only when the file reports an error. A zero read without an
    // error is end of file and reaches the sender as 0.
    if(read == 0 && storage_file_get_error(updater->firmware_file) != FSE_OK) return -1;
    if(read > 0) {
        uint64_t position = storage_file_tell(updater->firmware_file);
        uint64_t size = storage_file_size(updater->firmware_file);
        // Dividing by size + 1 keeps the value below 100 and avoids dividing by zero on an empty
        // file. At the end of a 20000-byte image, 20000 * 100 / 20001 gives 99.
        sl_updater_report(updater, SlUpdaterProgressPhaseUploading, (uint8_t)(position * 100U / (size + 1U)));
    }
    return (int32_t)read;
}

static int32_t kermit_comms_send(void* context, const uint8_t* buffer, size_t length) {
    SlUpdater* updater = (SlUpdater*)context;
    // Whatever the port transmit returns is handed back to the sender as the count sent.
    return (int32_t)vora_hal_serial_tx(updater->serial_handle, buffer, length, 0xFFFFFFFFU);
}

// These are the sender's two hooks, given this updater as context in sl_updater_alloc: file reads
// fill its data packets, and its packets go out on the port.
static const kermit_io_t sl_updater_kermit_io = {kermit_src_file_read, kermit_comms_send};

// The interval is stored in idle_interval_ms as well as started, because the timer reports a new
// interval only once the loop applies the start. The idle callback and the tick compare against
// this copy.
static void sl_updater_watchdog_start(SlUpdater* updater, uint32_t interval_ms) {
    updater->idle_interval_ms = interval_ms;
    vora_event_loop_timer_start(updater->idle_timer, interval_ms);
}

// ----- Receive path -------------------------------------------------------------------

// Interrupt context: only moves bytes. What does not fit is counted, and the
// loop fails the attempt for it: a lost byte would corrupt the dialogue.
static void sl_updater_serial_rx_callback(VoraHalSerialHandle* handle, VoraHalSerialRxEvent event, void* context) {
    SlUpdater* updater = (SlUpdater*)context;
    // Events other than received data are ignored.
    if(!(event & VoraHalSerialRxEventData)) return;
    while(vora_hal_serial_rx_available(handle)) {
        uint8_t byte = vora_hal_serial_rx(handle);
        // A zero wait keeps the interrupt from blocking. A byte refused by a full buffer is only
        // counted here, and sl_updater_check_overrun fails the attempt on the next arrival.
        if(vora_stream_buffer_send(updater->rx_buffer, &byte, 1, 0) != 1) updater->rx_overrun = updater->rx_overrun + 1;
    }
}

static bool sl_updater_check_overrun(SlUpdater* updater) {
    uint32_t lost;
    // Reading and clearing happen inside a critical section, so a byte the interrupt counts
    // between the two steps is not wiped out.
    VORA_CRITICAL_ENTER();
    lost = updater->rx_overrun;
    updater->rx_overrun = 0;
    VORA_CRITICAL_EXIT();
    // On false the loop has already been asked to stop, and the caller must not step the dialogue.
    if(lost == 0) return true;
    VORA_LOG_E(TAG, "Receive overrun, %lu bytes lost", (unsigned long)lost);
    sl_updater_stop(updater);
    return false;
}

static void sl_updater_rx_ready(void* object, void* context) {
    (void)object;
    SlUpdater* updater = (SlUpdater*)context;
    // Every arrival restarts the watchdog at its current interval, so it measures silence since
    // the last bytes, not the time spent in a state.
    sl_updater_watchdog_start(updater, updater->idle_interval_ms);
    uint8_t chunk[64];
    size_t received;
    // Everything queued so far is drained in 64-byte chunks before a single dialogue step, so that
    // step sees all bytes of the arrival.
    while((received = vora_stream_buffer_receive(updater->rx_buffer, chunk, sizeof(chunk), 0)) > 0) {
        for(size_t i = 0; i < received; i++) vora_string_push_back(updater->rx_string, (char)chunk[i]);
    }
    // The overrun check comes after draining, so a loss during this arrival fails the attempt
    // before the dialogue searches text with a gap in it.
    if(!sl_updater_check_overrun(updater)) return;
    sl_updater_handle_rx(updater);
    size_t size = vora_string_size(updater->rx_string);
    // The string is trimmed to its last SL_UPDATER_RX_TAIL characters. For example, 100 characters
    // left after the step keep the final 64 and drop the first 36. The trim comes after the step,
    // so a step always sees the whole arrival.
    if(size > SL_UPDATER_RX_TAIL) vora_string_right(updater->rx_string, size - SL_UPDATER_RX_TAIL);
}

// ----- Watchdog and install progress ----------------------------------------------------

static uint32_t install_timeout_ms(const SlUpdater* updater) {
    // The seconds are a uint8_t, so the result is at most 255000 ms.
    return (uint32_t)updater->install_timeout_seconds * 1000U;
}

static void sl_updater_idle_timer_callback(void* context) {
    SlUpdater* updater = (SlUpdater*)context;
    // During the install wait, the first expiry at the idle interval is turned once into the
    // longer install timeout instead of a failure. With 15 s, that allows 3 s of silence after the
    // upload, then up to 15 s more.
    if(updater->bootloader_state == Si917BootloaderStateWaitInstall &&
       updater->idle_interval_ms != install_timeout_ms(updater)) {
        sl_updater_watchdog_start(updater, install_timeout_ms(updater));
        VORA_LOG_I(TAG, "Setting install timeout to %d seconds", (int)updater->install_timeout_seconds);
        return;
    }
    // Any other expiry, including a second one at the install timeout, ends the attempt in the
    // state it reached, which sl_updater_run reports as a failure.
    VORA_LOG_W(TAG, "Watchdog expired");
    sl_updater_stop(updater);
}

static void sl_updater_tick(void* context) {
    SlUpdater* updater = (SlUpdater*)context;
    // Only the install wait gets time-based progress; the upload reports from the sender's file
    // reads.
    if(updater->bootloader_state != Si917BootloaderStateWaitInstall) return;
    if(!vora_event_loop_timer_is_running(updater->idle_timer)) return;
    uint32_t interval = vora_event_loop_timer_get_interval(updater->idle_timer);
    // A report is made only once the timer runs at the install timeout both as started and as
    // applied by the loop. A zero interval is skipped because it would divide by zero below.
    if(interval != install_timeout_ms(updater) || updater->idle_interval_ms != interval || interval == 0) return;
    uint32_t remaining = vora_event_loop_timer_get_remaining_time(updater->idle_timer);
    // This is the elapsed share of the install timeout. With a 30000 ms interval and 24000 ms
    // remaining, (30000 - 24000) * 100 / 30000 gives 20.
    sl_updater_report(
        updater, SlUpdaterProgressPhaseAwaitingInstall, (uint8_t)((uint64_t)(interval - remaining) * 100U / interval));
}

// ----- Interface ------------------------------------------------------------------------

SlUpdater* sl_updater_alloc(void) {
    VORA_LOG_I(TAG, "Starting");
    SlUpdater* updater = (SlUpdater*)vora_malloc(sizeof(SlUpdater));
    updater->event_loop = vora_event_loop_alloc();
    updater->rx_buffer = vora_stream_buffer_alloc(SL_UPDATER_RX_BUFFER_SIZE, 1);
    updater->rx_string = vora_string_alloc();
    updater->install_timeout_seconds = 1;
    updater->kermit = kermit_alloc(&sl_updater_kermit_io, updater);
    updater->storage = (Storage*)vora_record_open(RECORD_STORAGE);
    updater->firmware_file = storage_file_alloc(updater->storage);
    // The timer is periodic, so after an expiry the same timer keeps running; the idle callback
    // can move it to the install timeout instead of stopping it.
    updater->idle_timer = vora_event_loop_timer_alloc(
        updater->event_loop, sl_updater_idle_timer_callback, VoraEventLoopTimerTypePeriodic, updater);
    // Bytes queued by the receive interrupt wake the loop, which calls sl_updater_rx_ready in the
    // loop's own thread.
    vora_event_loop_subscribe_stream_buffer(
        updater->event_loop, updater->rx_buffer, VoraEventLoopEventIn, sl_updater_rx_ready, updater);
    // A tick every SL_UPDATER_TICK_MS drives the install progress report through sl_updater_tick.
    vora_event_loop_tick_set(updater->event_loop, SL_UPDATER_TICK_MS, sl_updater_tick, updater);
    return updater;
}

void sl_updater_free(SlUpdater* updater) {
    vora_check(updater);
    vora_check(updater->serial_handle == nullptr);
    // The tick, the subscription and the timer are removed before the stream buffer and the loop
    // they refer to are freed.
    vora_event_loop_tick_set(updater->event_loop, 0, nullptr, nullptr);
    vora_event_loop_unsubscribe(updater->event_loop, updater->rx_buffer);
    vora_event_loop_timer_free(updater->idle_timer);
    storage_file_free(updater->firmware_file);
    // This pairs with the vora_record_open in sl_updater_alloc.
    vora_record_close(RECORD_STORAGE);
    kermit_free(updater->kermit);
    vora_string_free(updater->rx_string);
    vora_stream_buffer_free(updater->rx_buffer);
    vora_event_loop_free(updater->event_loop);
    vora_free(updater);
    VORA_LOG_I(TAG, "Stopped");
}

void sl_updater_set_progress_callback(SlUpdater* updater, SlUpdaterProgressCallback callback, void* context) {
    vora_check(updater);
    updater->progress_callback = callback;
    updater->progress_callback_context = context;
}

Si917BootloaderState sl_updater_get_state(const SlUpdater* updater) {
    vora_check(updater);
    return updater->bootloader_state;
}

// The sender, the receive buffers and the overrun count are reset before the port and its receive
// callback are set up, so the interrupt cannot add to them while they are cleared.
static void sl_updater_run_dialogue(SlUpdater* updater, uint8_t baud_throttle) {
    updater->baud_throttle = baud_throttle;
    kermit_reset_state(updater->kermit);
    // Nothing left over from an earlier attempt may count for this one.
    uint8_t stale[64];
    while(vora_stream_buffer_receive(updater->rx_buffer, stale, sizeof(stale), 0) > 0) {
    }
    vora_string_reset(updater->rx_string);
    updater->rx_overrun = 0;
    // The watchdog is armed before the loop runs, so a co-processor that never answers ends the
    // attempt after SL_UPDATER_IDLE_TIMEOUT_MS.
    sl_updater_watchdog_start(updater, SL_UPDATER_IDLE_TIMEOUT_MS);
    updater->bootloader_mode = Si917BootloaderModeDefault;
    updater->bootloader_state = Si917BootloaderStateInit;

    // The bootloader menu is read at 115200 8N1; the rate change in the dialogue later moves both
    // sides.
    updater->serial_handle = vora_hal_serial_control_acquire(VoraHalSerialIdUsart2);
    vora_check(updater->serial_handle);
    vora_hal_serial_init(updater->serial_handle, 115200);
    vora_hal_serial_set_config(
        updater->serial_handle,
        VoraHalSerialConfigDataBits8,
        VoraHalSerialConfigParityNone,
        VoraHalSerialConfigStopBits_1);
    vora_hal_serial_set_rx_callback(updater->serial_handle, sl_updater_serial_rx_callback, updater);
    // Reception starts before the reset, so the first banner bytes are not missed.
    vora_hal_serial_async_rx_start(updater->serial_handle, false);

    // After the reset with true and one byte sent, the dialogue is driven only by arrivals and the
    // watchdog.
    vora_hal_power_reset_917(true);
    const uint8_t wake = 0x00;
    vora_hal_serial_tx(updater->serial_handle, &wake, 1, 0xFFFFFFFFU);

    // This blocks the calling thread until sl_updater_stop is called by a verdict, an error, an
    // overrun or the watchdog.
    vora_event_loop_run(updater->event_loop);

    // The timer is stopped first so it cannot fire into a later attempt, then the reset with
    // false. Reception is stopped before its callback is cleared and the port is released.
    vora_event_loop_timer_stop(updater->idle_timer);
    vora_hal_power_reset_917(false);
    vora_hal_serial_async_rx_stop(updater->serial_handle);
    vora_hal_serial_set_rx_callback(updater->serial_handle, nullptr, nullptr);
    vora_hal_serial_control_release(updater->serial_handle);
    // The handle is cleared so the null checks in sl_updater_free and the next sl_updater_run
    // pass.
    updater->serial_handle = nullptr;
}

SlUpdaterStatus sl_updater_run(
    SlUpdater* updater,
    const char* firmware_path,
    bool is_stack_image,
    uint8_t install_timeout_seconds,
    uint8_t baud_throttle) {
    vora_check(updater);
    vora_check(firmware_path);
    vora_check(updater->serial_handle == nullptr);
    vora_check(baud_throttle < SL_UPDATER_BAUDRATE_COUNT);
    updater->is_stack_image = is_stack_image;
    updater->install_timeout_seconds = install_timeout_seconds;
    // The file is closed on a failed open too, so the next run can use firmware_file again. The
    // co-processor is not reset in this case.
    if(!storage_file_open(updater->firmware_file, firmware_path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        VORA_LOG_E(TAG, "Failed to open firmware file");
        storage_file_close(updater->firmware_file);
        return SlUpdaterStatusFileNotFound;
    }
    sl_updater_run_dialogue(updater, baud_throttle);
    storage_file_close(updater->firmware_file);
    // Only an install reported as successful counts. Every other end state, including a watchdog
    // expiry during the install wait, is a failure.
    return updater->bootloader_state == Si917BootloaderStateInstallSuccess ? SlUpdaterStatusOk :
                                                                             SlUpdaterStatusFailure;
}
