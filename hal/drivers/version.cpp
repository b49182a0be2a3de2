// Device identity from the factory OTP blocks and the chip's unique id.
#include "vora_hal/version.h"

#include <cstring>

#include "version/version.h"
#include "vora/core/log.h"
#include "vora/core/printf.h"
#include "vora_hal/flash.h"

namespace {

constexpr const char* kTag = "VoraHalVersion";
constexpr size_t kUidAddress = 0x0BFA0700U; // three words in the information area

// Filled once by vora_hal_version_init(). vora_hal_version_get_state() hands out a pointer to it.
VoraHalVersionState state;
// Kept beyond init because vora_hal_version_get_otp1() returns its address. Blocks 2 to 4 are
// locals whose validity flags are all that remains.
Otp1Data otp1;

// A block is provisioned when it is not blank over its length, its magic is
// right and its index names its own block number.
bool read_block(VoraHalFlashOtpBlock block, void* out, size_t length) {
    // out receives the raw block whether or not it turns out to be provisioned.
    vora_hal_flash_read(vora_hal_flash_otp_get_block_address(block), out, length);
    const uint8_t* bytes = (const uint8_t*)out;
    bool blank = true;
    for(size_t i = 0; i < length; i++) {
        if(bytes[i] != 0xFF) {
            blank = false;
            break;
        }
    }
    if(blank) return false;
    VoraHalFlashOtpHeader header;
    memcpy(&header, out, sizeof(header));
    return header.magic == VORA_HAL_OTP_MAGIC && header.index == (uint8_t)block;
}

} // namespace

void vora_hal_version_init(void) {
    // Zeroed first, so any field that init does not write reads as zero.
    memset(&state, 0, sizeof(state));
    uint32_t uid_words[3];
    vora_hal_version_read_uid(uid_words);
    uint8_t uid[12];
    memcpy(uid, uid_words, sizeof(uid));
    // The byte order is reversed: hw_uid[0] is uid[11], the last byte of the third word.
    for(size_t i = 0; i < sizeof(uid); i++) state.hw_uid[i] = uid[sizeof(uid) - 1 - i];

    Otp2Data otp2;
    Otp3Data otp3;
    Otp4Data otp4;
    state.otp1_valid = read_block(VoraHalOtpBlockOtp1, &otp1, sizeof(otp1));
    state.otp2_valid = read_block(VoraHalOtpBlockOtp2, &otp2, sizeof(otp2));
    state.otp3_valid = read_block(VoraHalOtpBlockOtp3, &otp3, sizeof(otp3));
    state.otp4_valid = read_block(VoraHalOtpBlockOtp4, &otp4, sizeof(otp4));

    if(state.otp1_valid) {
        memcpy(state.model_code, otp1.hw_model, sizeof(otp1.hw_model));
        // model_code must hold at least one byte more than hw_model, for the terminator.
        state.model_code[sizeof(otp1.hw_model)] = '\0';
        // The version fields are joined with letter prefixes: values 1, 7, 2, 3 give "1.F7.B2.C3".
        vora_snprintf(state.hw_version_code, sizeof(state.hw_version_code), "%hhu.F%hhu.B%hhu.C%hhu",
            otp1.hw_version, otp1.hw_target, otp1.hw_body, otp1.hw_connect);
        memcpy(state.usb_mac, otp1.u5_usb_mac, sizeof(state.usb_mac));
    } else {
        // Unprovisioned bytes are wiped, so nothing read from a blank or mismatched block stays in
        // otp1.
        memset(&otp1, 0, sizeof(otp1));
        strcpy(state.model_code, "Unknown");
        strcpy(state.hw_version_code, "Unknown");
        // The fallback MAC combines three fixed bytes with the low byte of each unique-id word.
        state.usb_mac[0] = 0x0C;
        state.usb_mac[1] = 0xFA;
        state.usb_mac[2] = 0x22;
        state.usb_mac[3] = (uint8_t)(uid_words[0] & 0xFF);
        state.usb_mac[4] = (uint8_t)(uid_words[1] & 0xFF);
        state.usb_mac[5] = (uint8_t)(uid_words[2] & 0xFF);
    }
    auto text = [](bool valid) { return valid ? "valid" : "empty"; };
    VORA_LOG_I(kTag, "OTP1: %s, OTP2: %s, OTP3: %s, OTP4: %s", text(state.otp1_valid), text(state.otp2_valid),
        text(state.otp3_valid), text(state.otp4_valid));
}

void vora_hal_version_read_uid(uint32_t words[3]) {
    vora_hal_flash_read(kUidAddress, words, 3 * sizeof(uint32_t));
}

const VoraHalVersionState* vora_hal_version_get_state(void) {
    return &state;
}

const Otp1Data* vora_hal_version_get_otp1(void) {
    return state.otp1_valid ? &otp1 : nullptr;
}

uint8_t vora_hal_version_get_hw_target(void) {
    // Without a valid OTP1, the target falls back to version_get_target(nullptr).
    return state.otp1_valid ? otp1.hw_target : version_get_target(nullptr);
}

bool vora_hal_version_check_target_match(void) {
    return vora_hal_version_get_hw_target() == VORA_HAL_HW_TARGET;
}
