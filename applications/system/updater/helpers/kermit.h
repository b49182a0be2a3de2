#pragma once
// A minimal Kermit sender: uploads one file to a Kermit receiver, stop and
// wait, one packet in answer to each ACK. It does no input or output of its
// own: the file is read and the bytes are sent through the callbacks of
// kermit_io_t, and the caller feeds it what arrives on the line. It has no
// timer: the caller's watchdog covers a silent receiver. A NAK of the packet
// in flight, or a reply that arrives damaged (bad length, block check or end
// byte), makes it send that packet again, up to 5 times; an unexpected packet
// or a sequence error fails the transfer.
//
// Not thread-safe: one thread drives a kermit_t.
#include <cstddef>
#include <cstdint>

typedef enum : uint8_t {
    KERMIT_PACKET_TYPE_INIT = 'S',
    KERMIT_PACKET_TYPE_FILE = 'F',
    KERMIT_PACKET_TYPE_DATA = 'D',
    KERMIT_PACKET_TYPE_EOF = 'Z',
    KERMIT_PACKET_TYPE_BREAK = 'B',
    KERMIT_PACKET_TYPE_ACK = 'Y',
    KERMIT_PACKET_TYPE_NAK = 'N',
} kermit_packet_type_t;

typedef enum : uint8_t {
    KERMIT_PACKET_STATE_ERROR = 0,
    KERMIT_PACKET_STATE_WAIT_MARK = 1,
    KERMIT_PACKET_STATE_WAIT_LEN = 2,
    KERMIT_PACKET_STATE_WAIT_SEQ = 3,
    KERMIT_PACKET_STATE_WAIT_TYPE = 4,
    KERMIT_PACKET_STATE_WAIT_CONTENTS = 5,
    KERMIT_PACKET_STATE_WAIT_CHECKSUM = 6,
    KERMIT_PACKET_STATE_WAIT_END = 7,
} kermit_packet_state_t;

// What is sent on the next ACK.
typedef enum : uint8_t {
    KERMIT_FILE_TRANSFER_STATE_IDLE = 0,
    KERMIT_FILE_TRANSFER_STATE_SYNC_PARAMS = 1,
    KERMIT_FILE_TRANSFER_STATE_SEND_FILE_NAME = 2, // the name goes out with the parameters' ACK
    KERMIT_FILE_TRANSFER_STATE_SEND_FILE_DATA = 3,
    KERMIT_FILE_TRANSFER_STATE_SEND_FILE_EOF = 4,
    KERMIT_FILE_TRANSFER_STATE_SEND_BREAK = 5,
    KERMIT_FILE_TRANSFER_STATE_DONE = 6,
} kermit_file_transfer_state_t;

typedef struct {
    // Bytes read into buffer, 0 at the end of the file, negative on a read error.
    int32_t (*src_file_read)(void* context, uint8_t* buffer, size_t length);
    // Bytes taken for sending; anything short of length fails the transfer.
    int32_t (*comms_send)(void* context, const uint8_t* buffer, size_t length);
} kermit_io_t;

// Longest packets we accept from the receiver and announce in Send-Init.
#define KERMIT_MAX_PACKET_LENGTH 94U
#define KERMIT_MAX_EXT_PACKET_LENGTH 9024U
// The name every file is announced with, whatever it is called here.
#define KERMIT_FILE_NAME "FIRMWA.RPS"

typedef struct kermit_t kermit_t;

kermit_t* kermit_alloc(const kermit_io_t* io, void* context);
void kermit_free(kermit_t* kermit);
// Back to IDLE with the default lengths and sequence 0; drops a half-received
// packet and leaves the receive error state.
void kermit_reset_state(kermit_t* kermit);
// Sends Send-Init. The transfer must be IDLE. True when the whole packet was sent.
bool kermit_start(kermit_t* kermit, uint8_t timeout_seconds);
// Feeds received bytes one by one; false at the first byte that fails the
// transfer (the rest are not fed).
bool kermit_feed_serial_data(kermit_t* kermit, const uint8_t* data, size_t length);
// The transfer is not DONE (IDLE counts as active).
bool kermit_is_active(const kermit_t* kermit);

// The lengths in force: the defaults, or what the receiver announced (clamped
// to the defaults).
uint32_t kermit_get_max_packet_length(const kermit_t* kermit);
uint32_t kermit_get_max_ext_packet_length(const kermit_t* kermit);
