// USB-C source model.
#include "models/ucpd/usbc_source.h"

#include "models/bq25798/bq25798_model.h"
#include "board/board.h"
#include "sim/sim_clock.h"
#include "models/ucpd/ucpd_model.h"

namespace host {

namespace {

constexpr uint64_t kUs = 1000;
constexpr uint64_t kMs = 1000 * kUs;
constexpr uint64_t kGoodCrcDelayNs = 150 * kUs;
// The retry timeout grows by 33 µs per byte. Example: a 2-byte message waits 2 ms + 66 µs.
constexpr uint64_t kReceiveTimeoutNs = 2 * kMs; // message time and tReceive
constexpr uint64_t kAnswerDelayNs = 2 * kMs;
constexpr uint64_t kTransitionNs = 30 * kMs;
constexpr uint64_t kCapsIntervalNs = 150 * kMs;
constexpr uint64_t kRecoverNs = 100 * kMs;
constexpr uint64_t kPpsTimeoutNs = 15000 * kMs;
// Capabilities are sent at most this many times, 150 ms apart, per negotiation.
constexpr uint32_t kCapsCount = 50;

// Control and data types share numbers (kGoodCrc and kSourceCaps are both 1). The object count in
// the header tells them apart.
constexpr uint8_t kGoodCrc = 1, kAccept = 3, kReject = 4, kPsRdy = 6;
constexpr uint8_t kSourceCaps = 1, kRequest = 2;

template <typename F>
void after(uint64_t delay_ns, F&& action) {
    const uint64_t run = board_run_id();
    sim::event_schedule_at(sim::clock_now_ns() + delay_ns, [run, action] {
        if(board_run_id() == run) action();
    });
}

std::vector<uint8_t> encode(uint8_t type, uint8_t revision, uint8_t id, const std::vector<uint32_t>& objects) {
    // Type in bits 0–4, bits 5 and 8 set, revision in bits 6–7, id in bits 9–11, object count in
    // bits 12–14. Example: GoodCRC, revision 2, id 2 gives 0x05A1, sent as A1 05.
    const uint16_t header = (uint16_t)((type & 0x1F) | (1U << 5) | ((revision & 3U) << 6) | (1U << 8) |
                                       ((id & 7U) << 9) | ((objects.size() & 7U) << 12));
    std::vector<uint8_t> bytes = {(uint8_t)header, (uint8_t)(header >> 8)};
    for(uint32_t object : objects) {
        // Each object is appended low byte first.
        for(int i = 0; i < 4; i++) bytes.push_back((uint8_t)(object >> (8 * i)));
    }
    return bytes;
}

} // namespace

uint32_t UsbcSourceOptions::fixed_pdo(uint32_t mv, uint32_t ma) {
    // Voltage in 50 mV units from bit 10, current in 10 mA units. Example: 9000 mV, 3000 mA gives
    // 180 << 10 | 300. Division truncates: 5010 mV becomes 100 (5000 mV).
    return ((mv / 50) << 10) | (ma / 10);
}

uint32_t UsbcSourceOptions::pps_pdo(uint32_t min_mv, uint32_t max_mv, uint32_t ma) {
    // Type 3 in bits 30–31, maximum and minimum voltage in 100 mV units at bits 17 and 8, current
    // in 50 mA units. Example: 3300–11000 mV, 3000 mA gives 110, 33 and 60.
    return (3U << 30) | ((max_mv / 100) << 17) | ((min_mv / 100) << 8) | (ma / 50);
}

UsbcSource::UsbcSource(UsbcSourceOptions options) : options_(std::move(options)) {}

uint32_t UsbcSource::typec_current() const {
    return options_.rp_level == 3 ? 3000 : options_.rp_level == 2 ? 1500 : 500;
}

void UsbcSource::plug() {
    plugged_ = true;
    UcpdModel::instance().attach(this, options_.cc_line);
    if(options_.drive_charger) Bq25798Model::instance().plug_usb(5000, typec_current());
    // TypeCOnly sources only present Rp. The others start negotiating 150 ms after plugging.
    if(options_.behaviour != UsbcSourceOptions::Behaviour::TypeCOnly) restart(kCapsIntervalNs);
}

void UsbcSource::unplug() {
    plugged_ = false;
    // Bumping the epoch makes pending callbacks that compare epochs do nothing.
    epoch_++;
    UcpdModel::instance().attach(nullptr, 0);
    if(options_.drive_charger) Bq25798Model::instance().unplug_usb();
}

void UsbcSource::set_supply(uint32_t mv, uint32_t ma) {
    if(options_.drive_charger) Bq25798Model::instance().set_usb_supply(mv, ma);
}

// Back to the start of negotiation: 5 V, counters cleared, capabilities later.
void UsbcSource::restart(uint64_t delay_ns) {
    // The new epoch cancels retries and answers of the previous negotiation. last_rx_id_ -1
    // matches no message id, so the next message counts as new.
    const uint64_t epoch = ++epoch_;
    tx_id_ = 0;
    last_rx_id_ = -1;
    pending_serial_ = 0;
    caps_acknowledged_ = false;
    if(pps_deadline_event_) sim::event_cancel(pps_deadline_event_);
    pps_deadline_event_ = 0;
    after(delay_ns, [this, epoch] {
        if(epoch == epoch_ && plugged_) send_capabilities(1);
    });
}

void UsbcSource::send_capabilities(uint32_t attempt) {
    transmit(kSourceCaps, options_.pdos, true);
    const uint64_t epoch = epoch_;
    after(kCapsIntervalNs, [this, epoch, attempt] {
        // Resending stops once a GoodCRC acknowledged a pending message, after 50 attempts, on a
        // new epoch or when unplugged.
        if(epoch == epoch_ && plugged_ && !caps_acknowledged_ && attempt < kCapsCount) send_capabilities(attempt + 1);
    });
}

void UsbcSource::transmit(uint8_t type, const std::vector<uint32_t>& objects, bool is_data) {
    if(!plugged_) return;
    // pending_id_ is what a GoodCRC must carry. The serial identifies this message, so retries of
    // an older one stop.
    pending_id_ = tx_id_;
    pending_serial_ = ++serial_;
    (void)is_data;
    try_send(encode(type, options_.revision, tx_id_, objects), 0, pending_serial_);
}

void UsbcSource::try_send(std::vector<uint8_t> bytes, uint32_t attempt, uint64_t serial) {
    if(!plugged_ || pending_serial_ != serial) return;
    // The result is ignored. A message the sink does not receive is simply retried after the
    // timeout.
    UcpdModel::instance().deliver(0, bytes);
    // Attempts count from 0. Revision 2 or later sends at most 3 times, earlier revisions at most
    // 4.
    const uint32_t retries = options_.revision >= 2 ? 2 : 3;
    const uint64_t epoch = epoch_;
    after(kReceiveTimeoutNs + 33 * kUs * bytes.size(), [this, bytes, attempt, serial, retries, epoch] {
        // A matching GoodCRC clears pending_serial_, which ends the retries.
        if(epoch != epoch_ || pending_serial_ != serial) return;
        if(attempt < retries) {
            try_send(bytes, attempt + 1, serial);
        } else {
            pending_serial_ = 0; // given up
        }
    });
}

void UsbcSource::send_control(uint8_t type) {
    transmit(type, {}, false);
}

void UsbcSource::send_data(uint8_t type, const std::vector<uint32_t>& objects) {
    transmit(type, objects, true);
}

// Raw bytes get no message id, no retries and no GoodCRC tracking.
void UsbcSource::send_raw(const std::vector<uint8_t>& bytes, uint8_t ordered_set) {
    if(plugged_) UcpdModel::instance().deliver(ordered_set, bytes);
}

void UsbcSource::send_hard_reset() {
    if(!plugged_) return;
    UcpdModel::instance().deliver_hard_reset();
    // The supply drops to 5 V at once, and negotiation restarts 100 ms later.
    set_supply(5000, typec_current());
    restart(kRecoverNs);
}

void UsbcSource::on_hard_reset() {
    // Called by the sink's model when the sink sends a hard reset.
    if(!plugged_ || options_.behaviour == UsbcSourceOptions::Behaviour::TypeCOnly) return;
    hard_resets_received_++;
    set_supply(5000, typec_current());
    restart(kRecoverNs);
}

void UsbcSource::on_message(const std::vector<uint8_t>& bytes) {
    using Behaviour = UsbcSourceOptions::Behaviour;
    if(!plugged_ || bytes.size() < 2 || options_.behaviour == Behaviour::TypeCOnly) return;
    const uint16_t header = (uint16_t)(bytes[0] | (bytes[1] << 8));
    PdWireMessage message;
    message.type = header & 0x1F;
    message.revision = (header >> 6) & 3;
    message.msg_id = (header >> 9) & 7;
    // Only objects whose four bytes are all present are decoded, so a short message yields fewer
    // objects than its count.
    const size_t count = (header >> 12) & 7;
    message.is_data = count > 0;
    for(size_t i = 0; i < count && 2 + 4 * i + 4 <= bytes.size(); i++) {
        const uint8_t* p = bytes.data() + 2 + 4 * i;
        message.objects.push_back((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
    }
    if(!message.is_data && message.type == kGoodCrc) {
        goodcrcs_++;
        // Only a GoodCRC for the pending id advances tx_id_, modulo 8. Any such acknowledgement
        // also ends the capability resends.
        if(pending_serial_ && message.msg_id == pending_id_) {
            pending_serial_ = 0;
            tx_id_ = (uint8_t)((tx_id_ + 1) & 7);
            caps_acknowledged_ = true;
        }
        return;
    }
    // A Silent source sends no GoodCRC and records nothing.
    if(options_.behaviour == Behaviour::Silent) return;
    const uint8_t id = message.msg_id;
    const uint8_t revision = options_.revision;
    // A GoodCRC goes back even for a retry, so the sink stops retrying.
    after(kGoodCrcDelayNs, [this, id, revision] {
        if(plugged_) UcpdModel::instance().deliver(0, encode(kGoodCrc, revision, id, {}));
    });
    if(last_rx_id_ == id) return; // a retry of a message already handled
    last_rx_id_ = id;
    received_.push_back(message);
    if(message.is_data && message.type == kRequest && !message.objects.empty()) handle_request(message);
}

void UsbcSource::handle_request(const PdWireMessage& message) {
    using Behaviour = UsbcSourceOptions::Behaviour;
    requests_++;
    const uint64_t epoch = epoch_;
    if(options_.behaviour == Behaviour::HardResetAll) {
        after(kAnswerDelayNs, [this, epoch] {
            if(epoch == epoch_) send_hard_reset();
        });
        return;
    }
    const uint32_t rdo = message.objects[0];
    // The object position is 1-based in bits 28–31. Position 0 or past the PDO list is rejected.
    const uint32_t position = rdo >> 28;
    // Behaviours other than Normal, except HardResetAll, always reject.
    bool ok = options_.behaviour == Behaviour::Normal && position >= 1 && position <= options_.pdos.size();
    uint32_t mv = 0;
    uint32_t ma = 0;
    bool pps = false;
    if(ok) {
        const uint32_t pdo = options_.pdos[position - 1];
        if((pdo >> 30) == 0) {
            mv = ((pdo >> 10) & 0x3FF) * 50;
            // Fixed supply: the voltage comes from the PDO, the current from RDO bits 10–19 in 10
            // mA units. Example: field 300 is 3000 mA, accepted when the PDO's current field is at
            // least 300.
            ma = ((rdo >> 10) & 0x3FF) * 10;
            ok = ma <= (pdo & 0x3FF) * 10;
        } else if((pdo >> 30) == 3) {
            pps = true;
            // PPS: the voltage is RDO bits 9–20 in 20 mV units and the current bits 0–6 in 50 mA
            // units. Example: 450 gives 9000 mV, which must lie within the PDO's range.
            mv = ((rdo >> 9) & 0xFFF) * 20;
            ma = (rdo & 0x7F) * 50;
            ok = mv >= ((pdo >> 8) & 0xFF) * 100 && mv <= ((pdo >> 17) & 0xFF) * 100 && ma <= (pdo & 0x7F) * 50;
        } else {
            // PDO types other than fixed and PPS are rejected.
            ok = false;
        }
    }
    after(kAnswerDelayNs, [this, epoch, ok] {
        if(epoch == epoch_) send_control(ok ? kAccept : kReject);
    });
    if(!ok) return;
    // PS_RDY follows Accept after the transition time, together with the supply change and the
    // recorded contract.
    after(kAnswerDelayNs + kTransitionNs, [this, epoch, mv, ma, position] {
        if(epoch != epoch_) return;
        set_supply(mv, ma);
        contracts_.push_back({mv, ma, (uint8_t)position});
        send_control(kPsRdy);
    });
    // Each accepted request replaces the previous PPS deadline. A rejected request returned
    // earlier and leaves it running.
    if(pps_deadline_event_) sim::event_cancel(pps_deadline_event_);
    pps_deadline_event_ = 0;
    if(pps) {
        // A PPS contract lapses unless the sink asks again within 15 s.
        const uint64_t run = board_run_id();
        // Scheduled directly, not through after(), because the event id is needed to cancel it.
        // The run check is therefore done here.
        pps_deadline_event_ = sim::event_schedule_at(sim::clock_now_ns() + kPpsTimeoutNs, [this, run, epoch] {
            pps_deadline_event_ = 0;
            if(board_run_id() == run && epoch == epoch_) send_hard_reset();
        });
    }
}

} // namespace host
