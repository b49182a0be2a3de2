#pragma once
// SlUpdater's insides, shared by the attempt (sl_updater.cpp) and the
// dialogue step (sl_updater_dialogue.cpp).
#include "system/updater/sl_updater/sl_updater.h"

#include "system/updater/helpers/kermit.h"
#include "services/storage/storage.h"
#include "vora/core/event_loop.h"
#include "vora/core/stream_buffer.h"
#include "vora/core/vora_string.h"
#include "vora_hal/serial.h"

#define SL_UPDATER_TAG "SlUpdater"
#define SL_UPDATER_RX_BUFFER_SIZE 512U
// Received text kept between arrivals while awaiting a text: longer than
// every awaited text, so one split across arrivals is still found.
#define SL_UPDATER_RX_TAIL 64U
#define SL_UPDATER_IDLE_TIMEOUT_MS 3000U
#define SL_UPDATER_TICK_MS 100U
#define SL_UPDATER_AUTO_BAUD_TIMEOUT_MS 13000U
#define SL_UPDATER_KERMIT_TIMEOUT_S 2U

struct SlUpdater {
    VoraEventLoop* event_loop;
    VoraStreamBuffer* rx_buffer;
    VoraString* rx_string;
    VoraString* bootloader_version; // not used by the update dialogue
    VoraHalSerialHandle* serial_handle;
    VoraEventLoopTimer* idle_timer;
    // The watchdog's interval as last started: the timer reports a new
    // interval only once the loop has applied the start.
    uint32_t idle_interval_ms;
    uint8_t install_timeout_seconds;
    bool is_stack_image;
    uint8_t baud_throttle;
    Si917BootloaderState bootloader_state;
    Si917BootloaderMode bootloader_mode;
    Storage* storage;
    File* firmware_file;
    kermit_t* kermit;
    SlUpdaterProgressCallback progress_callback;
    void* progress_callback_context;
    // Bytes the receive interrupt had to drop on a full rx_buffer; written
    // in interrupt context, read and cleared by the loop.
    volatile uint32_t rx_overrun;
};

// One step of the dialogue on the bytes gathered in rx_string.
void sl_updater_handle_rx(SlUpdater* updater);
void sl_updater_stop(SlUpdater* updater);
void sl_updater_report(SlUpdater* updater, SlUpdaterProgressPhase phase, uint8_t percentage);
void sl_updater_send(SlUpdater* updater, const char* text);
