#pragma once
// An SD card or an eMMC device in the slot of the desktop board, as the
// SDMMC host sees it on its command and data lines: the card's registers
// (OCR, CID, CSD, RCA, SCR, SD status, EXT_CSD), its states, byte or block
// addressing, bus width and timing, and the blocks of a raw disk image.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "models/sdmmc/card_image.h"

namespace host {

enum class SdmmcCardKind {
    SdscV1, // standard capacity, physical layer 1.x (no answer to CMD8)
    SdscV2, // standard capacity, 2.0
    Sdhc, // high or extended capacity (CSD version 2)
    MmcLowCapacity, // byte addressed, up to 2 GiB
    MmcHighCapacity, // sector addressed
};

// What a block holds when the power goes while the card programs it.
enum class SdmmcCutBlock {
    Old, // the card kept the block as it was
    New, // the block was programmed in time
    Torn, // the part programmed before the cut is new, the rest old
};

struct SdmmcCardOptions {
    SdmmcCardKind kind = SdmmcCardKind::Sdhc;
    // The raw image. Empty: an anonymous image for this process only.
    std::string image_path;
    // Card size in bytes; 0 takes the image file's size, or the kind's
    // default for a new image (SDSC 1 GiB, SDHC 16 GiB, MMC 1 GiB low and
    // 8 GiB high capacity). Rounded down to what the CSD can express.
    uint64_t capacity = 0;
    // Identity (CID).
    uint8_t manufacturer_id = 0x1B;
    std::string oem_id = "VO";
    std::string product_name = "VCARD";
    uint8_t revision = 0x12; // major.minor nibbles
    uint32_t serial = 0x0BADCAFE;
    uint8_t month = 6;
    uint16_t year = 2024;
    // SD status: a nonzero UHS speed grade marks an ultra-high-speed card.
    uint8_t uhs_speed_grade = 0;
    // High speed (SD: CMD6 access mode 1) is offered; without it the card
    // stays at default speed, rated for 25 MHz.
    bool high_speed = true;
    // The write-protect bit of the CSD is set and every write is refused.
    bool write_protected = false;
    // Timing: busy after power-up (operating-condition polls answer "not
    // ready" until then), access time before a read's first block and
    // between the blocks of a run, programming time per written block and
    // after a write.
    uint32_t power_up_us = 5000;
    uint32_t read_access_us = 100;
    uint32_t read_gap_us = 4;
    uint32_t program_block_us = 60;
    uint32_t program_run_us = 400;
    // A power cut of the board (board/power_cut.h) during a block's
    // programming leaves the block so; the blocks before it are written,
    // those after it never arrive.
    SdmmcCutBlock cut_block = SdmmcCutBlock::Torn;
};

// Faults on request; they apply from the moment they are set.
struct SdmmcCardFaults {
    bool silent = false; // answers no command
    int crc_error_command = -1; // the next response to this command index fails its CRC
    int64_t crc_error_block = -1; // a data block with this card block number fails its CRC (once)
    bool data_timeout = false; // accepts data commands but never moves data
    bool stuck_programming = false; // after a write the card never leaves programming
};

class SdmmcCard {
public:
    // False when the image cannot be opened.
    bool start(const SdmmcCardOptions& options);
    // Power reaches the card again (a board power-on): it is idle, its
    // settings and faults are gone, its blocks stay.
    void power_on();
    const SdmmcCardOptions& options() const { return options_; }
    SdmmcCardFaults& faults() { return faults_; }
    uint64_t capacity() const { return capacity_; }
    CardImage& image() { return image_; }
    bool is_sd() const { return options_.kind != SdmmcCardKind::MmcLowCapacity && options_.kind != SdmmcCardKind::MmcHighCapacity; }

    enum class Data { None, Read, Write };
    struct Reply {
        bool responds = false;
        bool long_response = false;
        bool crc_error = false; // the response arrives with a bad CRC
        std::array<uint32_t, 4> response{}; // short: word 0
        Data data = Data::None;
        uint32_t block_size = 512;
    };
    // A command on the CMD line at device time `now_ns`.
    Reply command(uint32_t index, uint32_t argument, uint64_t now_ns);
    // The data phase: the next block the card sends (false: it sends none),
    // the next block it receives (false: it refuses the data). A block with
    // a CRC fault sets *crc_error.
    bool read_block(uint8_t* data, uint32_t size, bool* crc_error, uint64_t now_ns);
    bool write_block(const uint8_t* data, uint32_t size, bool* crc_error, uint64_t now_ns);
    // The host's stop command, or the end of a single-block transfer.
    void end_data(uint64_t now_ns);

    uint32_t bus_width() const { return bus_width_; }
    bool ddr() const { return ddr_; }
    // The fastest card clock the card takes data at in its present timing:
    // an SD card 25 MHz in default speed and 50 MHz once switched to high
    // speed (CMD6), an MMC 26 MHz and 52 MHz with its HS_TIMING set.
    uint32_t max_clock_hz() const;
    uint32_t state(uint64_t now_ns);
    // Card blocks written since the card started (for tests).
    uint64_t blocks_written() const { return blocks_written_; }

private:
    uint32_t status(uint64_t now_ns);
    uint32_t r1(uint64_t now_ns, uint32_t extra = 0);
    void build_registers();
    bool address_to_block(uint32_t argument, uint64_t* block) const;
    Reply app_command(uint32_t index, uint32_t argument, uint64_t now_ns);
    Reply mmc_switch(uint32_t argument, uint64_t now_ns);
    Reply sd_switch(uint32_t argument, uint64_t now_ns);
    // The block under way when the power went: its first `done` bytes were
    // programmed.
    void cut_programming(const uint8_t* data, uint32_t size, uint32_t done);

    SdmmcCardOptions options_;
    SdmmcCardFaults faults_;
    CardImage image_;
    uint64_t capacity_ = 0;
    std::array<uint32_t, 4> cid_{}, csd_{};
    std::array<uint8_t, 8> scr_{};
    std::array<uint8_t, 64> sd_status_{};
    std::array<uint8_t, 512> ext_csd_{};
    uint32_t state_ = 0; // 0 idle .. 8 disconnected; 9: inactive
    uint16_t rca_ = 0;
    bool app_ = false;
    bool high_capacity_host_ = false;
    bool ready_ = false;
    uint64_t power_up_start_ns_ = 0;
    bool power_up_started_ = false;
    uint32_t block_length_ = 512;
    uint32_t bus_width_ = 1;
    bool ddr_ = false;
    uint64_t programming_until_ns_ = 0;
    bool programming_stuck_ = false;
    uint32_t switch_error_ = 0;
    // The data phase in progress.
    Data data_ = Data::None;
    bool sd_high_speed_ = false; // switched to high speed by CMD6
    bool multi_ = false;
    uint64_t next_block_ = 0;
    std::vector<uint8_t> register_data_;
    uint64_t blocks_written_ = 0;
};

} // namespace host
