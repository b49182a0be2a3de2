#pragma once
// Model of the chip's internal flash and of its information area (factory OTP
// and the flash-size word), as the flash controller presents them.
//
// Main array: two banks of equal size from 0x08000000, pages of 8192 bytes.
// The size follows the flash-size word like the silicon: word / 16 pages per
// bank (256 per bank, 4 MiB, when the word reads 0 or 0xFFFF). Erase sets a
// page to 0xFF; programming takes 16-byte quad-words or 128-byte bursts at
// their own alignment and only over erased memory (every target byte 0xFF),
// otherwise it is refused with an error, memory unchanged. The controller
// starts locked and unlocks with the published key sequence; a wrong key, or
// a key written while it is unlocked, locks it until the next power-on (the
// option bytes the same way, behind the controller). Every erase and programming
// operation charges its datasheet time to the simulated clock as busy time of
// the task that started it.
//
// Information area: 2 KiB from 0x0BFA0000. The first 512 bytes are the OTP
// (four 128-byte blocks, each byte programmable once from 0xFF); the chip's
// 96-bit unique id, three little-endian words, sits at 0x0BFA0700 and the
// 16-bit little-endian flash-size word (KiB) at 0x0BFA07A0. Other bytes read
// 0xFF.
//
// Files in the board's state folder (nothing is stored when it is empty),
// loaded at each power-on and written through at every change, so a crash or
// reset loses nothing:
//   "flash.bin"              the main array, raw: byte n is address
//                            0x08000000 + n; its length is the flash size.
//   "flash_otp.bin"          the 512 OTP bytes, raw (0x0BFA0000 + n).
//   "flash_erase_counts.bin" one little-endian uint32 per page, page 0 first.
// A missing file, or the part of it beyond its actual length, reads erased
// (0xFF) and never erased (count 0); a longer file is cut to size.
#include <array>
#include <cstdint>
#include <vector>

namespace host {

inline constexpr uint32_t kFlashModelBase = 0x08000000U;
inline constexpr uint32_t kFlashModelPageSize = 8192;
inline constexpr uint32_t kFlashModelInfoBase = 0x0BFA0000U;
inline constexpr uint32_t kFlashModelInfoSize = 0x800;
inline constexpr uint32_t kFlashModelOtpSize = 512;
inline constexpr uint32_t kFlashModelUidOffset = 0x700;
inline constexpr uint32_t kFlashModelSizeWordOffset = 0x7A0;

// Typical times of the STM32U5 datasheet's flash characteristics.
inline constexpr uint64_t kFlashModelEraseNs = 1500000; // one 8 KiB page
inline constexpr uint64_t kFlashModelQuadWordNs = 118000; // one quad-word
inline constexpr uint64_t kFlashModelBurstNs = 338000; // eight quad-words

// The hardware fitted to the board. Read at each power-on, so tests and the
// simulator set it before powering the board on.
struct FlashModelSettings {
    uint16_t size_word = 4096; // KiB, as the factory writes it
    bool pa15_pupen = false; // option bit PA15_PUPEN at power-on
    // The unique id, as one chip always reads the same.
    std::array<uint32_t, 3> uid = {0x00470029U, 0x4D4B5012U, 0x20363557U};
    // OTP blocks (index 0 is OTP1) written at power-on while still blank.
    std::array<std::vector<uint8_t>, 4> otp_provision;
};
FlashModelSettings& flash_model_settings();

// Faults a test injects into the running board; cleared at power-on.
enum class FlashModelFault {
    None,
    Busy, // the controller is busy and never becomes ready
    Hang, // the next operation never finishes
    Fail, // the next operation ends with an error flag, memory unchanged
};
// Hang and Fail strike the operation after the next `after` ones.
void flash_model_inject(FlashModelFault fault, uint32_t after = 0);

enum class FlashModelResult { Ok, Error, Hang };

// Controller operations (what the flash controller model, flash_controller_model.h,
// drives from the FLASH registers).
bool flash_model_is_busy();
bool flash_model_is_locked();
void flash_model_write_key(uint32_t key);
void flash_model_lock(); // locks the controller and the option bytes
void flash_model_lock_options(); // locks the option bytes only
bool flash_model_is_option_locked();
void flash_model_write_option_key(uint32_t key);
bool flash_model_pa15_pupen();
// Sets the bit as an outside programmer would, for tests of the correction.
void flash_model_set_pa15_pupen(bool set);
// Clears PA15_PUPEN and reloads the option bytes. The desktop board does not
// restart at the reload; the bit is kept for this run only.
FlashModelResult flash_model_clear_pa15_pupen();
FlashModelResult flash_model_erase(uint32_t bank, uint32_t page_in_bank);
// `size` is 16 (quad-word) or 128 (burst); the address must be aligned to it.
// OTP quad-words are programmed the same way.
FlashModelResult flash_model_program(uint32_t address, const uint8_t* data, uint32_t size);
// Main array or information area; false (nothing copied) outside both.
bool flash_model_read(uint32_t address, uint8_t* out, uint32_t size);

// For tests and tools.
uint32_t flash_model_size(); // bytes of the main array
std::vector<uint8_t> flash_model_read_range(uint32_t address, uint32_t size);
uint32_t flash_model_erase_count(uint32_t page);
uint64_t flash_model_busy_ns(); // device time spent busy since power-on
// Writes an OTP block now (and to its file); false when any of its bytes is
// already programmed or the block does not fit.
bool flash_model_otp_provision(uint32_t block, const std::vector<uint8_t>& bytes);

// Fields of the OTP1 identity block, encoded the way the board layer reads it.
struct FlashModelOtp1 {
    uint8_t version = 1;
    uint32_t hw_timestamp = 0;
    std::array<uint8_t, 6> u5_usb_mac{};
    std::array<char, 8> hw_model{};
    uint8_t hw_version = 0;
    uint8_t hw_target = 0;
    uint8_t hw_body = 0;
    uint8_t hw_connect = 0;
};
std::vector<uint8_t> flash_model_otp1_encode(const FlashModelOtp1& fields);

} // namespace host
