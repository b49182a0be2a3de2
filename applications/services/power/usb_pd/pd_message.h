/*
 * Packs and unpacks the USB Power Delivery wire formats the sink needs: the 16-bit SOP message
 * header, source capability objects and request objects, with little-endian byte helpers. Received
 * bytes go through pd_get16 and pd_header_decode, and each capability object goes through
 * pd_pdo_decode into a PdSourceSupply. A chosen supply goes back out through pd_request_fixed or
 * pd_request_pps and pd_put32. All functions are inline and keep no state. Decoded currents are
 * capped at PD_CURRENT_MAX_MA, which keeps the request current within its bit fields.
 */
#pragma once
// USB Power Delivery wire formats: the message header, source and sink power
// data objects and request data objects (little-endian on the wire).
#include <cstddef>
#include <cstdint>

#define PD_MAX_DATA_OBJECTS 7U
// pd_msg_parse_sop0 and the fuzz target drop anything longer than this before decoding it.
#define PD_MESSAGE_MAX_SIZE 32U // header and seven objects fit in 30 bytes

typedef enum : uint8_t {
    PdRevision10 = 0,
    PdRevision20 = 1,
    PdRevision30 = 2,
    PdRevisionReserved = 3,
} PdRevision;

typedef enum : uint8_t { PdPowerRoleSnk = 0, PdPowerRoleSrc = 1 } PdPowerRole;
typedef enum : uint8_t { PdDataRoleUFP = 0, PdDataRoleDFP = 1 } PdDataRole;

// Control messages carry no data objects, and PdMsgData reuses the same numbers (1 is GoodCRC here
// and Source_Capabilities there), so nb_objects decides which enum applies.
typedef enum : uint8_t {
    PdMsgGoodCrc = 1,
    PdMsgGotoMin = 2,
    PdMsgAccept = 3,
    PdMsgReject = 4,
    PdMsgPing = 5,
    PdMsgPsRdy = 6,
    PdMsgGetSourceCaps = 7,
    PdMsgGetSinkCaps = 8,
    PdMsgDrSwap = 9,
    PdMsgPrSwap = 10,
    PdMsgVconnSwap = 11,
    PdMsgWait = 12,
    PdMsgSoftReset = 13,
    PdMsgNotSupported = 16,
    PdMsgGetRevision = 24,
    PdMsgControlMax = 25,
} PdMsgControl;

typedef enum : uint8_t {
    PdMsgSourceCaps = 1,
    PdMsgRequest = 2,
    PdMsgBist = 3,
    PdMsgSinkCaps = 4,
    PdMsgRevision = 12,
    PdMsgDataMax = 13,
    PdMsgVendor = 15,
} PdMsgData;

// Message header of SOP messages.
typedef struct {
    // The widths add up to exactly 16 bits; each field has its own byte, and pd_header_encode
    // masks off anything wider than its width.
    uint8_t msg_type;   // 5 bits
    uint8_t data_role;  // 1
    uint8_t revision;   // 2
    uint8_t power_role; // 1
    uint8_t msg_id;     // 3
    uint8_t nb_objects; // 3
    uint8_t extended;   // 1
} PdHeaderSop0;

// Bit layout from low to high: type 0-4, data role 5, revision 6-7, power role 8, message id 9-11,
// object count 12-14, extended 15.
inline PdHeaderSop0 pd_header_decode(uint16_t raw) {
    return {
        (uint8_t)(raw & 0x1F),
        (uint8_t)((raw >> 5) & 1),
        (uint8_t)((raw >> 6) & 3),
        (uint8_t)((raw >> 8) & 1),
        (uint8_t)((raw >> 9) & 7),
        (uint8_t)((raw >> 12) & 7),
        (uint8_t)((raw >> 15) & 1),
    };
}

// Every field is masked to its width and all 16 bits are covered, so encoding a decoded header
// gives back the same raw value for any input.
inline uint16_t pd_header_encode(const PdHeaderSop0& h) {
    return (uint16_t)((h.msg_type & 0x1F) | ((h.data_role & 1) << 5) | ((h.revision & 3) << 6) |
                      ((h.power_role & 1) << 8) | ((h.msg_id & 7) << 9) | ((h.nb_objects & 7) << 12) |
                      ((h.extended & 1) << 15));
}

