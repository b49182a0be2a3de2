#include "system/updater/helpers/kermit.h"

#include <cstring>

#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"

#define TAG "Kermit"

#define KERMIT_MARK 0x01U
#define KERMIT_EOL 0x0DU
#define KERMIT_QCTL '#'
#define KERMIT_INIT_DATA_SIZE 13U
#define KERMIT_NORMAL_OVERHEAD 6U // MARK LEN SEQ TYPE .. CHECK EOL
#define KERMIT_EXT_OVERHEAD 9U // MARK LEN SEQ TYPE LENX1 LENX2 HCHECK .. CHECK EOL
#define KERMIT_EXT_DATA_OFFSET 7U
#define KERMIT_SEQ_MODULO 64U
// Times the packet in flight is sent again after a NAK or a damaged reply.
#define KERMIT_MAX_RETRIES 5U

typedef struct {
    uint8_t* contents; // data of the packet being received, or null
    size_t contents_size;
    size_t received; // data bytes stored so far
    uint8_t type;
    kermit_packet_state_t state;
    uint8_t seq;
    uint32_t len; // data bytes still expected
    uint8_t checksum;
    uint32_t sum; // of LEN, SEQ, TYPE and the data, for the block check
} kermit_rx_t;

struct kermit_t {
    uint32_t max_packet_length;
    uint32_t max_ext_packet_length;
    uint8_t seq_counter;
    kermit_io_t io;
    void* io_context;
    kermit_rx_t rx;
    kermit_file_transfer_state_t file_transfer_state;
    // A file byte read for a Data packet that had no room left for its
    // encoding; it opens the next Data packet.
    bool carry_pending;
    uint8_t carry;
    // The packet in flight, kept until it is acknowledged so that it can be
    // sent again; the resends it has had.
    uint8_t* tx_packet;
    size_t tx_size;
    uint32_t retries;
};

static inline uint8_t tochar(uint32_t x) {
    return (uint8_t)(x + 32U);
}

static inline uint8_t unchar(uint8_t c) {
    return (uint8_t)(c - 32U);
}

static inline uint8_t ctl(uint8_t c) {
    return (uint8_t)(c ^ 64U);
}

static uint8_t block_check_finish(uint32_t sum) {
    return tochar((sum + ((sum >> 6) & 3U)) & 63U);
}

static uint32_t byte_sum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for(size_t i = 0; i < length; i++) sum += data[i];
    return sum;
}

static bool needs_prefix(uint8_t c) {
    return (c & 0x60U) == 0 || c == 0x7FU;
}

// ----- Sending ---------------------------------------------------------------------

static uint8_t next_seq(kermit_t* kermit) {
    uint8_t seq = kermit->seq_counter;
    kermit->seq_counter = (uint8_t)((seq + 1U) % KERMIT_SEQ_MODULO);
    return seq;
}

static bool send_raw(kermit_t* kermit, const uint8_t* packet, size_t size) {
    int32_t sent = kermit->io.comms_send(kermit->io_context, packet, size);
    return sent >= 0 && (size_t)sent == size;
}

static void tx_drop(kermit_t* kermit) {
    vora_free(kermit->tx_packet);
    kermit->tx_packet = nullptr;
    kermit->tx_size = 0;
    kermit->retries = 0;
}

// Sends a new packet, which is then the one in flight.
static bool send_and_keep(kermit_t* kermit, uint8_t* packet, size_t size) {
    tx_drop(kermit);
    kermit->tx_packet = packet;
    kermit->tx_size = size;
    return send_raw(kermit, packet, size);
}

static bool kermit_send_packet(kermit_t* kermit, kermit_packet_type_t type, const uint8_t* data, size_t length) {
    // LEN counts SEQ, TYPE, the data and the one-character check.
    vora_check(length + 3U <= kermit->max_packet_length);
    size_t size = length + KERMIT_NORMAL_OVERHEAD;
    uint8_t* packet = (uint8_t*)vora_malloc(size);
    packet[0] = KERMIT_MARK;
    packet[1] = tochar((uint32_t)length + 3U);
    packet[2] = tochar(next_seq(kermit));
    packet[3] = (uint8_t)type;
    if(length) memcpy(&packet[4], data, length);
    packet[4 + length] = block_check_finish(byte_sum(&packet[1], length + 3U));
    packet[5 + length] = KERMIT_EOL;
    return send_and_keep(kermit, packet, size);
}

