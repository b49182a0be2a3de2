#pragma once
// USB Power Delivery sink on UCPD1. It has no thread of its own: its queue is
// subscribed to the power service's event loop, so the protocol runs on the
// power service thread, and contract changes are reported to the service
// through power_on_usb_pd_update().
#include <cstdint>

#include "vora/core/message_queue.h"

typedef struct PowerUsbPd PowerUsbPd;

#define POWER_USB_PD_CAP_COUNT 7

typedef struct {
    uint32_t voltage_min; // mV
    uint32_t voltage_max; // mV
    uint32_t current_max; // mA
    uint8_t pdo_id;       // 1-based position in the source's capabilities
    bool is_fixed;
} PowerUsbPdCapabilityEntry;

typedef struct {
    uint32_t passive_mode_current; // mA: the Type-C current of the attached line
    uint8_t cap_number;            // valid entries of cap
    uint8_t cc_line;               // 0 none, 1 CC1, 2 CC2
    uint8_t cap_id_current;        // object position the source accepted, 0 none
    PowerUsbPdCapabilityEntry cap[POWER_USB_PD_CAP_COUNT];
} PowerUsbPdCapability;

// Creates the sink (not started) and hands out its queue, which the caller
// subscribes (In) to power_usb_pd_msg_handler with the sink as context.
PowerUsbPd* power_usb_pd_alloc(VoraMessageQueue** queue);
void power_usb_pd_msg_handler(void* object, void* context);
// Starts negotiation; once for the life of the system.
void power_usb_pd_start(PowerUsbPd* usb_pd);
// Asks for a voltage; a current of 0 asks for the chosen supply's maximum.
void power_usb_pd_request_power(PowerUsbPd* usb_pd, uint32_t voltage_mv, uint32_t current_ma);
void power_usb_pd_get_capabilities(PowerUsbPd* usb_pd, PowerUsbPdCapability* caps);
