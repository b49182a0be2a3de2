// The bootloader dialogue, one step per arrival of bytes.
#include <string_view>

#include "system/updater/sl_updater/sl_updater_i.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"

#define TAG SL_UPDATER_TAG

// Looks for the text among everything received (NUL bytes included); when
// found, everything received so far is dropped.
static bool await_text(SlUpdater* updater, const char* text) {
    // The view takes its size from the string rather than from a NUL, so NUL bytes in the received
    // data do not cut the search short.
    std::string_view received(vora_string_get_cstr(updater->rx_string), vora_string_size(updater->rx_string));
    if(received.find(text) == std::string_view::npos) return false;
    // Bytes that came after the match in the same arrival are dropped along with it.
    vora_string_reset(updater->rx_string);
    return true;
}

static void handle_change_baud_rate(SlUpdater* updater) {
    // sl_updater_run checks baud_throttle against SL_UPDATER_BAUDRATE_COUNT, so the row always
    // exists.
    const SlUpdaterBaudeRate* row = &sl_updater_baudrate[updater->baud_throttle];
    // The choice goes out at the old rate, and only then is the local port moved to the row's
    // rate.
    sl_updater_send(updater, row->choice);
    VORA_LOG_I(TAG, "UART Baud Rate speed request sent: %s", row->choice);
    vora_hal_serial_set_baud_rate(updater->serial_handle, row->baudrate);
    VORA_LOG_I(TAG, "Reference baud set %ld", (long)vora_hal_serial_get_baud_rate(updater->serial_handle));
    // 'U' is 0x55 in ASCII, which matches the 0x55 frame that auto-baud then waits for, for up to
    // SL_UPDATER_AUTO_BAUD_TIMEOUT_MS.
    sl_updater_send(updater, "U");
    if(vora_hal_serial_set_auto_baud_rate(
           updater->serial_handle, VoraHalSerialAutoBaudRateMode0x55Frame, SL_UPDATER_AUTO_BAUD_TIMEOUT_MS)) {
        VORA_LOG_I(TAG, "Baud rate auto set %ld", (long)vora_hal_serial_get_baud_rate(updater->serial_handle));
    } else {
        VORA_LOG_E(TAG, "Baud rate auto set failed");
    }
    updater->bootloader_state = Si917BootloaderStateChangeBaudRateNewLeader;
}

static void handle_wait_install(SlUpdater* updater) {
    // Success is checked first, so success wins when both texts have arrived. With neither, the
    // state stays, and a later arrival or the watchdog decides.
    if(await_text(updater, "Upgradation Successful")) {
        VORA_LOG_W(TAG, "Install success");
        updater->bootloader_state = Si917BootloaderStateInstallSuccess;
        sl_updater_stop(updater);
    } else if(await_text(updater, "Upgradation Failed")) {
        VORA_LOG_E(TAG, "Install failed");
        updater->bootloader_state = Si917BootloaderStateInstallFail;
        sl_updater_stop(updater);
    }
}

// Feeds the sender byte by byte and stops at its last ACK: whatever follows
// (the install verdict may come in the same arrival) stays in rx_string.
static void handle_kermit_send(SlUpdater* updater) {
    // This is skipped when the sender has already finished, so leftover bytes go straight to the
    // install wait.
    if(kermit_is_active(updater->kermit)) {
        const uint8_t* data = (const uint8_t*)vora_string_get_cstr(updater->rx_string);
        size_t size = vora_string_size(updater->rx_string);
        size_t fed = 0;
        // Feeding one byte at a time stops exactly at the byte after which the sender went
        // inactive.
        while(fed < size && kermit_is_active(updater->kermit)) {
            // A false return from the sender ends the attempt while still in KermitSend.
            if(!kermit_feed_serial_data(updater->kermit, &data[fed], 1)) {
                VORA_LOG_E(TAG, "Kermit error");
                sl_updater_stop(updater);
                return;
            }
            fed++;
        }
        // Only the bytes fed are dropped, keeping anything after the last ACK for the install
        // wait.
        vora_string_right(updater->rx_string, fed);
        // While the sender is still active, it waits for more acknowledgements.
        if(kermit_is_active(updater->kermit)) return;
    }
    VORA_LOG_I(TAG, "Kermit upload complete");
    updater->bootloader_state = Si917BootloaderStateWaitInstall;
    // The install phase starts at 0, before any tick reports elapsed time.
    sl_updater_report(updater, SlUpdaterProgressPhaseAwaitingInstall, 0);
    // The bytes left after the last ACK are checked at once, since no further arrival may come.
    handle_wait_install(updater);
}

