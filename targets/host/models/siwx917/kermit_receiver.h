#pragma once
// A Kermit file receiver, as the co-processor's bootloader runs one: it
// answers Send-Init with its own parameters (long packets up to 9024 bytes),
// checks every packet strictly (block checks, lengths against what it
// announced, sequence numbers, prefixing) and collects the file. It is fed
// the sender's bytes and returns its replies; faults are the owner's business
// (it can build any packet it likes with make_packet).
#include <cstdint>
#include <string>
#include <vector>

namespace siwx917 {

struct KermitReceiverOptions {
    unsigned max_len = 94; // MAXL announced
    unsigned max_ext_len = 9024; // MAXLX1/MAXLX2 announced; 0 announces no long packets
    unsigned init_fields = 13; // data bytes of the Send-Init ACK (13 or more)
};

struct KermitPacket {
    char type = 0;
    unsigned seq = 0;
    bool extended = false;
    std::vector<uint8_t> data; // as carried, still prefixed
    size_t wire_size = 0; // MARK through EOL
};

class KermitReceiver {
public:
    enum class Status { Receiving, Done, Failed };

    explicit KermitReceiver(KermitReceiverOptions options = {});

    // Feeds one byte from the sender; a complete packet is checked and
    // answered: its reply (if any) is appended to `reply`. Returns true when
    // this byte completed a packet (last_packet() is then that packet).
    bool feed(uint8_t c, std::vector<uint8_t>& reply);

    Status status() const { return status_; }
    const std::string& error() const { return error_; }
    const std::string& file_name() const { return file_name_; }
    const std::vector<uint8_t>& file() const { return file_; }
    const KermitPacket& last_packet() const { return packet_; }
    const std::vector<KermitPacket>& packets() const { return packets_; }
    // Whatever the sender announced in its Send-Init.
    const std::vector<uint8_t>& sender_params() const { return sender_params_; }
    uint64_t wire_bytes() const { return wire_bytes_; }

    // A type-1 checked normal packet.
    static std::vector<uint8_t> make_packet(char type, unsigned seq, const std::vector<uint8_t>& data);
    static uint8_t block_check(const uint8_t* begin, const uint8_t* end);

private:
    enum class Rx { Mark, Len, Seq, Type, LenX1, LenX2, HCheck, Data, Check, Eol };
    void fail(const std::string& why, std::vector<uint8_t>& reply);
    void handle_packet(std::vector<uint8_t>& reply);
    bool decode(const std::vector<uint8_t>& data, std::vector<uint8_t>& out);

    KermitReceiverOptions options_;
    Status status_ = Status::Receiving;
    std::string error_;
    Rx rx_ = Rx::Mark;
    std::vector<uint8_t> frame_; // LEN onwards, for the checks
    size_t expected_data_ = 0;
    KermitPacket packet_;
    std::vector<KermitPacket> packets_;
    unsigned expected_seq_ = 0;
    std::vector<uint8_t> last_ack_; // answered again when its packet comes twice
    bool long_packets_ = false; // both sides agreed
    std::vector<uint8_t> sender_params_;
    std::string file_name_;
    std::vector<uint8_t> file_;
    uint64_t wire_bytes_ = 0;
};

} // namespace siwx917
