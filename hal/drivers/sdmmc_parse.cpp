// Decoding the card's CSD, CID and SD status into the driver state.
#include <cstring>

#include "sdmmc_driver.h"
#include "vora/core/check.h"

namespace {

// Bits hi..lo (at most 32) of a 128-bit register held as four words, the
// first word holding bits 127..96.
uint32_t bits128(const uint32_t words[4], uint32_t hi, uint32_t lo) {
    // Walks from hi down to lo, shifting each bit in so hi ends most significant. Word 3 - bit /
    // 32 puts bit 127 in words[0] and bit 0 in words[3]. Over 32 bits, the top ones shift out.
    uint32_t value = 0;
    for(uint32_t bit = hi + 1; bit-- > lo;) {
        const uint32_t word = words[3 - bit / 32];
        value = (value << 1) | ((word >> (bit % 32)) & 1U);
    }
    return value;
}

// Bits hi..lo of a register sent most significant byte first.
uint32_t stream_bits(const uint8_t* bytes, uint32_t total_bits, uint32_t hi, uint32_t lo) {
    uint32_t value = 0;
    for(uint32_t bit = hi + 1; bit-- > lo;) {
        // Bit n lies total_bits - 1 - n bits from the first byte's top bit. With 512 bits, bit 511
        // is byte 0 bit 7 and bit 384 is byte 15 bit 0.
        const uint32_t from_top = total_bits - 1 - bit;
        value = (value << 1) | ((bytes[from_top / 8] >> (7 - from_top % 8)) & 1U);
    }
    return value;
}

} // namespace

void sdmmc_parse_csd(void) {
    const uint32_t* r = sdmmc_host.csd;
    CardCSDInfo& csd = sdmmc.csd;
    // Cleared first, so fields not filled for this card type read 0.
    csd = {};
    csd.csd_struct = (uint8_t)bits128(r, 127, 126);
    csd.sys_spec_version = (uint8_t)bits128(r, 125, 122);
    csd.taac = (uint8_t)bits128(r, 119, 112);
    csd.nsac = (uint8_t)bits128(r, 111, 104);
    csd.max_bus_clk_freq = (uint8_t)bits128(r, 103, 96);
    csd.card_comd_classes = (uint16_t)bits128(r, 95, 84);
    csd.rd_block_len = (uint8_t)bits128(r, 83, 80);
    csd.part_block_read = (uint8_t)bits128(r, 79, 79);
    csd.wr_block_misalignment = (uint8_t)bits128(r, 78, 78);
    csd.rd_block_misalignment = (uint8_t)bits128(r, 77, 77);
    csd.dsr_impl = (uint8_t)bits128(r, 76, 76);
    // HCXC takes a 22-bit size at 69..48. Every other type, MMC included, takes the 12-bit size,
    // the current fields and the multiplier.
    if(sdmmc.info.type == VoraHalSdTypeHCXC) {
        csd.device_size = bits128(r, 69, 48);
    } else {
        csd.device_size = bits128(r, 73, 62);
        csd.max_rd_current_vdd_min = (uint8_t)bits128(r, 61, 59);
        csd.max_rd_current_vdd_max = (uint8_t)bits128(r, 58, 56);
        csd.max_wr_current_vdd_min = (uint8_t)bits128(r, 55, 53);
        csd.max_wr_current_vdd_max = (uint8_t)bits128(r, 52, 50);
        csd.device_size_mul = (uint8_t)bits128(r, 49, 47);
    }
    csd.erase_gr_size = (uint8_t)bits128(r, 46, 46);
    csd.erase_gr_mul = (uint8_t)bits128(r, 45, 39);
    csd.wr_protect_gr_size = (uint8_t)bits128(r, 38, 32);
    csd.wr_protect_gr_enable = (uint8_t)bits128(r, 31, 31);
    csd.man_defl_ecc = (uint8_t)bits128(r, 30, 29);
    csd.wr_speed_fact = (uint8_t)bits128(r, 28, 26);
    csd.max_wr_bl_length = (uint8_t)bits128(r, 25, 22);
    csd.write_block_pa_partial = (uint8_t)bits128(r, 21, 21);
    csd.content_protect_appli = (uint8_t)bits128(r, 16, 16);
    csd.file_format_group = (uint8_t)bits128(r, 15, 15);
    csd.copy_flag = (uint8_t)bits128(r, 14, 14);
    csd.perm_wr_protect = (uint8_t)bits128(r, 13, 13);
    csd.temp_wr_protect = (uint8_t)bits128(r, 12, 12);
    csd.file_format = (uint8_t)bits128(r, 11, 10);
    csd.ecc = (uint8_t)bits128(r, 9, 8);
    // Bit 0 is not kept.
    csd.csd_crc = (uint8_t)bits128(r, 7, 1);
}

