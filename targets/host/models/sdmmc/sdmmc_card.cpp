// SD and eMMC card model: commands, states and the data phase.
#include "models/sdmmc/sdmmc_card.h"

#include <algorithm>
#include <cstring>

#include "board/power_cut.h"
#include "kernel_port/host_port.h"

namespace host {

namespace {

// Bits of the 32-bit R1 card status that replies OR into the value built by status().
constexpr uint32_t kOutOfRange = 1U << 31;
constexpr uint32_t kAddressError = 1U << 30;
constexpr uint32_t kWpViolation = 1U << 26;
constexpr uint32_t kReadyForData = 1U << 8;
constexpr uint32_t kSwitchError = 1U << 7;
constexpr uint32_t kAppCmd = 1U << 5;
// Every SD card of this model publishes this relative address in its CMD3 reply; an MMC takes the
// one the host sends in the argument.
constexpr uint32_t kSdRca = 0xB368;
// 50000 ns, i.e. 50 µs spent in Programming after each MMC CMD6 switch.
constexpr uint64_t kSwitchBusyNs = 50000;

// Card states numbered in R1 order; status() shifts the value into bits 12..9, so Transfer (4)
// reads as 4 << 9 = 0x800.
enum : uint32_t { Idle, Ready, Ident, Standby, Transfer, Sending, Receiving, Programming, Disconnected };

constexpr uint64_t kKiB = 1024, kMiB = 1024 * kKiB, kGiB = 1024 * kMiB;

// Writes the low hi-lo+1 bits of value into a 128-bit register kept as four words, with words[0]
// holding bits 127..96 and words[3] bits 31..0. Bit 120, for example, lands in words[3 - 3] =
// words[0] under mask 1 << 24. Each bit is set or cleared, so a field can be rewritten in place.
void put_bits(std::array<uint32_t, 4>& words, uint32_t hi, uint32_t lo, uint64_t value) {
    for(uint32_t bit = lo; bit <= hi; bit++, value >>= 1) {
        uint32_t& word = words[3 - bit / 32];
        const uint32_t mask = 1U << (bit % 32);
        word = (value & 1U) ? (word | mask) : (word & ~mask);
    }
}

// Sets the same kind of field in a register sent as a byte stream, most significant byte first,
// with bit 0 as the low bit of the last byte. In the 8-byte SCR, bit 59 is 4 from the top: byte 0,
// mask 0x80 >> 4 = 0x08.
template <size_t N>
void put_stream_bits(std::array<uint8_t, N>& bytes, uint32_t hi, uint32_t lo, uint64_t value) {
    const uint32_t total = N * 8;
    for(uint32_t bit = lo; bit <= hi; bit++, value >>= 1) {
        const uint32_t from_top = total - 1 - bit;
        const uint8_t mask = (uint8_t)(0x80U >> (from_top % 8));
        bytes[from_top / 8] = (value & 1U) ? (uint8_t)(bytes[from_top / 8] | mask) : (uint8_t)(bytes[from_top / 8] & ~mask);
    }
}

// This size applies only when neither the options nor an existing image file give one; SdscV1,
// SdscV2 and MmcLowCapacity all get 1 GiB.
uint64_t default_capacity(SdmmcCardKind kind) {
    switch(kind) {
    case SdmmcCardKind::Sdhc: return 16 * kGiB;
    case SdmmcCardKind::MmcHighCapacity: return 8 * kGiB;
    default: return 1 * kGiB;
    }
}

} // namespace

bool SdmmcCard::start(const SdmmcCardOptions& options) {
    options_ = options;
    uint64_t wanted = options.capacity;
    if(!image_.open(options.image_path, wanted)) return false;
    // Capacity 0 adopts the image's current length; only a new, empty image falls back to the
    // kind's default.
    if(wanted == 0) wanted = image_.size() ? image_.size() : default_capacity(options.kind);
    // The first open grew the file only to the requested size, so a default picked afterwards
    // needs a second open to extend the image.
    if(image_.size() < wanted && !image_.open(options.image_path, wanted)) return false;
    capacity_ = wanted;
    blocks_written_ = 0;
    // power_on rebuilds the registers, and build_registers may round capacity_ down to what the
    // CSD can express.
    power_on();
    return true;
}

// Returns the protocol state to power-up values and clears faults_, but leaves the image and its
// contents alone.
void SdmmcCard::power_on() {
    faults_ = {};
    state_ = Idle;
    rca_ = 0;
    app_ = false;
    ready_ = false;
    power_up_started_ = false;
    block_length_ = 512;
    bus_width_ = 1;
    ddr_ = false;
    programming_stuck_ = false;
    programming_until_ns_ = 0;
    switch_error_ = 0;
    data_ = Data::None;
    register_data_.clear();
    build_registers();
}

// Fills CID, CSD, SCR, SD status and EXT_CSD from options_ and capacity_. It also rounds capacity_
// to the CSD's encoding, so the block limits checked later match what the registers report.
void SdmmcCard::build_registers() {
    const SdmmcCardKind kind = options_.kind;
    cid_ = {};
    put_bits(cid_, 127, 120, options_.manufacturer_id);
    // The OEM id takes two characters and the product name five; shorter strings are padded with
    // spaces and longer ones cut.
    for(size_t i = 0; i < 2; i++) put_bits(cid_, 119 - 8 * i, 112 - 8 * i, (uint8_t)(i < options_.oem_id.size() ? options_.oem_id[i] : ' '));
    for(size_t i = 0; i < 5; i++) {
        put_bits(cid_, 103 - 8 * i, 96 - 8 * i, (uint8_t)(i < options_.product_name.size() ? options_.product_name[i] : ' '));
    }
    put_bits(cid_, 63, 56, options_.revision);
    put_bits(cid_, 55, 24, options_.serial);
    // The year is stored as an offset from 2000, so 2024 becomes 24.
    put_bits(cid_, 19, 12, (uint32_t)(options_.year - 2000));
    put_bits(cid_, 11, 8, options_.month);
    put_bits(cid_, 0, 0, 1);

    csd_ = {};
    put_bits(csd_, 119, 112, 0x0E); // TAAC 1 ms
    put_bits(csd_, 103, 96, 0x32); // 25 MHz
    put_bits(csd_, 95, 84, 0x5B5);
    put_bits(csd_, 12, 12, options_.write_protected ? 1 : 0);
    put_bits(csd_, 0, 0, 1);
    if(kind == SdmmcCardKind::Sdhc) {
        // C_SIZE counts 512 KiB units less one. For 16 GiB, 16 GiB / 512 KiB = 32768 gives C_SIZE
        // 32767, and capacity_ stays exactly 16 GiB. Anything under 512 KiB still gets one unit.
        const uint64_t c_size = std::max<uint64_t>(capacity_ / (512 * kKiB), 1) - 1;
        capacity_ = (c_size + 1) * 512 * kKiB;
        put_bits(csd_, 127, 126, 1);
        put_bits(csd_, 83, 80, 9);
        put_bits(csd_, 69, 48, c_size);
        put_bits(csd_, 25, 22, 9);
    } else if(kind == SdmmcCardKind::MmcHighCapacity) {
        // Only whole 512-byte sectors are kept. The CSD size field is saturated, and the real
        // sector count goes to EXT_CSD below.
        capacity_ = capacity_ / 512 * 512;
        put_bits(csd_, 127, 126, 2);
        put_bits(csd_, 83, 80, 9);
        put_bits(csd_, 73, 62, 0xFFF);
        put_bits(csd_, 49, 47, 7);
        put_bits(csd_, 25, 22, 9);
    } else {
        // C_SIZE (12 bits) x 2^(C_SIZE_MULT + 2) x 2^READ_BL_LEN, C_SIZE_MULT 7.
        const uint32_t max_len = kind == SdmmcCardKind::MmcLowCapacity ? 10 : 11;
        uint32_t len = 9;
        while(len < max_len && capacity_ / (1ULL << (len + 9)) > 4096) len++;
        const uint64_t unit = 1ULL << (len + 9);
        const uint64_t units = std::clamp<uint64_t>(capacity_ / unit, 1, 4096);
        capacity_ = units * unit;
        put_bits(csd_, 127, 126, kind == SdmmcCardKind::MmcLowCapacity ? 2 : 0);
        put_bits(csd_, 83, 80, len);
        put_bits(csd_, 73, 62, units - 1);
        put_bits(csd_, 49, 47, 7);
        put_bits(csd_, 25, 22, len);
    }

    scr_ = {};
    put_stream_bits(scr_, 59, 56, kind == SdmmcCardKind::SdscV1 ? 1 : 2); // SD_SPEC
    put_stream_bits(scr_, 54, 52, kind == SdmmcCardKind::SdscV1 ? 0 : 2);
    put_stream_bits(scr_, 51, 48, 0x5); // 1-bit and 4-bit buses

    sd_status_ = {};
    put_stream_bits(sd_status_, 447, 440, 2); // speed class 4
    put_stream_bits(sd_status_, 431, 428, 9); // 4 MiB allocation units
    put_stream_bits(sd_status_, 423, 408, 1);
    put_stream_bits(sd_status_, 407, 402, 2);
    put_stream_bits(sd_status_, 399, 396, options_.uhs_speed_grade);
    put_stream_bits(sd_status_, 395, 392, options_.uhs_speed_grade ? 9 : 0);

    ext_csd_ = {};
    ext_csd_[192] = 8; // EXT_CSD_REV
    ext_csd_[194] = 2;
    ext_csd_[196] = kind == SdmmcCardKind::MmcHighCapacity ? 0x07 : 0x03;
    ext_csd_[200] = 0x22;
    ext_csd_[201] = 0x11;
    ext_csd_[238] = 0x33;
    if(kind == SdmmcCardKind::MmcHighCapacity) {
        // The sector count is stored little-endian in bytes 212..215. For 8 GiB, 2^24 sectors =
        // 0x01000000, so byte 215 is 1 and the rest are 0.
        const uint64_t sectors = capacity_ / 512;
        for(int i = 0; i < 4; i++) ext_csd_[212 + i] = (uint8_t)(sectors >> (8 * i));
    }
}

// Programming ends lazily: the first query at or after programming_until_ns_ moves the card to
// Transfer, unless programming_stuck_ holds it. Every state read in this class passes through
// here.
uint32_t SdmmcCard::state(uint64_t now_ns) {
    if(state_ == Programming && !programming_stuck_ && now_ns >= programming_until_ns_) state_ = Transfer;
    return state_;
}

uint32_t SdmmcCard::status(uint64_t now_ns) {
    const uint32_t current = state(now_ns);
    uint32_t value = (current & 0xF) << 9;
    // READY_FOR_DATA drops only while the card is busy programming or taking in data. SWITCH_ERROR
    // persists until a CMD13 clears switch_error_.
    if(current != Programming && current != Receiving) value |= kReadyForData;
    if(switch_error_) value |= kSwitchError;
    return value;
}

uint32_t SdmmcCard::r1(uint64_t now_ns, uint32_t extra) {
    // APP_CMD shows only while a CMD55 is armed.
    const uint32_t value = status(now_ns) | extra | (app_ ? kAppCmd : 0U);
    return value;
}

// Block-addressed kinds take the argument as a block number. The others take a 512-aligned byte
// address: 0x400 becomes block 2, and 0x401 is refused.
bool SdmmcCard::address_to_block(uint32_t argument, uint64_t* block) const {
    const bool by_block = options_.kind == SdmmcCardKind::Sdhc || options_.kind == SdmmcCardKind::MmcHighCapacity;
    if(!by_block && argument % 512 != 0) return false;
    *block = by_block ? argument : argument / 512;
    return true;
}

// The state is read once on entry, and each case checks it before replying and moving state_. A
// command that is not valid in the present state leaves responds false, so the host sees no
// answer.
SdmmcCard::Reply SdmmcCard::command(uint32_t index, uint32_t argument, uint64_t now_ns) {
    Reply reply;
    if(faults_.silent) return reply;
    const bool app = app_;
    // Clearing app_ before dispatch limits a CMD55 to the one command that follows it.
    app_ = false;
    auto short_reply = [&](uint32_t value) {
        reply.responds = true;
        reply.response[0] = value;
    };
    auto long_reply = [&](const std::array<uint32_t, 4>& value) {
        reply.responds = true;
        reply.long_response = true;
        reply.response = value;
    };
    const uint32_t current = state(now_ns);
    if(app && is_sd()) {
        reply = app_command(index, argument, now_ns);
    } else {
        switch(index) {
        case 0:
            // CMD0 keeps block_length_, faults_, sd_high_speed_ and the image contents.
            state_ = Idle;
            rca_ = 0;
            ready_ = false;
            power_up_started_ = false;
            bus_width_ = 1;
            ddr_ = false;
            data_ = Data::None;
            switch_error_ = 0;
            break;
        case 1:
            if(is_sd() || (current != Idle && current != Ready)) break;
            // The first CMD1 starts the power-up clock. Later polls report busy until power_up_us
            // has passed: with 5000 µs, the first poll at least 5,000,000 ns after the first one
            // sets ready_.
            if(!power_up_started_) {
                power_up_started_ = true;
                power_up_start_ns_ = now_ns;
            }
            ready_ = now_ns - power_up_start_ns_ >= (uint64_t)options_.power_up_us * 1000;
            if(ready_) state_ = Ready;
            short_reply((ready_ ? 0x80000000U : 0U) | 0x00FF8080U |
                        (options_.kind == SdmmcCardKind::MmcHighCapacity ? 0x40000000U : 0U));
            break;
        case 2:
            if(current != Ready) break;
            state_ = Ident;
            long_reply(cid_);
            break;
        case 3:
            if(current != Ident && current != Standby) break;
            if(is_sd()) {
                rca_ = kSdRca;
                const uint32_t st = r1(now_ns);
                state_ = Standby;
                // Builds the R6 form: RCA in the top half, R1 bits 23, 22 and 19 moved to 15, 14
                // and 13, and bits 12..0 kept. r1 runs before state_ changes, so the reported
                // state is the one the command arrived in.
                short_reply(((uint32_t)rca_ << 16) | ((st >> 8) & 0xC000U) | ((st >> 6) & 0x2000U) | (st & 0x1FFFU));
            } else {
                short_reply(r1(now_ns));
                // The reply carries the status from before the host-chosen address takes effect.
                rca_ = (uint16_t)(argument >> 16);
                state_ = Standby;
            }
            break;
        case 6:
            if(current != Transfer) break;
            reply = is_sd() ? sd_switch(argument, now_ns) : mmc_switch(argument, now_ns);
            break;
        case 7:
            // A CMD7 addressed to another card deselects this one without any answer.
            if((argument >> 16) != rca_) {
                if(current == Transfer) state_ = Standby;
                break;
            }
            if(current != Standby) break;
            short_reply(r1(now_ns));
            state_ = Transfer;
            break;
        case 8:
            if(is_sd()) {
                if(options_.kind == SdmmcCardKind::SdscV1 || current != Idle) break;
                // The reply echoes the voltage and check pattern in the low 12 bits. An SdscV1
                // card stays silent, so the host sees it as a 1.x card.
                short_reply(argument & 0xFFFU);
                break;
            }
            if(current != Transfer) break;
            short_reply(r1(now_ns));
            // A non-empty register_data_ makes read_block send these bytes as one block instead of
            // reading the image.
            register_data_.assign(ext_csd_.begin(), ext_csd_.end());
            data_ = Data::Read;
            multi_ = false;
            reply.data = Data::Read;
            reply.block_size = 512;
            state_ = Sending;
            break;
        case 9:
            if(current != Standby || (argument >> 16) != rca_) break;
            long_reply(csd_);
            break;
        case 12:
            if(current != Sending && current != Receiving) break;
            short_reply(r1(now_ns));
            end_data(now_ns);
            break;
        case 13:
            if(current == Idle || current == Ready || current == Ident || (argument >> 16) != rca_) break;
            short_reply(r1(now_ns));
            // Reading the status clears a pending SWITCH_ERROR, so the host sees it in exactly one
            // CMD13.
            switch_error_ = 0;
            break;
        case 16:
            if(current != Transfer) break;
            // block_length_ is only stored; read_block and write_block take 512 bytes whatever it
            // holds.
            block_length_ = argument;
            short_reply(r1(now_ns));
            break;
        case 17:
        case 18:
        case 24:
        case 25: {
            if(current != Transfer) break;
            const bool write = index >= 24;
            uint64_t block = 0;
            if(!address_to_block(argument, &block)) {
                short_reply(r1(now_ns, kAddressError));
                break;
            }
            // Only the first block is checked here; later blocks of a multi-block run are checked
            // one by one in read_block and write_block.
            if(block >= capacity_ / 512) {
                short_reply(r1(now_ns, kOutOfRange));
                break;
            }
            if(write && options_.write_protected) {
                short_reply(r1(now_ns, kWpViolation));
                break;
            }
            // Each error reply above leaves the card in Transfer with no data phase.
            short_reply(r1(now_ns));
            data_ = write ? Data::Write : Data::Read;
            multi_ = index == 18 || index == 25;
            next_block_ = block;
            register_data_.clear();
            state_ = write ? Receiving : Sending;
            reply.data = data_;
            reply.block_size = 512;
            break;
        }
        case 55:
            // In Idle any address is taken, since the RCA is still 0 before CMD3; elsewhere the
            // argument must carry this card's RCA.
            if(!is_sd() || (current != Idle && (argument >> 16) != rca_)) break;
            app_ = true;
            short_reply(r1(now_ns));
            break;
        default: break;
        }
    }
    // The CRC error is used once, on the first response to that index, and then disarmed.
    if(reply.responds && faults_.crc_error_command == (int)index) {
        reply.crc_error = true;
        faults_.crc_error_command = -1;
    }
    return reply;
}

SdmmcCard::Reply SdmmcCard::app_command(uint32_t index, uint32_t argument, uint64_t now_ns) {
    Reply reply;
    const uint32_t current = state(now_ns);
    auto short_reply = [&](uint32_t value) {
        reply.responds = true;
        reply.response[0] = value;
    };
    auto send_register = [&](const uint8_t* bytes, size_t size) {
        // command() cleared app_ before calling here, so APP_CMD has to be ORed in explicitly.
        short_reply(r1(now_ns, kAppCmd));
        register_data_.assign(bytes, bytes + size);
        data_ = Data::Read;
        multi_ = false;
        reply.data = Data::Read;
        reply.block_size = (uint32_t)size;
        state_ = Sending;
    };
    switch(index) {
    case 41: {
        if(current != Idle && current != Ready) break;
        if(!power_up_started_) {
            power_up_started_ = true;
            power_up_start_ns_ = now_ns;
        }
        // Shares the power-up clock with CMD1. CCS is reported only once the card is ready, and
        // only for an Sdhc card whose host set HCS in bit 30.
        ready_ = now_ns - power_up_start_ns_ >= (uint64_t)options_.power_up_us * 1000;
        high_capacity_host_ = (argument & 0x40000000U) != 0;
        const bool ccs = ready_ && options_.kind == SdmmcCardKind::Sdhc && high_capacity_host_;
        if(ready_) state_ = Ready;
        short_reply((ready_ ? 0x80000000U : 0U) | (ccs ? 0x40000000U : 0U) | 0x00FF8000U);
        break;
    }
    case 6:
        if(current != Transfer) break;
        // Argument value 2 selects the 4-bit bus; any other value gives 1 bit.
        bus_width_ = (argument & 3U) == 2 ? 4 : 1;
        short_reply(r1(now_ns, kAppCmd));
        break;
    case 13: {
        if(current != Transfer) break;
        std::array<uint8_t, 64> status = sd_status_;
        // The current bus width is patched into a copy, so sd_status_ itself never changes.
        put_stream_bits(status, 511, 510, bus_width_ == 4 ? 2 : 0);
        send_register(status.data(), status.size());
        break;
    }
    case 51:
        if(current != Transfer) break;
        send_register(scr_.data(), scr_.size());
        break;
    default:
        // Not an application command: the card takes it as a plain one.
        app_ = false;
        return command(index, argument, now_ns);
    }
    return reply;
}

// SD switch function (CMD6): checks (mode 0) or switches (mode 1) the
// function of each group and answers with the 64-byte switch status. Only
// group 1 (access mode) has a choice here: default speed (0) or high speed
// (1), which cards of physical layer 1.10 and later offer; a v1.0 card
// takes no CMD6 at all.
SdmmcCard::Reply SdmmcCard::sd_switch(uint32_t argument, uint64_t now_ns) {
    Reply reply;
    if(options_.kind == SdmmcCardKind::SdscV1) return reply;
    const bool set = (argument >> 31) != 0;
    const uint32_t access_mode = argument & 0xFU;
    // 0xF keeps the group's function; 0 and 1 are the two this card has.
    const uint32_t offered = options_.high_speed ? 1U : 0U;
    // With high speed offered, mode 1 and function 1 (argument 0x80FFFFF1) gives result 1. Mode 0
    // with function 0xF reports the current setting without changing it. A function above
    // `offered`, such as 1 without high speed, gives 0xF, meaning refused.
    const uint32_t result = access_mode == 0xF ? (sd_high_speed_ ? 1U : 0U) : access_mode <= offered ? access_mode : 0xFU;
    std::array<uint8_t, 64> status{};
    status[0] = 0x00;
    status[1] = 100; // maximum current, mA
    for(int group = 0; group < 6; group++) status[2 + 2 * group + 1] = 0x01; // function 0 of each group
    if(options_.high_speed) status[13] |= 0x02; // group 1: high speed
    status[16] = (uint8_t)result; // groups 2 and 1: functions chosen (0xF: refused)
    status[17] = 0x01; // data structure version 1
    // Only set mode with an accepted function changes sd_high_speed_, which max_clock_hz reads.
    if(set && result != 0xFU) sd_high_speed_ = result == 1;
    reply.responds = true;
    reply.response[0] = r1(now_ns);
    register_data_.assign(status.begin(), status.end());
    data_ = Data::Read;
    multi_ = false;
    reply.data = Data::Read;
    reply.block_size = (uint32_t)status.size();
    state_ = Sending;
    return reply;
}

uint32_t SdmmcCard::max_clock_hz() const {
    // For an MMC, the clock follows EXT_CSD byte 185, which mmc_switch writes.
    if(!is_sd()) return ext_csd_[185] ? 52000000U : 26000000U;
    return sd_high_speed_ ? 50000000U : 25000000U;
}

// Accepts only write-byte access (3) to EXT_CSD bytes 183, 185 and 187; anything else sets
// SWITCH_ERROR. In both cases the card then goes busy in Programming for kSwitchBusyNs, and the R1
// in the reply is taken before that.
SdmmcCard::Reply SdmmcCard::mmc_switch(uint32_t argument, uint64_t now_ns) {
    Reply reply;
    reply.responds = true;
    reply.response[0] = r1(now_ns);
    const uint32_t access = (argument >> 24) & 3U;
    const uint32_t index = (argument >> 16) & 0xFFU;
    const uint32_t value = (argument >> 8) & 0xFFU;
    bool ok = access == 3;
    if(ok && index == 183) {
        static constexpr uint32_t kWidths[7] = {1, 4, 8, 0, 0, 4, 8};
        // Value 2 gives an 8-bit bus at single data rate. Values 5 and 6 select the 4- and 8-bit
        // DDR widths and are refused while byte 185 is still 0; values 3 and 4 map to width 0 and
        // are refused.
        ok = value < 7 && kWidths[value] != 0 && !(value >= 5 && ext_csd_[185] == 0);
        if(ok) {
            bus_width_ = kWidths[value];
            ddr_ = value >= 5;
        }
    } else if(ok && index == 185) {
        // Value 1 needs bit 1 of byte 196. Both 0x07 and 0x03 have it, so every MMC kind here
        // accepts high speed.
        ok = value <= 1 && (value == 0 || (ext_csd_[196] & 0x02U));
    } else if(ok && index == 187) {
        ok = value <= 15;
    } else {
        ok = false;
    }
    if(ok) ext_csd_[index] = (uint8_t)value;
    switch_error_ = ok ? 0 : 1;
    state_ = Programming;
    programming_stuck_ = false;
    programming_until_ns_ = now_ns + kSwitchBusyNs;
    return reply;
}

// A register payload is zero-padded or cut to `size`, sent in a single call, and then ends the
// data phase.
bool SdmmcCard::read_block(uint8_t* data, uint32_t size, bool* crc_error, uint64_t now_ns) {
    *crc_error = false;
    if(faults_.silent || data_ != Data::Read || faults_.data_timeout) return false;
    if(!register_data_.empty()) {
        memset(data, 0, size);
        memcpy(data, register_data_.data(), std::min<size_t>(size, register_data_.size()));
        register_data_.clear();
        end_data(now_ns);
        return true;
    }
    // Image blocks must be exactly 512 bytes. A run reaching past the end returns false and leaves
    // the card in Sending until CMD12.
    if(next_block_ >= capacity_ / 512 || size != 512) return false;
    if(!image_.read(next_block_ * 512, data, size)) return false;
    // The flagged block is still delivered and counted; only its CRC is reported bad.
    if(faults_.crc_error_block == (int64_t)next_block_) {
        *crc_error = true;
        faults_.crc_error_block = -1;
    }
    next_block_++;
    // Multi-block reads stay in Sending until CMD12 calls end_data.
    if(!multi_) end_data(now_ns);
    return true;
}

bool SdmmcCard::write_block(const uint8_t* data, uint32_t size, bool* crc_error, uint64_t now_ns) {
    *crc_error = false;
    if(faults_.silent || data_ != Data::Write || faults_.data_timeout) return false;
    if(next_block_ >= capacity_ / 512 || size != 512) return false;
    if(faults_.crc_error_block == (int64_t)next_block_) {
        // The card sees a bad CRC: it answers so and keeps nothing.
        *crc_error = true;
        faults_.crc_error_block = -1;
        return true;
    }
    // Each block programmed is an operation the board's power may cut.
    const uint64_t program_ns = (uint64_t)options_.program_block_us * 1000;
    uint64_t done_ns = program_ns;
    if(power_cut_during(PowerCutOperation::CardWrite, program_ns, &done_ns)) {
        // The share done_ns / program_ns of the block reaches cut_programming: done_ns 30000 of
        // 60000 gives 256 of 512 bytes. With program_ns 0 the whole block is passed.
        cut_programming(data, size, program_ns ? (uint32_t)(size * done_ns / program_ns) : size);
        stop(StopReason::PowerOff);
    }
    if(!image_.write(next_block_ * 512, data, size)) return false;
    next_block_++;
    blocks_written_++;
    if(!multi_) end_data(now_ns);
    return true;
}

// Old writes nothing, New writes the whole block, and Torn writes only the first `done` bytes at
// the block's offset, leaving the rest as it was.
void SdmmcCard::cut_programming(const uint8_t* data, uint32_t size, uint32_t done) {
    switch(options_.cut_block) {
    case SdmmcCutBlock::Old: break;
    case SdmmcCutBlock::New: image_.write(next_block_ * 512, data, size); break;
    case SdmmcCutBlock::Torn: image_.write(next_block_ * 512, data, done); break;
    }
}

// A write ends in Programming for program_run_us, or stays there when stuck_programming is set,
// and state() later moves it to Transfer. A read returns straight to Transfer, and with no data
// phase the state is left as it is.
void SdmmcCard::end_data(uint64_t now_ns) {
    if(data_ == Data::Write) {
        state_ = Programming;
        programming_stuck_ = faults_.stuck_programming;
        programming_until_ns_ = now_ns + (uint64_t)options_.program_run_us * 1000;
    } else if(data_ == Data::Read) {
        state_ = Transfer;
    }
    data_ = Data::None;
}

} // namespace host