// `packet` holds `length` data bytes at KERMIT_EXT_DATA_OFFSET; fills in the
// rest of the extended-length frame and sends it.
static bool kermit_send_ext_packet(kermit_t* kermit, kermit_packet_type_t type, uint8_t* packet, size_t length) {
    // LENX counts the data and the one-character check.
    vora_check(length + 1U <= kermit->max_ext_packet_length);
    uint32_t lenx = (uint32_t)length + 1U;
    packet[0] = KERMIT_MARK;
    packet[1] = tochar(0);
    packet[2] = tochar(next_seq(kermit));
    packet[3] = (uint8_t)type;
    packet[4] = tochar(lenx / 95U);
    packet[5] = tochar(lenx % 95U);
    packet[6] = block_check_finish(byte_sum(&packet[1], 5));
    packet[KERMIT_EXT_DATA_OFFSET + length] = block_check_finish(byte_sum(&packet[1], 6U + length));
    packet[KERMIT_EXT_DATA_OFFSET + length + 1U] = KERMIT_EOL;
    return send_and_keep(kermit, packet, length + KERMIT_EXT_OVERHEAD);
}

// The next Data packet, or the EOF packet once the file is exhausted.
static bool kermit_encode_file_data_packet(kermit_t* kermit) {
    vora_check(kermit->file_transfer_state == KERMIT_FILE_TRANSFER_STATE_SEND_FILE_DATA);
    vora_check(kermit->max_ext_packet_length >= 3U);
    size_t chunk = kermit->max_ext_packet_length / 2U; // file bytes per packet
    size_t capacity = kermit->max_ext_packet_length - 1U; // encoded bytes per packet
    uint8_t* packet = (uint8_t*)vora_malloc(KERMIT_EXT_OVERHEAD + capacity);

    // The raw bytes sit at the end of the packet buffer and are encoded
    // forwards into the data field: the output (at most two bytes per input
    // byte, starting 7 bytes in) never overtakes the next unread input byte,
    // since the raw area starts at least chunk + 8 bytes in.
    uint8_t* raw = packet + KERMIT_EXT_OVERHEAD + capacity - chunk;
    size_t have = 0;
    if(kermit->carry_pending) {
        raw[have++] = kermit->carry;
        kermit->carry_pending = false;
    }
    if(have < chunk) {
        int32_t got = kermit->io.src_file_read(kermit->io_context, raw + have, chunk - have);
        if(got < 0) {
            VORA_LOG_E(TAG, "File read error");
            vora_free(packet);
            return false;
        }
        vora_check((size_t)got <= chunk - have);
        have += (size_t)got;
    }

    if(have == 0) {
        vora_free(packet);
        VORA_LOG_I(TAG, "EOF packet");
        kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_SEND_FILE_EOF;
        return kermit_send_packet(kermit, KERMIT_PACKET_TYPE_EOF, nullptr, 0);
    }

    uint8_t* out = packet + KERMIT_EXT_DATA_OFFSET;
    size_t length = 0;
    size_t used = 0;
    for(; used < have; used++) {
        uint8_t c = raw[used];
        bool prefixed = needs_prefix(c) || c == KERMIT_QCTL;
        if(length + (prefixed ? 2U : 1U) > capacity) break;
        if(needs_prefix(c)) {
            out[length++] = KERMIT_QCTL;
            out[length++] = ctl(c);
        } else if(c == KERMIT_QCTL) {
            out[length++] = KERMIT_QCTL;
            out[length++] = KERMIT_QCTL;
        } else {
            out[length++] = c;
        }
    }
    if(used < have) {
        // Only the last byte of a packet full of prefixed bytes can be left over.
        vora_assert(have - used == 1U);
        kermit->carry = raw[used];
        kermit->carry_pending = true;
    }
    return kermit_send_ext_packet(kermit, KERMIT_PACKET_TYPE_DATA, packet, length);
}