inline uint16_t pd_get16(const uint8_t* data) {
    return (uint16_t)(data[0] | (data[1] << 8));
}

inline uint32_t pd_get32(const uint8_t* data) {
    return (uint32_t)data[0] | ((uint32_t)data[1] << 8) | ((uint32_t)data[2] << 16) | ((uint32_t)data[3] << 24);
}

inline void pd_put16(uint8_t* data, uint16_t value) {
    data[0] = (uint8_t)value;
    data[1] = (uint8_t)(value >> 8);
}

inline void pd_put32(uint8_t* data, uint32_t value) {
    for(int i = 0; i < 4; i++) data[i] = (uint8_t)(value >> (8 * i));
}

// A source capability kept by the sink.
typedef struct {
    uint32_t voltage_min; // mV
    uint32_t voltage_max; // mV
    uint32_t current_max; // mA, at most 3000
    bool is_fixed;
} PdSourceSupply;

#define PD_CURRENT_MAX_MA 3000U

// Decodes a fixed supply or a PPS object; false for any other kind.
inline bool pd_pdo_decode(uint32_t pdo, PdSourceSupply* supply) {
    // Bits 31-30 give the kind. 0 is a fixed supply. 3 is accepted as PPS only when bits 29-28 are
    // zero. Kinds 1 and 2, such as a battery supply, return false and leave supply untouched.
    const uint32_t type = pdo >> 30;
    if(type == 0) {
        // Fixed supply: voltage is in 50 mV units in bits 19-10 and current in 10 mA units in bits
        // 9-0. For example, 100 and 300 units give 5000 mV at 3000 mA, and any current above 300
        // units becomes 3000 mA.
        const uint32_t mv = ((pdo >> 10) & 0x3FF) * 50;
        const uint32_t units = pdo & 0x3FF;
        *supply = {mv, mv, units <= 300 ? units * 10 : PD_CURRENT_MAX_MA, true};
        return true;
    }
    if(type == 3 && ((pdo >> 28) & 3) == 0) {
        // PPS: minimum voltage is in 100 mV units in bits 15-8, maximum in bits 24-17, and current
        // in 50 mA units in bits 6-0. For example, 33, 110 and 60 units give 3300-11000 mV at 3000
        // mA.
        const uint32_t units = pdo & 0x7F;
        *supply = {((pdo >> 8) & 0xFF) * 100, ((pdo >> 17) & 0xFF) * 100, units <= 60 ? units * 50 : PD_CURRENT_MAX_MA,
                   false};
        return true;
    }
    return false;
}

#define PD_RDO_USB_COMM_CAPABLE (1U << 25)
#define PD_RDO_NO_USB_SUSPEND (1U << 24)

// The position goes in bits 31-28, and the current in 10 mA units goes into both bits 19-10 and
// bits 9-0. Position 1 at 3000 mA gives 300 in each field.
inline uint32_t pd_request_fixed(uint8_t position, uint32_t current_ma) {
    const uint32_t units = (current_ma / 10) & 0x3FF;
    return ((uint32_t)(position & 0xF) << 28) | PD_RDO_USB_COMM_CAPABLE | PD_RDO_NO_USB_SUSPEND | (units << 10) | units;
}

// Voltage goes in 20 mV units at bits 20-9 and current in 50 mA units at bits 6-0. 9000 mV and
// 3000 mA give 450 and 60; remainders below one unit are dropped.
inline uint32_t pd_request_pps(uint8_t position, uint32_t voltage_mv, uint32_t current_ma) {
    return ((uint32_t)(position & 0xF) << 28) | PD_RDO_USB_COMM_CAPABLE | PD_RDO_NO_USB_SUSPEND |
           (((voltage_mv / 20) & 0xFFF) << 9) | ((current_ma / 50) & 0x7F);
}

// The sink's own capabilities: 5 V and 9 V fixed at 3 A, USB communications capable.
#define PD_SINK_PDO_5V 0x0401912CU
#define PD_SINK_PDO_9V 0x0402D12CU
