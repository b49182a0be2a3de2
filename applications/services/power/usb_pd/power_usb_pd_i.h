#pragma once
// Inside of the USB PD sink: its instance and queue items, shared by the
// protocol (thread side) and the UCPD low level (registers and interrupt).
#include "pd_message.h"
#include "power_usb_pd.h"
#include "vora/core/mutex.h"
#include "vora/core/semaphore.h"
#include "vora/core/timer.h"

#define USB_PD_TAG "UsbPD"

typedef enum : uint8_t {
    PdEventIdCCState = 0,
    PdEventIdRxDone = 1,
    PdEventIdRxError = 2,
    PdEventIdHrst = 3,
    PdEventIdCCPoll = 4,
    PdEventIdStart = 5,
    PdEventIdRequest = 6,
    PdEventIdPpsKeepAlive = 7,
} PdEventId;

typedef enum : uint8_t {
    PdOrdSetSOP0 = 0,
    PdOrdSetSOP1 = 1,
    PdOrdSetSOP2 = 2,
    PdOrdSetSOP1Dbg = 3,
    PdOrdSetSOP2Dbg = 4,
    PdOrdSetCableRst = 5,
    PdOrdSetSOPext1 = 6,
    PdOrdSetSOPext2 = 7,
} PdOrdSet;

typedef enum : uint8_t {
    PdCClineLevelNC = 0,
    PdCClineLevelUsb500ma = 1,
    PdCClineLevel1500ma = 2,
    PdCClineLevel3000ma = 3,
} PdCClineLevel;

#define PdCClineCurrentUsb500ma 500U
#define PdCClineCurrent1500ma 1500U
#define PdCClineCurrent3000ma 3000U

typedef struct {
    PdEventId event;
    union {
        struct {
            uint8_t cc1;
            uint8_t cc2;
        } cc_state;
        struct {
            uint8_t ord_set_type;
            uint8_t size; // bytes received, header included
            uint8_t data[PD_MESSAGE_MAX_SIZE];
        } rx_done;
        struct {
            uint32_t voltage_mv;
            uint32_t current_ma;
        } request_power;
    };
} PdMessage;

static_assert(sizeof(PdMessage) <= 40);

struct PowerUsbPd {
    VoraMessageQueue* message_queue;
    VoraTimer* cc_poll_timer;
    VoraTimer* pps_keep_alive_timer;
    VoraSemaphore* tx_idle_sem;
    VoraMutex* cap_mutex;
    PowerUsbPdCapability caps;
    uint8_t req_cap_id;
    uint32_t req_voltage;
    uint32_t req_current;
    uint32_t rx_dma_ch;
    uint32_t tx_dma_ch;
    uint8_t cc_line;
    uint8_t cc_line_level;
    uint8_t cc_irq_last;
    PdMessage rx_msg;
    uint8_t rx_irq_ord_set;
    uint8_t tx_buf[PD_MESSAGE_MAX_SIZE];
    uint8_t tx_len;
    uint8_t tx_ord_set;
    uint8_t tx_msg_id;
    uint8_t src_rev_id;
    uint8_t hrst_count;
    bool started;
    bool pps_keep_alive;
};

// UCPD low level (ucpd.cpp).
void ucpd_init(PowerUsbPd* usb_pd);
// Type-C states of CC1 and CC2 as the UCPD reports them now.
void ucpd_read_cc(uint8_t* cc1, uint8_t* cc2);
void ucpd_cc_detection_pause(void);
void ucpd_cc_detection_resume(void);
void ucpd_send_hard_reset(void);
// Receiving on the attached line (cc_line 1 or 2), or stopped (0).
void ucpd_rx_attach(PowerUsbPd* usb_pd, uint8_t cc_line);
void ucpd_rx_detach(PowerUsbPd* usb_pd);
void ucpd_rx_enable(void);
// Sends tx_buf (tx_len bytes) on the SOP ordered set.
void ucpd_transmit(PowerUsbPd* usb_pd);