// ----- Receiving ---------------------------------------------------------------------

static void rx_drop_contents(kermit_t* kermit) {
    vora_free(kermit->rx.contents);
    kermit->rx.contents = nullptr;
    kermit->rx.contents_size = 0;
    kermit->rx.received = 0;
}

static bool rx_fail(kermit_t* kermit) {
    kermit->rx.state = KERMIT_PACKET_STATE_ERROR;
    return false;
}

// A NAK of the packet in flight, or a reply that arrived damaged (which is
// taken as a NAK): the packet goes out again, up to KERMIT_MAX_RETRIES times.
static bool kermit_resend(kermit_t* kermit) {
    rx_drop_contents(kermit);
    kermit->rx.state = KERMIT_PACKET_STATE_WAIT_MARK;
    if(!kermit->tx_packet) {
        VORA_LOG_E(TAG, "No packet to send again");
        return rx_fail(kermit);
    }
    if(kermit->retries >= KERMIT_MAX_RETRIES) {
        VORA_LOG_E(TAG, "Too many retries");
        return rx_fail(kermit);
    }
    kermit->retries++;
    VORA_LOG_W(TAG, "Sending packet %u again (%lu/%u)", (unsigned)unchar(kermit->tx_packet[2]),
        (unsigned long)kermit->retries, KERMIT_MAX_RETRIES);
    return send_raw(kermit, kermit->tx_packet, kermit->tx_size);
}

typedef enum { ParamsOk, ParamsBadSize, ParamsUnusable } ParamsResult;

static ParamsResult kermit_parse_session_params(kermit_t* kermit, const uint8_t* data, size_t size) {
    // Receivers may answer with more fields than we sent; the first 13 have
    // the same meaning in every case and the rest are ignored.
    if(size < KERMIT_INIT_DATA_SIZE) {
        VORA_LOG_E(TAG, "Invalid ACK packet size: %ld", (long)size);
        return ParamsBadSize;
    }
    uint32_t max_len = unchar(data[0]);
    uint32_t max_ext_len = (uint32_t)unchar(data[11]) * 95U + unchar(data[12]);
    if(max_len > KERMIT_MAX_PACKET_LENGTH) max_len = KERMIT_MAX_PACKET_LENGTH;
    if(max_ext_len > KERMIT_MAX_EXT_PACKET_LENGTH) max_ext_len = KERMIT_MAX_EXT_PACKET_LENGTH;
    // The file name must fit a normal packet and every Data packet must carry
    // at least one prefixed byte.
    if(max_len < sizeof(KERMIT_FILE_NAME) - 1U + 3U || max_ext_len < 3U) {
        VORA_LOG_E(TAG, "Unusable packet lengths: max len %ld, max ext len %ld", (long)max_len, (long)max_ext_len);
        return ParamsUnusable;
    }
    kermit->max_packet_length = max_len;
    kermit->max_ext_packet_length = max_ext_len;
    VORA_LOG_I(TAG, "Established max len: %ld, max ext len: %ld", (long)max_len, (long)max_ext_len);
    return ParamsOk;
}

