// Fuzz target: the co-processor bootloader dialogue fed whatever the other
// end sends, in arrivals of sizes chosen by the input, as the attempt's loop
// feeds it (the received text is cut to its tail after each step). It must
// never send an empty or runaway answer and must end in a state of its own.
//
// Input: byte 0 bit 0 = radio stack image, bits 1-3 = rate choice, bits 4-7 =
// arrival size - 1 (times 8); the rest arrives from the co-processor.
#include <cstdint>
#include <cstdlib>

#include "system/updater/sl_updater/sl_updater_i.h"

const SlUpdaterBaudeRate sl_updater_baudrate[SL_UPDATER_BAUDRATE_COUNT] = {
    {"4", 921600}, {"3", 460800}, {"2", 230400}, {"5", 115200}, {"1", 38400}, {"0", 9600},
};

namespace {

bool stopped;
uint32_t baud_rate;
size_t file_left;

int32_t file_read(void*, uint8_t* buffer, size_t length) {
    const size_t count = file_left < length ? file_left : length;
    for(size_t i = 0; i < count; i++) buffer[i] = static_cast<uint8_t>(i);
    file_left -= count;
    return static_cast<int32_t>(count);
}

int32_t comms_send(void*, const uint8_t*, size_t length) {
    return static_cast<int32_t>(length);
}

} // namespace

void sl_updater_report(SlUpdater*, SlUpdaterProgressPhase, uint8_t) {}

void sl_updater_send(SlUpdater*, const char* text) {
    if(text[0] == '\0' || text[1] != '\0') std::abort(); // every answer is one key
}

void sl_updater_stop(SlUpdater*) {
    stopped = true;
}

void vora_delay_ms(uint32_t) {}

void vora_hal_serial_set_baud_rate(VoraHalSerialHandle*, uint32_t rate) {
    baud_rate = rate;
}

uint32_t vora_hal_serial_get_baud_rate(VoraHalSerialHandle*) {
    return baud_rate;
}

bool vora_hal_serial_set_auto_baud_rate(VoraHalSerialHandle*, VoraHalSerialAutoBaudRateMode, uint32_t) {
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 1) return 0;
    stopped = false;
    baud_rate = 115200;
    file_left = 3000;
    SlUpdater updater = {};
    updater.is_stack_image = data[0] & 1;
    updater.baud_throttle = static_cast<uint8_t>(((data[0] >> 1) & 7) % 3);
    updater.bootloader_state = Si917BootloaderStateInit;
    updater.rx_string = vora_string_alloc();
    const kermit_io_t io = {file_read, comms_send};
    updater.kermit = kermit_alloc(&io, nullptr);
    const size_t arrival = 1 + static_cast<size_t>(data[0] >> 4) * 8;
    for(size_t at = 1; at < size && !stopped; at += arrival) {
        for(size_t i = at; i < size && i < at + arrival; i++) vora_string_push_back(updater.rx_string, (char)data[i]);
        sl_updater_handle_rx(&updater);
        const size_t kept = vora_string_size(updater.rx_string);
        if(kept > SL_UPDATER_RX_TAIL) vora_string_right(updater.rx_string, kept - SL_UPDATER_RX_TAIL);
    }
    if(updater.bootloader_state > Si917BootloaderStateInstallFail) std::abort();
    kermit_free(updater.kermit);
    vora_string_free(updater.rx_string);
    return 0;
}
