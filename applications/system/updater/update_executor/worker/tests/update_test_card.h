#pragma once
// Card folders with update packages for the updater's tests, made with
// independent tools: dfuse-pack and dfu-suffix (dfu-util) for DfuSe images,
// GNU tar for archives, zlib for CRCs. Malformed variants are made by
// patching those images here.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace update_test {

namespace fs = std::filesystem;

struct Element {
    uint32_t address;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed);
std::vector<uint8_t> read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, const std::vector<uint8_t>& data);
void write_text(const fs::path& path, const std::string& text);

// A DfuSe image by dfuse-pack, with the suffix rewritten by dfu-suffix to
// carry `device` (dfuse-pack itself writes device 0x0000) and `bcd_dfu`.
std::vector<uint8_t> dfuse_pack(
    const fs::path& work_dir,
    const std::vector<Element>& elements,
    const std::string& vendor_product = "0x0483:0xdf11",
    uint16_t device = 0xFFFF,
    uint16_t bcd_dfu = 0x011A);
// A plain ustar archive of a folder's content, by GNU tar.
std::vector<uint8_t> gnu_tar(const fs::path& folder);
uint32_t crc32_of(const std::vector<uint8_t>& data);
// Sets the DfuSe suffix CRC again after a patch.
void dfuse_fix_crc(std::vector<uint8_t>& image);

// One card: <root>/card/{ext,bkp}; the board keeps its state in <root>. The
// same content goes onto a card image, <root>/card.img, for the commands that
// take the device's card as it is (tools/card_image).
class TestCard {
public:
    explicit TestCard(const std::string& name);
    ~TestCard();
    fs::path root;
    fs::path ext() const { return root / "card" / "ext"; }
    fs::path package() const { return ext() / "update" / "pkg"; }
    fs::path flash_file() const { return root / "flash.bin"; }
    fs::path image() const { return root / "card.img"; }

    // Makes image() anew with what the card folder holds.
    void make_image() const;
    // Copies one file of the card folder (relative to ext()) onto the image.
    void copy_to_image(const std::string& relative) const;
    // Replaces the card folder's content with what the image holds (after a
    // run on the image, for the checks on host paths).
    void take_back_image() const;

    // Manifest keys written as given (values are JSON texts); the pointer
    // file names it. A missing stage CRC is filled in from the stage file.
    void write_package(std::map<std::string, std::string> keys, const std::vector<uint8_t>& stage = {1, 2, 3});
    void write_pointer(const std::string& text);
    void write_session(bool u5, bool firmware_917, bool radio_917, bool resources);
    // The bytes of flash from address, as the flash file keeps them (0xFF
    // where the file has none).
    std::vector<uint8_t> flash(uint32_t address, size_t size) const;
};

std::string quoted(const std::string& text);

} // namespace update_test
