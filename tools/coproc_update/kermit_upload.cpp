/*
 * Sends `image` over a serial port with the Kermit sender from the updater's helpers. The Kermit
 * engine pulls the image through `read_image` and writes packets through `send`. Bytes from the
 * receiver arrive in `on_receive`, which runs as the port's receive callback and copies them into
 * a 4096-byte stream buffer. `kermit_upload` drains that buffer in 256-byte chunks into the engine
 * until the transfer ends, the receiver falls silent, the buffer overruns or the engine reports a
 * fault. All three callbacks reach their shared `Upload` through the context pointer.
 */
#include "kermit_upload.h"

#include <algorithm>

#include "system/updater/helpers/kermit.h"
#include "vora/core/log.h"
#include "vora/core/stream_buffer.h"
#include "vora_hal/serial_control.h"

namespace coproc_update {

namespace {

// State shared by the engine's callbacks and the port's receive callback, passed to each as
// `context`.
struct Upload {
    VoraHalSerialHandle* port;
    VoraStreamBuffer* rx;
    const std::vector<uint8_t>* image;
    size_t position;
    bool overrun;
};

int32_t read_image(void* context, uint8_t* buffer, size_t length) {
    auto* upload = static_cast<Upload*>(context);
    // Hands out the next bytes in order and returns fewer than asked near the end. For example,
    // with a 3000-byte image, position 2900 and a request for 256, it copies 100 bytes; after that
    // it returns 0.
    size_t n = std::min(length, upload->image->size() - upload->position);
    std::copy_n(upload->image->begin() + (long)upload->position, n, buffer);
    upload->position += n;
    return (int32_t)n;
}

int32_t send(void* context, const uint8_t* buffer, size_t length) {
    auto* upload = static_cast<Upload*>(context);
    return (int32_t)vora_hal_serial_tx(upload->port, buffer, length, 0xFFFFFFFFU);
}

void on_receive(VoraHalSerialHandle* handle, VoraHalSerialRxEvent event, void* context) {
    auto* upload = static_cast<Upload*>(context);
    if(!(event & VoraHalSerialRxEventData)) return;
    while(vora_hal_serial_rx_available(handle)) {
        uint8_t byte = vora_hal_serial_rx(handle);
        // A zero wait keeps the receive callback from blocking. A full buffer drops the byte and
        // sets `overrun`, which ends the upload on the next turn of the loop below.
        if(vora_stream_buffer_send(upload->rx, &byte, 1, 0) != 1) upload->overrun = true;
    }
}

} // namespace

bool kermit_upload(VoraHalSerialId id, uint32_t baud_rate, const std::vector<uint8_t>& image, uint32_t silence_ms) {
    // Value-initialised, so `position` starts at 0 and `overrun` at false.
    Upload upload{};
    upload.image = &image;
    upload.port = vora_hal_serial_control_acquire(id);
    if(!upload.port) {
        VORA_LOG_E("KermitUpload", "Port %d is in use", (int)id);
        return false;
    }
    upload.rx = vora_stream_buffer_alloc(4096, 1);
    vora_hal_serial_init(upload.port, baud_rate);
    // The callback gets a pointer to this stack object, so reception must be stopped and the
    // callback cleared before the function returns, as the teardown below does.
    vora_hal_serial_set_rx_callback(upload.port, on_receive, &upload);
    vora_hal_serial_async_rx_start(upload.port, false);

    // Holds only function pointers; all per-call state reaches them through `&upload`, so one
    // static table serves every call.
    static const kermit_io_t io{read_image, send};
    kermit_t* kermit = kermit_alloc(&io, &upload);
    // A generous time-out for the receiver: a desktop run may lag the wire.
    bool ok = kermit_start(kermit, 10);
    uint8_t chunk[256];
    while(ok && kermit_is_active(kermit)) {
        // Waits up to `silence_ms` for at least one byte; 0 means the receiver sent nothing for
        // that long.
        size_t got = vora_stream_buffer_receive(upload.rx, chunk, sizeof(chunk), silence_ms);
        if(got == 0) {
            VORA_LOG_E("KermitUpload", "Receiver silent");
            ok = false;
        } else if(upload.overrun) {
            VORA_LOG_E("KermitUpload", "Receive overrun");
            ok = false;
        } else {
            ok = kermit_feed_serial_data(kermit, chunk, got);
        }
    }
    // Reception is stopped and the callback removed before the stream buffer it writes to is
    // freed.
    kermit_free(kermit);
    vora_hal_serial_async_rx_stop(upload.port);
    vora_hal_serial_set_rx_callback(upload.port, nullptr, nullptr);
    vora_hal_serial_control_release(upload.port);
    vora_stream_buffer_free(upload.rx);
    return ok;
}

} // namespace coproc_update
