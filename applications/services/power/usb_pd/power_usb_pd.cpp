// USB PD sink protocol, on the power service thread: attachment, source
// capabilities, requests, keep-alive of PPS contracts and hard resets.
#include "services/power/power.h"
#include "power_usb_pd_i.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"
#include "vora/core/record.h"
#include "vora/core/thread.h"

namespace {

// Room for 16 PdMessage entries. When the queue is full, put_wait blocks, while
// put_from_own_thread drains entries itself.
constexpr uint32_t kQueueSize = 16;
constexpr uint32_t kCcPollMs = 500;
constexpr uint32_t kPpsKeepAliveMs = 10000;
constexpr uint32_t kDefaultVoltageMv = 5000;
// The count is incremented first and compared with >, so the third hard reset in a row causes the
// fallback.
constexpr uint8_t kHardResetsBeforeFallback = 2;

void dispatch(PowerUsbPd* usb_pd, const PdMessage& message);

// Used by the timer callbacks and power_usb_pd_start. It blocks until the queue's consumer frees
// room.
void put_wait(PowerUsbPd* usb_pd, const PdMessage* message) {
    vora_check(vora_message_queue_put(usb_pd->message_queue, message, VoraWaitForever) == VoraStatusOk);
}

// Puts from the power service thread, which alone drains the queue: waiting
// for room would wait forever, so the oldest messages are served first.
void put_from_own_thread(PowerUsbPd* usb_pd, const PdMessage* message) {
    while(vora_message_queue_put(usb_pd->message_queue, message, 0) != VoraStatusOk) {
        PdMessage oldest;
        vora_check(vora_message_queue_get(usb_pd->message_queue, &oldest, 0) == VoraStatusOk);
        // Dispatching can itself put a message (Source_Capabilities posts a request) and so refill
        // the slot just freed. The loop therefore retries until a put succeeds.
        dispatch(usb_pd, oldest);
    }
}

void cc_poll_timer_callback(void* context) {
    PdMessage message = {.event = PdEventIdCCPoll};
    put_wait((PowerUsbPd*)context, &message);
}

void pps_keep_alive_timer_callback(void* context) {
    PdMessage message = {.event = PdEventIdPpsKeepAlive};
    put_wait((PowerUsbPd*)context, &message);
}

// Any level other than the 1500 mA and 3000 mA ones, including the default-USB level, gives 500
// mA.
uint32_t cc_level_current(uint8_t level) {
    if(level == PdCClineLevel1500ma) return PdCClineCurrent1500ma;
    if(level == PdCClineLevel3000ma) return PdCClineCurrent3000ma;
    return PdCClineCurrentUsb500ma;
}

void cc_line_rule(uint8_t cc1, uint8_t cc2, uint8_t* line, uint8_t* level) {
    if(cc1 && !cc2) {
        *line = 1;
        *level = cc1;
    } else if(cc2 && !cc1) {
        *line = 2;
        *level = cc2;
    } else {
        *line = 0;
        *level = PdCClineLevelNC;
    }
}

// Opens the power record for each report and passes the voltage and current to
// power_on_usb_pd_update.
void report(uint32_t voltage_mv, uint32_t current_ma) {
    Power* power = (Power*)vora_record_open("power");
    power_on_usb_pd_update(power, voltage_mv, current_ma);
    vora_record_close("power");
}

// Passive (Type-C) current into the capabilities, reported at 5 V.
void report_passive(PowerUsbPd* usb_pd) {
    const uint32_t current = usb_pd->cc_line ? cc_level_current(usb_pd->cc_line_level) : PdCClineCurrentUsb500ma;
    vora_mutex_acquire(usb_pd->cap_mutex, VoraWaitForever);
    usb_pd->caps.cc_line = usb_pd->cc_line;
    usb_pd->caps.passive_mode_current = current;
    // Zeroing cap_number forgets the last source's capabilities, so pd_send_request finds nothing
    // until new Source_Capabilities arrive. The write happens under cap_mutex because
    // power_usb_pd_get_capabilities copies the table under it.
    usb_pd->caps.cap_number = 0;
    usb_pd->caps.cap_id_current = 0;
    vora_mutex_release(usb_pd->cap_mutex);
    report(kDefaultVoltageMv, current);
}

void line_change(PowerUsbPd* usb_pd) {
    if(usb_pd->cc_line) {
        // A new attachment starts message ids at 0 and puts revision 3.0 into sent headers.
        usb_pd->tx_msg_id = 0;
        usb_pd->src_rev_id = PdRevision30;
        ucpd_rx_attach(usb_pd, usb_pd->cc_line);
    } else {
        ucpd_rx_detach(usb_pd);
    }
    report_passive(usb_pd);
}

// Forgets the requested contract and any pending keep-alive. The keep-alive timer is stopped only
// by callers that do so themselves, such as handle_hard_reset.
void restart_negotiation(PowerUsbPd* usb_pd) {
    usb_pd->req_voltage = kDefaultVoltageMv;
    usb_pd->req_current = 0;
    usb_pd->pps_keep_alive = false;
}

// Takes the transmitter and sends a message of `objects` data objects.
void send(PowerUsbPd* usb_pd, uint8_t type, const uint32_t* objects, uint8_t count) {
    // Blocks until the previous transmission has given the semaphore back. The semaphore is
    // created with one token, so the first send goes through.
    vora_check(vora_semaphore_acquire(usb_pd->tx_idle_sem, VoraWaitForever) == VoraStatusOk);
    const PdHeaderSop0 header = {
        type, PdDataRoleUFP, usb_pd->src_rev_id, PdPowerRoleSnk, usb_pd->tx_msg_id, count, 0};
    pd_put16(usb_pd->tx_buf, pd_header_encode(header));
    for(uint8_t i = 0; i < count; i++) pd_put32(usb_pd->tx_buf + 2 + 4 * i, objects[i]);
    // tx_len is 2 + 4 * count, for example 6 for a request with one object.
    usb_pd->tx_len = (uint8_t)(2 + 4 * count);
    usb_pd->tx_ord_set = PdOrdSetSOP0;
    ucpd_transmit(usb_pd);
}

void pd_send_not_supported(PowerUsbPd* usb_pd) {
    send(usb_pd, usb_pd->src_rev_id == PdRevision30 ? PdMsgNotSupported : PdMsgReject, nullptr, 0);
}

void pd_send_sink_caps(PowerUsbPd* usb_pd) {
    const uint32_t pdos[2] = {PD_SINK_PDO_5V, PD_SINK_PDO_9V};
    send(usb_pd, PdMsgSinkCaps, pdos, 2);
}

bool pd_send_request(PowerUsbPd* usb_pd, uint32_t voltage, uint32_t current) {
    vora_mutex_acquire(usb_pd->cap_mutex, VoraWaitForever);
    const PowerUsbPdCapability* caps = &usb_pd->caps;
    // The last fitting fixed supply, else the last fitting PPS range.
    const PowerUsbPdCapabilityEntry* chosen = nullptr;
    // Pass 0 looks at fixed supplies, which must match the voltage exactly. Pass 1 runs only if
    // none fitted and looks at PPS ranges containing the voltage. Within a pass the last fitting
    // entry wins, so for 9000 mV with 5 V and 9 V fixed plus PPS 3.3-11 V, pass 0 picks the 9 V
    // fixed supply.
    for(uint8_t pass = 0; pass < 2 && !chosen; pass++) {
        const bool fixed = pass == 0;
        for(uint8_t i = 0; i < caps->cap_number; i++) {
            const PowerUsbPdCapabilityEntry* c = &caps->cap[i];
            const bool fits = fixed ? c->voltage_max == voltage : c->voltage_min <= voltage && voltage <= c->voltage_max;
            if(c->is_fixed == fixed && fits && c->current_max >= current) chosen = c;
        }
    }
    if(!chosen) {
        vora_mutex_release(usb_pd->cap_mutex);
        return false;
    }
    // The entry is copied before the mutex is released, so new capabilities that replace the table
    // cannot change it mid-request.
    const PowerUsbPdCapabilityEntry entry = *chosen;
    vora_mutex_release(usb_pd->cap_mutex);

    // Current 0 asks for the supply's full current, as the request posted after
    // Source_Capabilities does.
    if(current == 0) current = entry.current_max;
    usb_pd->req_voltage = voltage;
    usb_pd->req_current = current;
    usb_pd->req_cap_id = entry.pdo_id;
    if(entry.is_fixed) {
        VORA_LOG_D(USB_PD_TAG, "Request fixed cap %u", (unsigned)entry.pdo_id);
        // A fixed contract needs no renewal, so any pending keep-alive is cancelled.
        vora_timer_stop(usb_pd->pps_keep_alive_timer);
        usb_pd->pps_keep_alive = false;
        const uint32_t rdo = pd_request_fixed(entry.pdo_id, current);
        send(usb_pd, PdMsgRequest, &rdo, 1);
    } else {
        VORA_LOG_D(USB_PD_TAG, "Request PPS cap %u", (unsigned)entry.pdo_id);
        const uint32_t rdo = pd_request_pps(entry.pdo_id, voltage, current);
        send(usb_pd, PdMsgRequest, &rdo, 1);
        // Every PPS request, renewals included, restarts this one-shot timer, which keeps renewals
        // coming every 10 s.
        vora_check(vora_timer_start(usb_pd->pps_keep_alive_timer, kPpsKeepAliveMs) == VoraStatusOk);
    }
    return true;
}

void parse_capabilities(PowerUsbPd* usb_pd, const uint8_t* objects, uint8_t count) {
    vora_mutex_acquire(usb_pd->cap_mutex, VoraWaitForever);
    uint8_t kept = 0;
    // p is the object's position in the message and is stored as pdo_id even after skipped
    // objects, so requests name the source's own positions. At most POWER_USB_PD_CAP_COUNT
    // supplies are kept.
    for(uint8_t p = 1; p <= count && kept < POWER_USB_PD_CAP_COUNT; p++) {
        PdSourceSupply supply;
        if(!pd_pdo_decode(pd_get32(objects + 4 * (p - 1)), &supply)) continue;
        usb_pd->caps.cap[kept++] = {supply.voltage_min, supply.voltage_max, supply.current_max, p, supply.is_fixed};
    }
    usb_pd->caps.cap_number = kept;
    vora_mutex_release(usb_pd->cap_mutex);
}

void pd_msg_parse_sop0(PowerUsbPd* usb_pd, const uint8_t* data, uint8_t size) {
    // The size bounds are checked first, so the header is never read from fewer than two bytes and
    // the objects never from beyond the 32-byte limit.
    if(size < 2 || size > PD_MESSAGE_MAX_SIZE) {
        VORA_LOG_W(USB_PD_TAG, "Malformed message of %u bytes", (unsigned)size);
        return;
    }
    const PdHeaderSop0 header = pd_header_decode(pd_get16(data));
    // Messages not sent by a source acting as DFP are dropped without any answer.
    if(header.power_role != PdPowerRoleSrc || header.data_role != PdDataRoleDFP) return;
    // This is tested before the length, because extended messages do not follow the 2 + 4 *
    // objects size rule.
    if(header.extended) {
        pd_send_not_supported(usb_pd);
        VORA_LOG_W(USB_PD_TAG, "Unsupported ext msg %u", (unsigned)header.msg_type);
        return;
    }
    // A header declaring two objects needs exactly 10 bytes; any other size is rejected.
    if(size != 2 + 4 * header.nb_objects) {
        // The header does not describe what arrived: ignore it.
        VORA_LOG_W(USB_PD_TAG, "Malformed message of %u bytes", (unsigned)size);
        return;
    }
    if(header.nb_objects > 0) {
        if(header.msg_type == PdMsgSourceCaps) {
            // Source_Capabilities is the only data message handled. It replaces the table and
            // queues a 5 V request with current 0, meaning the supply's maximum.
            parse_capabilities(usb_pd, data + 2, header.nb_objects);
            PdMessage message = {.event = PdEventIdRequest};
            message.request_power.voltage_mv = kDefaultVoltageMv;
            message.request_power.current_ma = 0;
            put_from_own_thread(usb_pd, &message);
        } else {
            pd_send_not_supported(usb_pd);
            VORA_LOG_W(USB_PD_TAG, "Unsupported data msg %u", (unsigned)header.msg_type);
        }
        return;
    }
    switch(header.msg_type) {
    case PdMsgGoodCrc:
        // A GoodCRC confirms the last sent message, so the next message gets the following id,
        // wrapping from 7 to 0.
        usb_pd->tx_msg_id = (uint8_t)((usb_pd->tx_msg_id + 1) % 8);
        break;
    case PdMsgAccept:
        vora_mutex_acquire(usb_pd->cap_mutex, VoraWaitForever);
        // The requested position becomes the current one only once the source accepts it.
        usb_pd->caps.cap_id_current = usb_pd->req_cap_id;
        vora_mutex_release(usb_pd->cap_mutex);
        break;
    case PdMsgPsRdy:
        // A PS_RDY that answers a keep-alive renewal only clears the flag; any other PS_RDY
        // reports the new voltage and current.
        if(usb_pd->pps_keep_alive) {
            usb_pd->pps_keep_alive = false;
        } else {
            report(usb_pd->req_voltage, usb_pd->req_current);
        }
        break;
    case PdMsgGetSinkCaps:
        pd_send_sink_caps(usb_pd);
        break;
    default:
        pd_send_not_supported(usb_pd);
        VORA_LOG_W(USB_PD_TAG, "Unsupported control msg %u", (unsigned)header.msg_type);
        break;
    }
}

void handle_cc_state(PowerUsbPd* usb_pd, uint8_t cc1, uint8_t cc2) {
    uint8_t line = 0;
    uint8_t level = 0;
    cc_line_rule(cc1, cc2, &line, &level);
    // Only a change of line counts; a new Rp level on the same line is ignored.
    if(line == usb_pd->cc_line) return;
    usb_pd->cc_line = line;
    usb_pd->cc_line_level = level;
    VORA_LOG_D(USB_PD_TAG, "CC change line:%u level:%u", (unsigned)line, (unsigned)level);
    restart_negotiation(usb_pd);
    // A new line clears the hard reset count and, through line_change, attaches PD reception again
    // after a fallback.
    usb_pd->hrst_count = 0;
    line_change(usb_pd);
    // Reception is enabled only after line_change has attached on the new line.
    if(line) ucpd_rx_enable();
}

void handle_hard_reset(PowerUsbPd* usb_pd) {
    restart_negotiation(usb_pd);
    vora_timer_stop(usb_pd->pps_keep_alive_timer);
    vora_mutex_acquire(usb_pd->cap_mutex, VoraWaitForever);
    usb_pd->caps.cap_id_current = 0;
    vora_mutex_release(usb_pd->cap_mutex);
    VORA_LOG_W(USB_PD_TAG, "HRST");
    // On the third reset in a row, the count restarts at 0 and reception is detached. cc_line
    // stays set, so only a different line brings PD back.
    if(++usb_pd->hrst_count > kHardResetsBeforeFallback) {
        usb_pd->hrst_count = 0;
        // Power Delivery stays off until the line changes.
        ucpd_rx_detach(usb_pd);
        report_passive(usb_pd);
        VORA_LOG_W(USB_PD_TAG, "Fallback to passive mode");
    }
}

void handle_start(PowerUsbPd* usb_pd) {
    // Start may run only once.
    vora_check(!usb_pd->started);
    ucpd_init(usb_pd);
    uint8_t cc1 = 0;
    uint8_t cc2 = 0;
    ucpd_read_cc(&cc1, &cc2);
    // The interrupt routine reports changes from this state on.
    usb_pd->cc_irq_last = (uint8_t)(cc1 * 4 + cc2);
    // Uses the same rule as handle_cc_state but skips its change check, so the state at start is
    // always taken.
    cc_line_rule(cc1, cc2, &usb_pd->cc_line, &usb_pd->cc_line_level);
    line_change(usb_pd);
    if(usb_pd->cc_line) {
        // The source restarts negotiation after a hard reset.
        ucpd_send_hard_reset();
        ucpd_rx_enable();
    }
    // CC detection stays paused until the periodic poll event resumes it, every kCcPollMs.
    ucpd_cc_detection_pause();
    vora_check(vora_timer_start(usb_pd->cc_poll_timer, kCcPollMs) == VoraStatusOk);
    restart_negotiation(usb_pd);
    usb_pd->started = true;
}

void dispatch(PowerUsbPd* usb_pd, const PdMessage& message) {
    switch(message.event) {
    case PdEventIdCCState:
        handle_cc_state(usb_pd, message.cc_state.cc1, message.cc_state.cc2);
        break;
    case PdEventIdRxDone:
        // Received messages are ignored while no line is attached.
        if(!usb_pd->cc_line) break;
        if(message.rx_done.ord_set_type != PdOrdSetSOP0) {
            VORA_LOG_W(USB_PD_TAG, "Unknown Ordered Set type %u", (unsigned)message.rx_done.ord_set_type);
            break;
        }
        pd_msg_parse_sop0(usb_pd, message.rx_done.data, message.rx_done.size);
        break;
    case PdEventIdRxError:
        VORA_LOG_W(USB_PD_TAG, "Rx error");
        break;
    case PdEventIdHrst:
        handle_hard_reset(usb_pd);
        break;
    case PdEventIdCCPoll:
        ucpd_cc_detection_resume();
        break;
    case PdEventIdStart:
        handle_start(usb_pd);
        break;
    case PdEventIdRequest:
        pd_send_request(usb_pd, message.request_power.voltage_mv, message.request_power.current_ma);
        break;
    case PdEventIdPpsKeepAlive:
        usb_pd->pps_keep_alive = true;
        pd_send_request(usb_pd, usb_pd->req_voltage, usb_pd->req_current);
        break;
    default:
        // An event outside this set stops the firmware.
        vora_crash("Invalid PD event");
    }
}

} // namespace