void sdmmc_parse_info(void) {
    VoraHalSdInfo& info = sdmmc.info;
    const CardCSDInfo& csd = sdmmc.csd;
    uint64_t blocks = 0;
    switch(info.type) {
    case VoraHalSdTypeSC:
    case VoraHalSdTypeMMCLowCapacity: {
        // Up to 4 GiB: counted in 64 bits, where 2^32 bytes still fit.
        const uint64_t bytes = ((uint64_t)csd.device_size + 1) << (csd.device_size_mul + 2) << csd.rd_block_len;
        blocks = bytes / SDMMC_BLOCK_SIZE;
        break;
    }
    // Each size unit is 1024 blocks, so device_size 15159 gives 15,523,840 blocks.
    case VoraHalSdTypeHCXC: blocks = ((uint64_t)csd.device_size + 1) * 1024; break;
    case VoraHalSdTypeMMCHighCapacity: {
        const uint8_t* s = sdmmc.ext_csd_reg.sec_count;
        // sec_count counts 512-byte sectors, least significant byte first.
        blocks = (uint32_t)s[0] | ((uint32_t)s[1] << 8) | ((uint32_t)s[2] << 16) | ((uint32_t)s[3] << 24);
        break;
    }
    // Any other type, including a zeroed one, goes to vora_crash.
    default: vora_crash("Unknown SD/MMC type");
    }
    // Clamped so the count fits the 32-bit field.
    info.logical_block_count = blocks > UINT32_MAX ? UINT32_MAX : (uint32_t)blocks;
    info.logical_block_size = SDMMC_BLOCK_SIZE;

    const uint32_t* cid = sdmmc_host.cid;
    info.manufacturer_id = (uint8_t)bits128(cid, 127, 120);
    info.oem_id[0] = (char)bits128(cid, 119, 112);
    info.oem_id[1] = (char)bits128(cid, 111, 104);
    info.oem_id[2] = '\0';
    // Five one-byte characters from bits 103..64, followed by a terminator.
    for(uint32_t i = 0; i < 5; i++) info.product_name[i] = (char)bits128(cid, 103 - 8 * i, 96 - 8 * i);
    info.product_name[5] = '\0';
    info.product_revision_major = (uint8_t)bits128(cid, 63, 60);
    info.product_revision_minor = (uint8_t)bits128(cid, 59, 56);
    info.product_serial_number = bits128(cid, 55, 24);
    info.manufacturing_month = (uint8_t)bits128(cid, 11, 8);
    // The year is stored as an offset from 2000 in bits 19..12, and the month is in bits 11..8.
    info.manufacturing_year = (uint16_t)(2000 + bits128(cid, 19, 12));
}

void sdmmc_parse_sd_status(const uint8_t bytes[64]) {
    CardStatus& status = sdmmc.status;
    // The first byte holds bits 511..504. The struct is not cleared first, but every field is
    // written.
    status.data_bus_width = (uint8_t)stream_bits(bytes, 512, 511, 510);
    status.secured_mode = (uint8_t)stream_bits(bytes, 512, 509, 509);
    status.card_type = (uint16_t)stream_bits(bytes, 512, 495, 480);
    status.protected_area_size = stream_bits(bytes, 512, 479, 448);
    status.speed_class = (uint8_t)stream_bits(bytes, 512, 447, 440);
    status.performance_move = (uint8_t)stream_bits(bytes, 512, 439, 432);
    status.allocation_unit_size = (uint8_t)stream_bits(bytes, 512, 431, 428);
    status.erase_size = (uint16_t)stream_bits(bytes, 512, 423, 408);
    status.erase_timeout = (uint8_t)stream_bits(bytes, 512, 407, 402);
    status.erase_offset = (uint8_t)stream_bits(bytes, 512, 401, 400);
    status.uhs_speed_grade = (uint8_t)stream_bits(bytes, 512, 399, 396);
    status.uhs_allocation_unit_size = (uint8_t)stream_bits(bytes, 512, 395, 392);
    status.video_speed_class = (uint8_t)stream_bits(bytes, 512, 391, 384);
}