static bool kermit_process_ack(kermit_t* kermit) {
    switch(kermit->file_transfer_state) {
    case KERMIT_FILE_TRANSFER_STATE_SYNC_PARAMS: {
        kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_SEND_FILE_DATA;
        ParamsResult params = kermit_parse_session_params(kermit, kermit->rx.contents, kermit->rx.contents_size);
        if(params == ParamsUnusable) return false;
        const char* name = KERMIT_FILE_NAME;
        bool sent = kermit_send_packet(kermit, KERMIT_PACKET_TYPE_FILE, (const uint8_t*)name, strlen(name));
        return sent && params == ParamsOk;
    }
    case KERMIT_FILE_TRANSFER_STATE_SEND_FILE_DATA:
        return kermit_encode_file_data_packet(kermit);
    case KERMIT_FILE_TRANSFER_STATE_SEND_FILE_EOF:
        kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_SEND_BREAK;
        return kermit_send_packet(kermit, KERMIT_PACKET_TYPE_BREAK, nullptr, 0);
    case KERMIT_FILE_TRANSFER_STATE_SEND_BREAK:
        kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_DONE;
        VORA_LOG_I(TAG, "File transfer done");
        return true;
    default:
        VORA_LOG_E(TAG, "Invalid state for ACK packet: %d", (int)kermit->file_transfer_state);
        return false;
    }
}

static bool kermit_process_packet(kermit_t* kermit) {
    if((kermit->rx.seq + 1U) % KERMIT_SEQ_MODULO != kermit->seq_counter) {
        VORA_LOG_E(TAG, "Broken sequencing");
        return false;
    }
    if(kermit->rx.type == KERMIT_PACKET_TYPE_NAK) {
        VORA_LOG_W(TAG, "NAK received");
        return kermit_resend(kermit);
    }
    if(kermit->rx.type != KERMIT_PACKET_TYPE_ACK) {
        VORA_LOG_E(TAG, "Unsupported packet type: '%c' (%02xh)", kermit->rx.type, kermit->rx.type);
        return false;
    }
    return kermit_process_ack(kermit);
}

static bool kermit_feed_byte(kermit_t* kermit, uint8_t c) {
    kermit_rx_t* rx = &kermit->rx;
    switch(rx->state) {
    case KERMIT_PACKET_STATE_WAIT_MARK:
        if(c == KERMIT_MARK) rx->state = KERMIT_PACKET_STATE_WAIT_LEN;
        return true;
    case KERMIT_PACKET_STATE_WAIT_LEN: {
        uint8_t n = unchar(c);
        if(n > kermit->max_packet_length) {
            VORA_LOG_W(TAG, "Invalid packet length: %u > %lu", n, (unsigned long)kermit->max_packet_length);
            return kermit_resend(kermit);
        }
        if(rx->contents) {
            VORA_LOG_E(TAG, "Packet already allocated but not processed");
            return rx_fail(kermit);
        }
        if(n <= 2U) {
            VORA_LOG_W(TAG, "Invalid packet length: %u < 3", n);
            return kermit_resend(kermit);
        }
        rx->len = n - 3U;
        rx->contents_size = rx->len;
        rx->received = 0;
        if(rx->len) rx->contents = (uint8_t*)vora_malloc(rx->len);
        rx->sum = c;
        rx->state = KERMIT_PACKET_STATE_WAIT_SEQ;
        return true;
    }
    case KERMIT_PACKET_STATE_WAIT_SEQ:
        rx->seq = unchar(c);
        rx->sum += c;
        rx->state = KERMIT_PACKET_STATE_WAIT_TYPE;
        return true;
    case KERMIT_PACKET_STATE_WAIT_TYPE:
        rx->type = c;
        rx->sum += c;
        rx->state = rx->len ? KERMIT_PACKET_STATE_WAIT_CONTENTS : KERMIT_PACKET_STATE_WAIT_CHECKSUM;
        return true;
    case KERMIT_PACKET_STATE_WAIT_CONTENTS:
        rx->contents[rx->received++] = c;
        rx->sum += c;
        rx->len--;
        if(c == KERMIT_EOL && rx->len != 0) {
            VORA_LOG_W(TAG, "End of line inside a packet");
            return kermit_resend(kermit);
        }
        if(rx->len == 0) rx->state = KERMIT_PACKET_STATE_WAIT_CHECKSUM;
        return true;
    case KERMIT_PACKET_STATE_WAIT_CHECKSUM:
        rx->checksum = unchar(c);
        if(c != block_check_finish(rx->sum)) {
            VORA_LOG_W(TAG, "Invalid block check: %02xh, expected %02xh", c, block_check_finish(rx->sum));
            return kermit_resend(kermit);
        }
        rx->state = KERMIT_PACKET_STATE_WAIT_END;
        return true;
    case KERMIT_PACKET_STATE_WAIT_END: {
        if(c != KERMIT_EOL) {
            VORA_LOG_W(TAG, "Invalid end of packet");
            return kermit_resend(kermit);
        }
        bool result = kermit_process_packet(kermit);
        rx_drop_contents(kermit);
        rx->state = KERMIT_PACKET_STATE_WAIT_MARK;
        return result;
    }
    default:
        VORA_LOG_E(TAG, "Error state");
        VORA_LOG_E(TAG, "Invalid state: %d", (int)rx->state);
        return false;
    }
}

