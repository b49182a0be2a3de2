#pragma once
// The device's identity: the factory OTP blocks, the chip's unique id and
// the hardware target.
#include <cstdint>

typedef struct __attribute__((packed)) {
    uint16_t magic;
    uint8_t index;
    uint8_t version;
} VoraHalFlashOtpHeader;

inline constexpr uint16_t VORA_HAL_OTP_MAGIC = 0x3713;
inline constexpr uint8_t VORA_HAL_HW_TARGET = 21;

typedef struct __attribute__((packed)) {
    VoraHalFlashOtpHeader header;
    uint32_t hw_timestamp;
    uint8_t u5_usb_mac[6];
    char hw_model[8];
    uint8_t hw_version;
    uint8_t hw_target;
    uint8_t hw_body;
    uint8_t hw_connect;
} Otp1Data;

typedef enum {
    VoraHalVersionColorUnknown = 0,
    VoraHalVersionColorWhite = 1,
} VoraHalVersionColor;

typedef struct __attribute__((packed)) {
    VoraHalFlashOtpHeader header;
    uint32_t hw_timestamp_qc;
    uint8_t hw_color;
    uint8_t hw_region;
} Otp2Data;

typedef struct __attribute__((packed)) {
    VoraHalFlashOtpHeader header;
    uint8_t hw_otp3_curve;
    uint8_t hw_otp3_pkey[56];
} Otp3Data;

typedef struct __attribute__((packed)) {
    VoraHalFlashOtpHeader header;
    uint8_t hw_otp4_mcu_uid[12];
    uint8_t hw_otp1_signature[56];
    uint8_t hw_otp2_signature[56];
} Otp4Data;

static_assert(sizeof(Otp1Data) == 26 && sizeof(Otp2Data) == 10 && sizeof(Otp3Data) == 61 && sizeof(Otp4Data) == 128);

typedef struct {
    bool otp1_valid;
    bool otp2_valid;
    bool otp3_valid;
    bool otp4_valid;
    char model_code[8 + 1];
    char hw_version_code[19 + 1];
    uint8_t usb_mac[6];
    uint8_t hw_uid[12];
} VoraHalVersionState;

// Early init: reads the unique id and the OTP blocks, logs their state.
void vora_hal_version_init(void);
const VoraHalVersionState* vora_hal_version_get_state(void);
const Otp1Data* vora_hal_version_get_otp1(void);
uint8_t vora_hal_version_get_hw_target(void);
bool vora_hal_version_check_target_match(void);

// The chip's 96-bit unique id as its three words read (from 0x0BFA0700).
void vora_hal_version_read_uid(uint32_t words[3]);
