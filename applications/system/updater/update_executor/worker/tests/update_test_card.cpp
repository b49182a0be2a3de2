/*
 * Builds the host-side fixtures for the updater tests. It makes seeded random payloads, writes
 * files together with their parent folders, builds DfuSe images by running dfuse-pack and
 * dfu-suffix through the shell, and builds ustar archives with tar. TestCard owns a temporary card
 * folder for each test. make_image copies its ext and bkp folders onto a card image before a run,
 * and take_back_image replaces those folders with the image's content afterwards, so the checks
 * can read plain host paths. A failing command or image step throws std::runtime_error.
 */
#include "update_test_card.h"

#include "card_image.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace update_test {

namespace {

void shell(const std::string& command) {
    // Tool output is thrown away and only the exit status counts, so the exception names the
    // failed command but carries none of the tool's messages.
    std::string full = command + " > /dev/null 2>&1";
    if(std::system(full.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

std::string hex(uint32_t value) {
    char text[16];
    // Addresses are given to dfuse-pack as 0x and eight hex digits, e.g. 0x08004000; that is 10
    // characters plus the terminator, which fits in 16.
    std::snprintf(text, sizeof(text), "0x%08x", value);
    return text;
}

} // namespace

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    // A fixed seed gives the same bytes on every run, so each test's payloads repeat; each byte
    // keeps the low 8 bits of one 32-bit draw.
    std::mt19937 random(seed);
    std::vector<uint8_t> data(size);
    for(auto& byte : data) byte = (uint8_t)random();
    return data;
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& data) {
    // Parent folders are created first, so callers can write deep paths such as
    // ext()/"old/sub/a.txt" in one call.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char*)data.data(), (std::streamsize)data.size());
}

void write_text(const fs::path& path, const std::string& text) {
    write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

uint32_t crc32_of(const std::vector<uint8_t>& data) {
    return (uint32_t)crc32(0, data.data(), (uInt)data.size());
}

void dfuse_fix_crc(std::vector<uint8_t>& image) {
    // The suffix CRC covers every byte except its own last four, and it is stored little-endian as
    // the bitwise complement of zlib's crc32; call this after any patch to the image.
    uint32_t crc = ~crc32_of(std::vector<uint8_t>(image.begin(), image.end() - 4));
    for(int i = 0; i < 4; i++) image[image.size() - 4 + i] = (uint8_t)(crc >> (8 * i));
}

std::vector<uint8_t> dfuse_pack(
    const fs::path& work_dir,
    const std::vector<Element>& elements,
    const std::string& vendor_product,
    uint16_t device,
    uint16_t bcd_dfu) {
    fs::create_directories(work_dir);
    std::string command = "dfuse-pack";
    for(size_t i = 0; i < elements.size(); i++) {
        fs::path bin = work_dir / ("element" + std::to_string(i) + ".bin");
        write_bytes(bin, elements[i].data);
        // Each element gets its own elementN.bin file and its own -b address:path argument, in the
        // order given.
        command += " -b " + hex(elements[i].address) + ":" + bin.string();
    }
    fs::path out = work_dir / "image.dfu";
    fs::remove(out);
    shell(command + " -D " + vendor_product + " " + out.string());
    // vendor_product is split at the colon into -v and -p. The default "0x0483:0xdf11" gives "-v
    // 0x0483 -p 0xdf11 -d 0xffff -S 0x011a".
    size_t colon = vendor_product.find(':');
    char ids[96];
    std::snprintf(ids, sizeof(ids), "-v %s -p %s -d 0x%04x -S 0x%04x", vendor_product.substr(0, colon).c_str(),
        vendor_product.substr(colon + 1).c_str(), device, bcd_dfu);
    // The suffix written by dfuse-pack is deleted first, and a new one is added with the given
    // device and bcd_dfu.
    shell("dfu-suffix -D " + out.string());
    shell("dfu-suffix " + std::string(ids) + " -a " + out.string());
    return read_bytes(out);
}

std::vector<uint8_t> gnu_tar(const fs::path& folder) {
    fs::path out = folder.parent_path() / (folder.filename().string() + ".tar");
    // The archive lands next to the folder as <name>.tar. cd plus the shell glob * make entries
    // relative to the folder, and the glob leaves out names that start with a dot; --sort=name
    // fixes the entry order.
    shell("cd " + folder.string() + " && tar --format=ustar --sort=name -cf " + out.string() + " *");
    return read_bytes(out);
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

TestCard::TestCard(const std::string& name) {
    // The process id and test name keep concurrent runs and different tests apart; any leftover
    // folder with the same name is removed first.
    root = fs::temp_directory_path() / ("update_test_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(root);
    fs::create_directories(ext());
    fs::create_directories(root / "card" / "bkp");
}

void TestCard::make_image() const {
    std::string error;
    // The image is recreated at the minimum card size every time, then ext and bkp are copied into
    // /ext and /bkp.
    if(!card_image::make(image().string(), card_image::min_card_bytes(), &error)) throw std::runtime_error(error);
    card_image::Card card;
    if(!card.open(image().string()) || !card.put(ext(), "/ext") || !card.put(root / "card" / "bkp", "/bkp")) {
        throw std::runtime_error(card.error());
    }
}

void TestCard::copy_to_image(const std::string& relative) const {
    card_image::Card card;
    if(!card.open(image().string()) || !card.put(ext() / relative, "/ext/" + relative)) {
        throw std::runtime_error(card.error());
    }
}

void TestCard::take_back_image() const {
    card_image::Card card;
    if(!card.open(image().string())) throw std::runtime_error(card.error());
    for(const char* partition : {"ext", "bkp"}) {
        // Each host folder is emptied before the copy back, so files the update deleted on the
        // image disappear on the host too.
        fs::remove_all(root / "card" / partition);
        if(!card.get(std::string("/") + partition, root / "card" / partition)) throw std::runtime_error(card.error());
    }
}

TestCard::~TestCard() {
    fs::remove_all(root);
}

void TestCard::write_package(std::map<std::string, std::string> keys, const std::vector<uint8_t>& stage) {
    write_bytes(package() / "stage.bin", stage);
    // emplace leaves any key the caller already gave untouched, so a test can override version,
    // target, the stage name or its CRC; only missing keys get these defaults.
    keys.emplace("version", "1");
    keys.emplace("target", "21");
    keys.emplace("updater_stage", quoted("stage.bin"));
    keys.emplace("updater_stage_crc32", std::to_string(crc32_of(stage)));
    std::string json = "{";
    // std::map iterates in key order, so keys come out sorted by name; a separator goes before
    // every key after the first, since json is just "{" until then.
    for(const auto& [key, value] : keys) {
        if(json.size() > 1) json += ",\n ";
        json += quoted(key) + ": " + value;
    }
    write_text(package() / "manifest.json", json + "}\n");
    write_pointer("/ext/update/pkg/manifest.json");
}

void TestCard::write_pointer(const std::string& text) {
    write_text(ext() / ".sys_update.txt", text);
}

void TestCard::write_session(bool u5, bool firmware_917, bool radio_917, bool resources) {
    auto flag = [](bool on) { return on ? "true" : "false"; };
    write_text(ext() / ".update_session.json",
        std::string("{\"do_update_u5_firmware\": ") + flag(u5) + ", \"do_update_917_firmware\": " +
            flag(firmware_917) + ", \"do_update_917_radio_stack\": " + flag(radio_917) +
            ", \"do_update_resources\": " + flag(resources) + "}\n");
}

std::vector<uint8_t> TestCard::flash(uint32_t address, size_t size) const {
    std::vector<uint8_t> all = read_bytes(flash_file());
    std::vector<uint8_t> out(size, 0xFF);
    // The offset is taken from the flash base 0x08000000. Bytes past the end of the flash file
    // stay 0xFF, so flash that was never written reads as erased.
    size_t offset = address - 0x08000000u;
    for(size_t i = 0; i < size && offset + i < all.size(); i++) out[i] = all[offset + i];
    return out;
}

} // namespace update_test
