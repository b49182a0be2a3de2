#pragma once
// A USB-C source on the cable of the desktop board. It advertises a Type-C
// current with its Rp and, unless it is a Type-C-only source, speaks USB
// Power Delivery (revision 2.0 or 3.0) as a source: Source_Capabilities at
// attach and after hard resets, GoodCRC for every message, Accept or Reject
// for requests, PS_RDY after the supply has changed, and a hard reset when a
// PPS contract is not renewed within 15 s. It can also reject every
// request, answer requests with hard resets, or fall silent after its
// capabilities. A contract change is passed on to the charger model's input.
#include <cstdint>
#include <vector>

namespace host {

struct UsbcSourceOptions {
    enum class Behaviour { TypeCOnly, Normal, RejectAll, HardResetAll, Silent };
    Behaviour behaviour = Behaviour::Normal;
    uint8_t revision = 2; // 1: 2.0, 2: 3.0
    uint8_t rp_level = 3; // 1 default USB, 2 1.5 A, 3 3.0 A
    uint8_t cc_line = 1; // 2: CC2; 3: Rp on both lines (not a valid attachment)
    std::vector<uint32_t> pdos = {fixed_pdo(5000, 3000)};
    bool drive_charger = true; // plug the charger model's input with the cable

    static uint32_t fixed_pdo(uint32_t mv, uint32_t ma);
    static uint32_t pps_pdo(uint32_t min_mv, uint32_t max_mv, uint32_t ma);
};

struct PdWireMessage {
    uint8_t type;
    bool is_data; // carries data objects
    uint8_t revision;
    uint8_t msg_id;
    std::vector<uint32_t> objects;
};

class UsbcSource {
public:
    explicit UsbcSource(UsbcSourceOptions options);

    // Plugs the cable into the board (UCPD1 and the charger) and unplugs it.
    void plug();
    void unplug();
    uint8_t rp_level() const { return options_.rp_level; }
    const UsbcSourceOptions& options() const { return options_; }

    // Sends a message of the source's own (message id and GoodCRC handled).
    void send_control(uint8_t type);
    void send_data(uint8_t type, const std::vector<uint32_t>& objects);
    // Sends bytes as they are, SOP or another ordered set (no retries).
    void send_raw(const std::vector<uint8_t>& bytes, uint8_t ordered_set = 0);
    void send_hard_reset();

    // Messages the sink sent, GoodCRC left out.
    const std::vector<PdWireMessage>& received() const { return received_; }
    // Every contract the source has switched to (PS_RDY sent): mV and mA.
    struct Contract {
        uint32_t voltage_mv;
        uint32_t current_ma;
        uint8_t position;
    };
    const std::vector<Contract>& contracts() const { return contracts_; }
    uint32_t requests() const { return requests_; }
    uint32_t hard_resets_received() const { return hard_resets_received_; }
    uint32_t goodcrcs_received() const { return goodcrcs_; }

    // From the UCPD model.
    void on_message(const std::vector<uint8_t>& bytes);
    void on_hard_reset();

private:
    void restart(uint64_t delay_ns);
    void send_capabilities(uint32_t attempt);
    void transmit(uint8_t type, const std::vector<uint32_t>& objects, bool is_data);
    void try_send(std::vector<uint8_t> bytes, uint32_t attempt, uint64_t serial);
    void handle_request(const PdWireMessage& message);
    void set_supply(uint32_t mv, uint32_t ma);
    void arm_pps_timeout();
    uint32_t typec_current() const;

    UsbcSourceOptions options_;
    bool plugged_ = false;
    uint8_t tx_id_ = 0;
    int last_rx_id_ = -1;
    uint64_t pending_serial_ = 0; // message awaiting its GoodCRC, 0 none
    uint8_t pending_id_ = 0;
    uint64_t serial_ = 0;
    uint64_t epoch_ = 0; // bumped by every reset: stale events do nothing
    bool caps_acknowledged_ = false;
    uint64_t pps_deadline_event_ = 0;
    std::vector<PdWireMessage> received_;
    std::vector<Contract> contracts_;
    uint32_t requests_ = 0;
    uint32_t hard_resets_received_ = 0;
    uint32_t goodcrcs_ = 0;
};

} // namespace host
