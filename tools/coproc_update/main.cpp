// coproc_update: runs the co-processor update of the firmware from the
// desktop, against a serial device (a USB serial adapter wired to a SiWx917,
// or a pty with a Kermit receiver) given on the command line, in real time.
//
//   coproc_update --device /dev/ttyUSB0 --image m4.rps
//       the whole bootloader dialogue: three attempts at 921600, 460800 and
//       230400 baud, as the update does (--throttle N: one attempt at row N)
//   coproc_update --device /dev/pts/7 --image m4.rps --kermit-only --baud 115200
//       only the Kermit upload, to any Kermit receiver
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "models/card/card.h"
#include "card_image.h"
#include "models/sdmmc/sdmmc_host_model.h"
#include "kermit_upload.h"
#include "serial_device.h"
#include "system/updater/sl_updater/sl_updater.h"
#include "testing/board_fixture.h"
#include "update_runner.h"

namespace {

struct Options {
    std::string device;
    std::string image;
    bool radio = false;
    bool kermit_only = false;
    uint32_t baud = 115200;
    int throttle = -1;
    bool reset_lines = true;
    bool virtual_time = false;
    bool debug = false;
};

void usage() {
    fprintf(stderr,
            "usage: coproc_update --device PATH --image FILE [--radio] [--throttle N] [--no-reset-lines]\n"
            "       coproc_update --device PATH --image FILE --kermit-only [--baud N]\n"
            "  Runs the co-processor update (or only its Kermit upload) on the desktop board\n"
            "  against a serial device. --radio sends the image as the radio stack (NWP);\n"
            "  --throttle N makes one attempt at rate row N (0: 921600, 1: 460800, 2: 230400);\n"
            "  the co-processor's reset and boot strap drive DTR and RTS unless --no-reset-lines.\n"
            "  Also: --virtual-time, --debug. Exit status 0 when the image was delivered.\n");
}

bool parse(int argc, char** argv, Options& options) {
    for(int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if(arg == "--device" && (v = value())) {
            options.device = v;
        } else if(arg == "--image" && (v = value())) {
            options.image = v;
        } else if(arg == "--radio") {
            options.radio = true;
        } else if(arg == "--kermit-only") {
            options.kermit_only = true;
        } else if(arg == "--baud" && (v = value())) {
            options.baud = (uint32_t)strtoul(v, nullptr, 10);
        } else if(arg == "--throttle" && (v = value())) {
            options.throttle = atoi(v);
        } else if(arg == "--no-reset-lines") {
            options.reset_lines = false;
        } else if(arg == "--virtual-time") {
            options.virtual_time = true;
        } else if(arg == "--debug") {
            options.debug = true;
        } else {
            return false;
        }
    }
    return !options.device.empty() && !options.image.empty() && options.throttle < 3 && options.baud >= 9600;
}

const Options* options;
coproc_update::SerialDevice* device;
bool delivered;

bool run_dialogue() {
    // The dialogue reads the image through the storage service.
    update_runner::start_services();
    SlUpdater* updater = sl_updater_alloc();
    int first = options->throttle < 0 ? 0 : options->throttle;
    int last = options->throttle < 0 ? 2 : options->throttle;
    bool ok = false;
    for(int throttle = first; throttle <= last && !ok; throttle++) {
        fprintf(stderr, "coproc_update: attempt at %lu baud\n", (unsigned long)sl_updater_baudrate[throttle].baudrate);
        SlUpdaterStatus status =
            sl_updater_run(updater, "/ext/coproc_image.rps", options->radio, options->radio ? 30 : 15, (uint8_t)throttle);
        ok = status == SlUpdaterStatusOk;
        if(status == SlUpdaterStatusFileNotFound) break;
    }
    sl_updater_free(updater);
    return ok;
}

void run_command() {
    device->start(VoraHalSerialIdUsart2, options->reset_lines && !options->kermit_only);
    if(options->kermit_only) {
        std::ifstream in(options->image, std::ios::binary);
        std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        delivered = coproc_update::kermit_upload(VoraHalSerialIdUsart2, options->baud, image, 10000);
    } else {
        delivered = run_dialogue();
    }
    device->stop();
}

} // namespace

int main(int argc, char** argv) {
    Options parsed;
    if(!parse(argc, argv, parsed)) {
        usage();
        return 64;
    }
    if(!std::filesystem::is_regular_file(parsed.image)) {
        fprintf(stderr, "coproc_update: no image file %s\n", parsed.image.c_str());
        return 66;
    }
    coproc_update::SerialDevice serial;
    if(!serial.open(parsed.device)) {
        fprintf(stderr, "coproc_update: cannot open %s\n", parsed.device.c_str());
        return 66;
    }
    // The dialogue reads the image through the storage service: a card of
    // its own in the slot (a sparse disk image) holds a copy.
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "coproc_update_XXXXXX").string();
    fs::path folder = mkdtemp(pattern.data());
    host::SdmmcCardOptions card;
    card.image_path = (folder / "card.img").string();
    const std::string error = [&]() -> std::string {
        std::string made;
        if(!card_image::make(card.image_path, card_image::min_card_bytes(), &made)) return made;
        card_image::Card copy;
        if(!copy.open(card.image_path) || !copy.put(parsed.image, "/ext/coproc_image.rps")) return copy.error();
        return {};
    }();
    if(!error.empty()) {
        fprintf(stderr, "coproc_update: cannot make its card: %s\n", error.c_str());
        return 1;
    }
    host::card_configure({});
    if(!host::sdmmc_card_insert(card)) return 1;

    options = &parsed;
    device = &serial;
    host::testing::RunOptions run;
    run.board.time_mode = parsed.virtual_time ? sim::TimeMode::Virtual : sim::TimeMode::Real;
    run.board.debug_flag = parsed.debug;
    run.echo_console = true; // the log goes to standard error
    host::testing::run_on_board(run_command, run);

    host::sdmmc_card_remove();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fprintf(stderr, "coproc_update: %s\n", delivered ? "image delivered" : "failed");
    return delivered ? 0 : 1;
}
