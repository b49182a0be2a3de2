/*
 * Receives one file over Kermit a byte at a time. feed() runs a framing state machine over MARK,
 * LEN, SEQ, TYPE, an optional extended-length header with its own check, the data, the block check
 * and CR, keeping LEN onwards in frame_ for the checks. Each complete packet is recorded and
 * passed to handle_packet(), which enforces the order Send-Init, File-Header, Data, EOF, Break,
 * decodes prefixed data into file_ and builds the ACK. Any error goes through fail(), which NAKs
 * the expected sequence number and makes the Failed status stick.
 */
#include "models/siwx917/kermit_receiver.h"

#include <algorithm>

namespace siwx917 {

namespace {

constexpr uint8_t kMark = 0x01;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kQctl = '#';

// Kermit's printable encoding: values 0 to 94 become ' ' to '~', and unchar undoes it.
uint8_t tochar(unsigned x) {
    return static_cast<uint8_t>(x + 32);
}

unsigned unchar(uint8_t c) {
    return static_cast<uint8_t>(c - 32);
}

} // namespace

KermitReceiver::KermitReceiver(KermitReceiverOptions options) : options_(options) {}

// Type-1 check: the low six bits of the sum with its bits 6 and 7 folded in. A sum of 0x1C5 adds
// 3, gives 0x1C8, keeps 0x08 and encodes as '('.
uint8_t KermitReceiver::block_check(const uint8_t* begin, const uint8_t* end) {
    unsigned sum = 0;
    for(const uint8_t* p = begin; p != end; ++p) sum += *p;
    return tochar((sum + ((sum & 0xC0) >> 6)) & 0x3F);
}

std::vector<uint8_t> KermitReceiver::make_packet(char type, unsigned seq, const std::vector<uint8_t>& data) {
    // LEN counts SEQ, TYPE and the check after itself, hence data size + 3; an empty ACK with
    // sequence 5 is MARK, '#', '%', 'Y', check, CR.
    std::vector<uint8_t> packet(4 + data.size() + 2);
    packet[0] = kMark;
    packet[1] = tochar(static_cast<unsigned>(data.size()) + 3);
    packet[2] = tochar(seq % 64);
    packet[3] = static_cast<uint8_t>(type);
    std::copy(data.begin(), data.end(), packet.begin() + 4);
    // Trimmed back so the check is computed over LEN through the data, then appended with the CR.
    packet.resize(4 + data.size());
    packet.push_back(block_check(packet.data() + 1, packet.data() + packet.size()));
    packet.push_back(kCr);
    return packet;
}

void KermitReceiver::fail(const std::string& why, std::vector<uint8_t>& reply) {
    // Only the first error is kept, and framing restarts at the next MARK.
    if(status_ != Status::Failed) error_ = why;
    status_ = Status::Failed;
    rx_ = Rx::Mark;
    auto nak = make_packet('N', expected_seq_, {});
    reply.insert(reply.end(), nak.begin(), nak.end());
}

bool KermitReceiver::feed(uint8_t c, std::vector<uint8_t>& reply) {
    ++wire_bytes_;
    switch(rx_) {
    // Bytes outside a packet are skipped but still counted in wire_bytes_.
    case Rx::Mark:
        if(c == kMark) {
            frame_.clear();
            packet_ = KermitPacket{};
            packet_.wire_size = 1;
            rx_ = Rx::Len;
        }
        return false;
    case Rx::Len: {
        frame_.push_back(c);
        // A LEN of ' ' (zero) announces an extended header.
        if(c == ' ') {
            packet_.extended = true;
            rx_ = Rx::Seq;
            break;
        }
        unsigned n = unchar(c);
        // Before any packet has arrived, the sender cannot yet know our MAXL, so the protocol
        // maximum 94 applies; after that, the announced max_len.
        unsigned limit = packets_.empty() ? 94 : options_.max_len;
        if(n < 3 || n > limit) {
            fail("packet length " + std::to_string(n) + " outside 3.." + std::to_string(limit), reply);
            return false;
        }
        expected_data_ = n - 3;
        rx_ = Rx::Seq;
        break;
    }
    case Rx::Seq:
        frame_.push_back(c);
        packet_.seq = unchar(c);
        rx_ = Rx::Type;
        break;
    case Rx::Type:
        frame_.push_back(c);
        packet_.type = static_cast<char>(c);
        rx_ = packet_.extended ? Rx::LenX1 : (expected_data_ ? Rx::Data : Rx::Check);
        break;
    case Rx::LenX1:
        frame_.push_back(c);
        rx_ = Rx::LenX2;
        break;
    case Rx::LenX2:
        frame_.push_back(c);
        rx_ = Rx::HCheck;
        break;
    case Rx::HCheck: {
        // The header check covers LEN, SEQ, TYPE, LENX1 and LENX2, and stays in frame_ so the
        // final check covers it too.
        if(c != block_check(frame_.data(), frame_.data() + frame_.size())) {
            fail("bad header check", reply);
            return false;
        }
        frame_.push_back(c);
        // LENX1*95+LENX2 counts the data plus the check: the default 9024 is 94*95+94 and leaves
        // 9023 data bytes.
        unsigned lenx = unchar(frame_[3]) * 95 + unchar(frame_[4]);
        if(!long_packets_) {
            fail("long packet without agreement", reply);
            return false;
        }
        if(lenx < 1 || lenx > options_.max_ext_len) {
            fail("extended length " + std::to_string(lenx) + " outside 1.." + std::to_string(options_.max_ext_len),
                 reply);
            return false;
        }
        expected_data_ = lenx - 1;
        rx_ = expected_data_ ? Rx::Data : Rx::Check;
        break;
    }
    case Rx::Data:
        frame_.push_back(c);
        packet_.data.push_back(c);
        if(packet_.data.size() == expected_data_) rx_ = Rx::Check;
        break;
    case Rx::Check:
        if(c != block_check(frame_.data(), frame_.data() + frame_.size())) {
            fail("bad block check", reply);
            return false;
        }
        rx_ = Rx::Eol;
        break;
    case Rx::Eol:
        // wire_size counts MARK through CR: 1 at MARK plus one per later byte.
        ++packet_.wire_size;
        rx_ = Rx::Mark;
        if(c != kCr) {
            fail("packet not ended by CR", reply);
            return false;
        }
        packets_.push_back(packet_);
        handle_packet(reply);
        return true;
    }
    ++packet_.wire_size;
    return false;
}

// Control-prefix decoding with '#': "#M" gives 0x0D, "#?" gives 0x7F, "##" a literal '#', and any
// other prefixed byte stands as is. The eighth bit survives since only bit 6 flips; a trailing
// lone '#' fails the packet.
bool KermitReceiver::decode(const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
    for(size_t i = 0; i < data.size(); ++i) {
        uint8_t c = data[i];
        if(c != kQctl) {
            out.push_back(c);
            continue;
        }
        if(++i == data.size()) return false;
        uint8_t d = data[i];
        uint8_t low = d & 0x7F;
        if(low == kQctl) {
            out.push_back(d);
        } else if(low == 0x3F || (low >= 0x40 && low <= 0x5F)) {
            out.push_back(d ^ 0x40);
        } else {
            out.push_back(d);
        }
    }
    return true;
}

void KermitReceiver::handle_packet(std::vector<uint8_t>& reply) {
    // Once failed, complete packets get no reply; once done, only a repeated Break is answered,
    // with the last ACK.
    if(status_ != Status::Receiving && !(status_ == Status::Done && packet_.type == 'B')) return;
    // The sender did not get our ACK (or got it damaged) and sends the same
    // packet again: acknowledge it again, keep nothing of it.
    if(!last_ack_.empty() && packet_.seq == (expected_seq_ + 63) % 64) {
        reply.insert(reply.end(), last_ack_.begin(), last_ack_.end());
        return;
    }
    if(status_ != Status::Receiving) return;
    if(packet_.seq != expected_seq_) {
        fail("sequence " + std::to_string(packet_.seq) + ", expected " + std::to_string(expected_seq_), reply);
        return;
    }
    std::vector<uint8_t> ack_data;
    switch(packet_.type) {
    case 'S': {
        // Send-Init must be the first complete packet and carry at least the ten fields up to the
        // capability byte, whose value 2 asks for long packets.
        if(packets_.size() != 1 || packet_.data.size() < 10) return fail("misplaced or short Send-Init", reply);
        sender_params_ = packet_.data;
        bool sender_long = (unchar(packet_.data[9]) & 2) != 0;
        long_packets_ = sender_long && options_.max_ext_len > 0;
        // The ACK announces max_len, a timeout of 10, no padding, CR as end of line, '#' as
        // control prefix, no 8-bit prefixing, type-1 checks, no repeat prefix, the long-packet
        // capability, window 0 and the long maximum in base 95, then is padded with '_' or cut to
        // init_fields.
        ack_data = {tochar(options_.max_len), tochar(10), tochar(0), 0x40, tochar(kCr), kQctl, 'N', '1', ' ',
                    tochar(long_packets_ ? 2 : 0), tochar(0), tochar(options_.max_ext_len / 95),
                    tochar(options_.max_ext_len % 95)};
        while(ack_data.size() < options_.init_fields) ack_data.push_back('_');
        ack_data.resize(options_.init_fields);
        break;
    }
    case 'F': {
        std::vector<uint8_t> name;
        // Needs a Send-Init first and accepts only one File-Header per transfer.
        if(sender_params_.empty() || !file_name_.empty() || !decode(packet_.data, name)) {
            return fail("misplaced or bad File-Header", reply);
        }
        file_name_.assign(name.begin(), name.end());
        break;
    }
    case 'D':
        // Decoded data is appended to file_ packet by packet.
        if(file_name_.empty() || !decode(packet_.data, file_)) return fail("misplaced or bad Data", reply);
        break;
    case 'Z':
        if(file_name_.empty()) return fail("misplaced EOF", reply);
        break;
    case 'B':
        if(file_name_.empty()) return fail("misplaced Break", reply);
        status_ = Status::Done;
        break;
    default:
        return fail(std::string("unexpected packet type ") + packet_.type, reply);
    }
    auto ack = make_packet('Y', packet_.seq, ack_data);
    reply.insert(reply.end(), ack.begin(), ack.end());
    last_ack_ = ack;
    // Sequence numbers wrap at 64; the stored ACK answers a resend of this packet.
    expected_seq_ = (expected_seq_ + 1) % 64;
}

} // namespace siwx917
