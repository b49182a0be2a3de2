// update_package: builds an update package from release files, or installs
// one on a card image of the desktop board (tools/card_image).
//
//   update_package build --out DIR --stage FILE [--firmware FILE[@ADDR]]...
//                  [--sil-fw FILE] [--sil-radio FILE] [--resources DIR]
//                  [--name TEXT] [--target N] [--timestamp SECONDS]
//   update_package install --card IMAGE --package DIR [--session u5,917,nwp,res]
//
// --session lists the stage groups to run (any of u5, 917, nwp, res, or
// "none"); without it no session file is written and every group runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "card_install.h"
#include "package.h"

using namespace update_package;

namespace {

// Exits with 2 for argument mistakes, while failures of the package work itself exit with 1.
int usage() {
    std::fprintf(
        stderr,
        "usage: update_package build --out DIR --stage FILE [--firmware FILE[@ADDR]]... [--sil-fw FILE]\n"
        "                            [--sil-radio FILE] [--resources DIR] [--name TEXT] [--target N]\n"
        "                            [--timestamp SECONDS]\n"
        "       update_package install --card IMAGE --package DIR [--session u5,917,nwp,res|none]\n");
    return 2;
}

// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so "0x08004000" yields 134234112.
// Empty text, trailing characters, overflow, values above max and a leading minus (which strtoull
// would otherwise accept and negate) all fail.
bool parse_number(const std::string& text, unsigned long long max, unsigned long long* value) {
    char* end = nullptr;
    errno = 0;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if(text.empty() || *end != '\0' || errno != 0 || parsed > max || text[0] == '-') return false;
    *value = parsed;
    return true;
}

// Starts from all four flags false, so only the listed groups run and "none" leaves them all off.
// An empty item, from an empty string, ",," or a trailing comma, matches no name and fails; the
// "<=" bound makes the loop check the empty tail after a trailing comma.
bool parse_session(const std::string& text, SessionFlags* flags) {
    *flags = {false, false, false, false};
    if(text == "none") return true;
    size_t start = 0;
    while(start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if(item == "u5") flags->u5_firmware = true;
        else if(item == "917") flags->firmware_917 = true;
        else if(item == "nwp") flags->radio_stack_917 = true;
        else if(item == "res") flags->resources = true;
        else return false;
        if(comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

// Options come in flag and value pairs. The timestamp defaults to the current time,
// SOURCE_DATE_EPOCH overrides it, and --timestamp overrides both because the arguments are read
// last.
int build(int argc, char** argv) {
    PackageOptions options;
    options.timestamp = (uint32_t)std::time(nullptr);
    // strtoul is used without checks here, so text that is not a number gives 0.
    if(const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) options.timestamp = (uint32_t)std::strtoul(epoch, nullptr, 10);
    for(int i = 0; i < argc; i++) {
        std::string arg = argv[i];
        // A flag without a following value fails before it is even recognised.
        if(i + 1 >= argc) return usage();
        std::string value = argv[++i];
        unsigned long long number = 0;
        if(arg == "--out") options.out_dir = value;
        else if(arg == "--stage") options.stage = value;
        else if(arg == "--sil-fw") options.sil_fw = value;
        else if(arg == "--sil-radio") options.sil_radio_fw = value;
        else if(arg == "--resources") options.resources_dir = value;
        else if(arg == "--name") options.name = value;
        else if(arg == "--target") {
            if(!parse_number(value, 255, &number)) return usage();
            options.target = (uint8_t)number;
        } else if(arg == "--timestamp") {
            if(!parse_number(value, 0xFFFFFFFFull, &number)) return usage();
            options.timestamp = (uint32_t)number;
        } else if(arg == "--firmware") {
            FirmwareInput input;
            // The last "@" separates path and address, so "fw.bin@0x08004000" gives path fw.bin
            // and that address; without "@" the whole value is the path and the address stays at
            // the flash base.
            size_t at = value.rfind('@');
            input.path = value.substr(0, at);
            if(at != std::string::npos) {
                if(!parse_number(value.substr(at + 1), 0xFFFFFFFFull, &number)) {
                    std::fprintf(stderr, "update_package: bad address in %s\n", value.c_str());
                    // A bad address is a usage error in substance but exits with 1 and names the
                    // value.
                    return 1;
                }
                input.address = (uint32_t)number;
            }
            options.firmware.push_back(input);
        } else {
            return usage();
        }
    }
    std::string error = package_build(options);
    if(!error.empty()) {
        std::fprintf(stderr, "update_package: %s\n", error.c_str());
        return 1;
    }
    std::printf("update package written to %s\n", options.out_dir.c_str());
    return 0;
}

int install(int argc, char** argv) {
    std::string card;
    std::string package;
    // session stays empty unless --session is given; that is what keeps the session file from
    // being written, and a repeated --session replaces the earlier one.
    std::optional<SessionFlags> session;
    for(int i = 0; i < argc; i++) {
        std::string arg = argv[i];
        if(i + 1 >= argc) return usage();
        std::string value = argv[++i];
        if(arg == "--card") card = value;
        else if(arg == "--package") package = value;
        else if(arg == "--session") {
            SessionFlags flags;
            if(!parse_session(value, &flags)) return usage();
            session = flags;
        } else {
            return usage();
        }
    }
    if(card.empty() || package.empty()) return usage();
    std::string error = package_install_on_image(card, package, session);
    if(!error.empty()) {
        std::fprintf(stderr, "update_package: %s\n", error.c_str());
        return 1;
    }
    std::printf("update package installed on %s\n", card.c_str());
    return 0;
}

} // namespace

// The handlers get argv past the program name and subcommand, so their loops start at the first
// flag.
int main(int argc, char** argv) {
    if(argc < 2) return usage();
    if(std::strcmp(argv[1], "build") == 0) return build(argc - 2, argv + 2);
    if(std::strcmp(argv[1], "install") == 0) return install(argc - 2, argv + 2);
    return usage();
}