// ----- Interface -----------------------------------------------------------------------

kermit_t* kermit_alloc(const kermit_io_t* io, void* context) {
    vora_check(io);
    vora_check(io->src_file_read && io->comms_send);
    kermit_t* kermit = (kermit_t*)vora_malloc(sizeof(kermit_t));
    kermit->io = *io;
    kermit->io_context = context;
    kermit_reset_state(kermit);
    return kermit;
}

void kermit_free(kermit_t* kermit) {
    vora_check(kermit);
    kermit_reset_state(kermit);
    vora_free(kermit);
}

void kermit_reset_state(kermit_t* kermit) {
    vora_check(kermit);
    kermit->seq_counter = 0;
    kermit->max_packet_length = KERMIT_MAX_PACKET_LENGTH;
    kermit->max_ext_packet_length = KERMIT_MAX_EXT_PACKET_LENGTH;
    rx_drop_contents(kermit);
    tx_drop(kermit);
    memset(&kermit->rx, 0, sizeof(kermit->rx));
    kermit->rx.state = KERMIT_PACKET_STATE_WAIT_MARK;
    kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_IDLE;
    kermit->carry_pending = false;
    kermit->carry = 0;
}

bool kermit_start(kermit_t* kermit, uint8_t timeout_seconds) {
    vora_check(kermit);
    vora_check(kermit->file_transfer_state == KERMIT_FILE_TRANSFER_STATE_IDLE);
    kermit->file_transfer_state = KERMIT_FILE_TRANSFER_STATE_SYNC_PARAMS;
    const uint8_t init[KERMIT_INIT_DATA_SIZE] = {
        tochar(kermit->max_packet_length), // maxl
        tochar(timeout_seconds), // timo
        tochar(0), // npad
        ctl(0), // padc
        tochar(KERMIT_EOL), // eol
        KERMIT_QCTL, // qctl
        'N', // ebq: no 8th-bit prefixing
        '1', // bct: one-character check
        tochar(0), // rpt: no repeat prefixing
        tochar(2), // capas: long packets
        tochar(0), // wslots: no sliding windows
        tochar(kermit->max_ext_packet_length / 95U), // maxlx1
        tochar(kermit->max_ext_packet_length % 95U), // maxlx2
    };
    return kermit_send_packet(kermit, KERMIT_PACKET_TYPE_INIT, init, sizeof(init));
}

bool kermit_feed_serial_data(kermit_t* kermit, const uint8_t* data, size_t length) {
    vora_check(kermit);
    vora_check(data);
    vora_check(length != 0);
    for(size_t i = 0; i < length; i++) {
        if(!kermit_feed_byte(kermit, data[i])) return false;
    }
    return true;
}

bool kermit_is_active(const kermit_t* kermit) {
    vora_check(kermit);
    return kermit->file_transfer_state != KERMIT_FILE_TRANSFER_STATE_DONE;
}

uint32_t kermit_get_max_packet_length(const kermit_t* kermit) {
    vora_check(kermit);
    return kermit->max_packet_length;
}

uint32_t kermit_get_max_ext_packet_length(const kermit_t* kermit) {
    vora_check(kermit);
    return kermit->max_ext_packet_length;
}