// Creates the queue, the periodic CC poll timer, the one-shot keep-alive timer, the semaphore and
// the mutex. The queue is handed back, and it is the object power_usb_pd_msg_handler expects.
// Nothing is negotiated until the start event is dispatched.
PowerUsbPd* power_usb_pd_alloc(VoraMessageQueue** queue) {
    vora_check(queue);
    PowerUsbPd* usb_pd = (PowerUsbPd*)vora_malloc(sizeof(PowerUsbPd));
    usb_pd->message_queue = vora_message_queue_alloc(kQueueSize, sizeof(PdMessage));
    usb_pd->cc_poll_timer = vora_timer_alloc(cc_poll_timer_callback, VoraTimerTypePeriodic, usb_pd);
    usb_pd->pps_keep_alive_timer = vora_timer_alloc(pps_keep_alive_timer_callback, VoraTimerTypeOnce, usb_pd);
    usb_pd->tx_idle_sem = vora_semaphore_alloc(1, 1);
    usb_pd->cap_mutex = vora_mutex_alloc(VoraMutexTypeNormal);
    usb_pd->started = false;
    *queue = usb_pd->message_queue;
    return usb_pd;
}

void power_usb_pd_msg_handler(void* object, void* context) {
    PowerUsbPd* usb_pd = (PowerUsbPd*)context;
    // Handles exactly one queued message per call, without waiting for one.
    vora_check(usb_pd && object == usb_pd->message_queue);
    PdMessage message;
    vora_check(vora_message_queue_get(usb_pd->message_queue, &message, 0) == VoraStatusOk);
    dispatch(usb_pd, message);
}

void power_usb_pd_start(PowerUsbPd* usb_pd) {
    vora_check(usb_pd);
    PdMessage message = {.event = PdEventIdStart};
    put_wait(usb_pd, &message);
}

void power_usb_pd_request_power(PowerUsbPd* usb_pd, uint32_t voltage_mv, uint32_t current_ma) {
    vora_check(usb_pd);
    PdMessage message = {.event = PdEventIdRequest};
    message.request_power.voltage_mv = voltage_mv;
    message.request_power.current_ma = current_ma;
    // Called on the power service thread.
    put_from_own_thread(usb_pd, &message);
}

void power_usb_pd_get_capabilities(PowerUsbPd* usb_pd, PowerUsbPdCapability* caps) {
    vora_check(usb_pd && caps);
    vora_mutex_acquire(usb_pd->cap_mutex, VoraWaitForever);
    *caps = usb_pd->caps;
    vora_mutex_release(usb_pd->cap_mutex);
}
