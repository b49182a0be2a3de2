#pragma once
// UCPD1 of the desktop board at register level: Type-C detection on CC1 and
// CC2 with its events, reception and transmission of Power Delivery messages
// through the GPDMA channels that serve its request lines, hard resets both
// ways, and the interrupt flags with their enables. On the cable sits a
// USB-C source chosen by the test or the simulator.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class UsbcSource;

class UcpdModel {
public:
    // The model of the current board run (register blocks attached).
    static UcpdModel& instance();

    // Plugs a source whose Rp is on line 1 (CC1), 2 (CC2) or 3 (both);
    // null unplugs.
    void attach(UsbcSource* source, uint8_t line);
    UsbcSource* source() const { return source_; }

    // From the source: a message on the wire. False when the sink's
    // receiver is not listening (nothing is received and nothing answers).
    bool deliver(uint8_t ordered_set, const std::vector<uint8_t>& bytes);
    bool deliver_hard_reset();
    // The source's Rp level changed (1 default USB, 2 1.5 A, 3 3.0 A).
    void rp_changed();

    // Messages the sink has sent, in order (GoodCRC included).
    const std::vector<std::vector<uint8_t>>& sent() const { return sent_; }
    uint32_t hard_resets_sent() const { return hard_resets_sent_; }
    // The next `count` transmissions other than GoodCRC are discarded, as
    // when a message of the source arrives at the same time.
    void discard_next(uint32_t count) { discard_ = count; }

    uint32_t reg_read(size_t offset);
    void reg_write(size_t offset, uint32_t value);

private:
    void reset();
    uint8_t vstate(uint8_t line) const;
    void schedule_typec_check();
    void typec_check();
    void set_flags(uint32_t flags);
    void transmit();
    void finish_receive(std::vector<uint8_t> bytes);

    uint32_t cfg1_ = 0, cfg2_ = 0, cfg3_ = 0, cr_ = 0, imr_ = 0, flags_ = 0;
    uint32_t tx_ordset_ = 0, tx_paysz_ = 0, rx_ordset_ = 0, rx_paysz_ = 0;
    uint8_t rxdr_ = 0;
    bool rxdr_full_ = false;
    std::vector<uint8_t> tx_bytes_;
    bool rx_busy_ = false;
    bool tx_busy_ = false;
    bool check_pending_ = false;
    uint8_t reported_[3] = {};
    UsbcSource* source_ = nullptr;
    uint8_t line_ = 0;
    std::vector<std::vector<uint8_t>> sent_;
    uint32_t hard_resets_sent_ = 0;
    uint32_t discard_ = 0;
    uint64_t run_ = 0;
    friend struct UcpdRegisters;
};

} // namespace host