void sl_updater_handle_rx(SlUpdater* updater) {
    bool stack = updater->is_stack_image;
    switch(updater->bootloader_state) {
    case Si917BootloaderStateInit:
        // Each case waits for its prompt, answers and moves on. Until the prompt appears the state
        // stays, and the watchdog covers silence.
        if(!await_text(updater, "Enter 'U'")) return;
        sl_updater_send(updater, "U");
        VORA_LOG_I(TAG, "Leader sent: %c", 'U');
        updater->bootloader_state = Si917BootloaderStateBoot;
        return;
    case Si917BootloaderStateBoot:
        if(!await_text(updater, "Change UART Baud Rate\r\n")) return;
        sl_updater_send(updater, "b");
        VORA_LOG_I(TAG, "UART Baud Rate change request sent: %c", 'b');
        updater->bootloader_state = Si917BootloaderStateChangeBaudRate;
        return;
    case Si917BootloaderStateChangeBaudRate:
        // The rate menu counts as shown once its 115200 row has arrived.
        if(!await_text(updater, "5 115200\r\n")) return;
        handle_change_baud_rate(updater);
        return;
    case Si917BootloaderStateChangeBaudRateNewLeader:
        // 'U' is sent on every arrival until the confirmation appears, not just once.
        sl_updater_send(updater, "U");
        VORA_LOG_I(TAG, "New Leader sent: %c", 'U');
        if(!await_text(updater, "Baud Rate was updated successfully!")) return;
        VORA_LOG_I(TAG, "BL baud rate set to %ld", (long)sl_updater_baudrate[updater->baud_throttle].baudrate);
        updater->bootloader_state = Si917BootloaderStateSetImageType;
        return;
    case Si917BootloaderStateSetImageType: {
        if(!await_text(updater, "Enter Next Command")) return;
        // Bytes that arrive during this pause sit in rx_buffer, and more than it holds fails the
        // attempt as an overrun on the next arrival.
        vora_delay_ms(10);
        // A stack image chooses 'B' and then slot 0; any other image chooses '4' and then slot 1.
        const char* type = stack ? "B" : "4";
        sl_updater_send(updater, type);
        VORA_LOG_I(TAG, "Image type set to: %c", type[0]);
        updater->bootloader_state = Si917BootloaderStateSetImageSlot;
        return;
    }
    case Si917BootloaderStateSetImageSlot: {
        if(!await_text(updater, stack ? "Enter Wireless Image No(0-f)" : "Enter M4 Image No(1-f)")) return;
        const char* slot = stack ? "0" : "1";
        sl_updater_send(updater, slot);
        VORA_LOG_I(TAG, "Image slot set to: %c", slot[0]);
        updater->bootloader_state = Si917BootloaderStateKermitInit;
        return;
    }
    case Si917BootloaderStateKermitInit:
        if(!await_text(updater, stack ? "Send NWP firmware(*.rps) " : "Send MCU firmware(*.rps)")) return;
        VORA_LOG_W(TAG, "Kermit init");
        // The state moves to KermitSend before the sender starts, so its first reply goes to
        // handle_kermit_send.
        updater->bootloader_state = Si917BootloaderStateKermitSend;
        // A short send shows up as silence, which the watchdog covers.
        kermit_start(updater->kermit, SL_UPDATER_KERMIT_TIMEOUT_S);
        return;
    case Si917BootloaderStateKermitSend:
        handle_kermit_send(updater);
        return;
    case Si917BootloaderStateWaitInstall:
        handle_wait_install(updater);
        return;
    // Any arrival after a verdict only stops the loop again.
    case Si917BootloaderStateInstallSuccess:
    case Si917BootloaderStateInstallFail:
        sl_updater_stop(updater);
        return;
    // This is reached by ChangeBaudRateSuccess, which this dialogue never sets, or by any
    // out-of-range value.
    default:
        VORA_LOG_E(TAG, "Invalid state: %d", (int)updater->bootloader_state);
        sl_updater_stop(updater);
        return;
    }
}
