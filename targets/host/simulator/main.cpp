// The desktop board as a program: boots the firmware, prints its console,
// and reboots it when it resets itself. Each boot runs in a child process, so
// that a reset really forgets RAM while the state folder keeps what survives.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "board/board.h"
#include "board/devices.h"
#include "card_image.h"
#include "models/flash/flash_model.h"
#include "models/led_matrix/led_matrix_model.h"
#include "models/ssd1320/ssd1320_model.h"
#include "models/uart/uart_options.h"
#include "view/presenter.h"

int vora_firmware_main(void);

namespace {

struct Options {
    host::BoardOptions board;
    int max_resets = 10;
    host::UartOptions uarts;
    host::BoardDevices devices;
    // What a person sees: pictures on disk and the panels in the terminal.
    std::string out_dir;
    bool live = false;
    // The card image is the device's card: made when missing.
    bool make_card = false;
};

// The boot's view of the panels (one per boot: each boot is its own process).
std::unique_ptr<view::Presenter> presenter;
std::string console_line;

// The executor says which scene it shows ("Showing Install"); the presenter
// writes each scene's pictures once both panels have drawn it.
void watch_console(const uint8_t* data, size_t size) {
    presenter->console((const char*)data, size);
    for(size_t i = 0; i < size; i++) {
        char c = (char)data[i];
        if(c != '\n') {
            console_line += c;
            continue;
        }
        static const std::string kMarker = "[UpdExec] ";
        size_t at = console_line.find(kMarker);
        if(at != std::string::npos) {
            size_t showing = console_line.find("Showing ", at);
            if(showing != std::string::npos) {
                std::string name = console_line.substr(showing + 8);
                while(!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
                presenter->scene(name, sim::clock_now_ns());
            }
        }
        console_line.clear();
    }
}

void usage() {
    fprintf(stderr,
            "usage: r48_simulator [--real-time] [--stop-after-ms N] [--state-dir DIR] [--debug]\n"
            "                     [--max-resets N] [--flash-size-kib N] [--hw-target N]\n"
            "                     [--power-cut-ms N] [--power-cut-op N]\n"
            "                     [--uart PORT=pty:LINK|file:PATH|console|none]...\n"
            "                     [--usb none|typec|pd] [--battery PERCENT|none] [--no-coprocessor]\n"
            "                     [--card IMAGE | --card-image PATH] [--card-kind sdsc-v1|sdsc|sdhc|mmc-lc|mmc]\n"
            "                     [--card-size-mib N] [--out DIR] [--live]\n"
            "  Boots the updater firmware on the desktop board (virtual time by default).\n"
            "  --card IMAGE the SD card in the slot, a disk image (see tools/card_image); when it is\n"
            "               missing a new card is made there, partitioned and formatted as the device\n"
            "               does it (2048 MiB unless --card-size-mib says otherwise). Without it, a\n"
            "               board with a state folder has its own card there (card.img)\n"
            "  --card-image PATH  a raw image in the slot as it is (blank when missing)\n"
            "  --out DIR    pictures of the panels: DIR/boot-N/ holds a PNG of each panel at every\n"
            "               scene change, the last pictures and run.gif of the whole boot\n"
            "  --live       draws both panels in the terminal above the console log\n");
}

host::SdmmcCardOptions& card(Options& options) {
    if(!options.devices.card) options.devices.card.emplace();
    return *options.devices.card;
}

bool parse(int argc, char** argv, Options& options) {
    for(int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if(arg == "--real-time") {
            options.board.time_mode = sim::TimeMode::Real;
        } else if(arg == "--virtual-time") {
            options.board.time_mode = sim::TimeMode::Virtual;
        } else if(arg == "--stop-after-ms") {
            const char* v = value();
            if(!v) return false;
            options.board.stop_after_ns = strtoull(v, nullptr, 10) * 1000000ULL;
        } else if(arg == "--state-dir") {
            const char* v = value();
            if(!v) return false;
            options.board.state_dir = v;
        } else if(arg == "--debug") {
            options.board.debug_flag = true;
        } else if(arg == "--flash-size-kib") {
            // The flash-size word the chip reports (0 or 65535: unknown, 4 MiB assumed).
            const char* v = value();
            if(!v) return false;
            unsigned long kib = strtoul(v, nullptr, 10);
            if(kib > 0xFFFF) return false;
            host::flash_model_settings().size_word = (uint16_t)kib;
        } else if(arg == "--usb") {
            const char* v = value();
            if(!v) return false;
            std::string cable = v;
            if(cable == "none") {
                options.devices.usb = host::UsbCable::None;
            } else if(cable == "typec") {
                options.devices.usb = host::UsbCable::TypeC;
            } else if(cable == "pd") {
                options.devices.usb = host::UsbCable::Pd;
            } else {
                return false;
            }
        } else if(arg == "--battery") {
            const char* v = value();
            if(!v) return false;
            if(std::string(v) == "none") {
                options.devices.battery_present = false;
            } else {
                unsigned long percent = strtoul(v, nullptr, 10);
                if(percent > 100) return false;
                options.devices.battery_charge = (float)percent / 100.0f;
            }
        } else if(arg == "--card-image") {
            // A card in the SD slot on a raw disk image (created sparse when missing).
            const char* v = value();
            if(!v) return false;
            card(options).image_path = v;
        } else if(arg == "--card-kind") {
            const char* v = value();
            if(!v) return false;
            const std::string kind = v;
            if(kind == "sdsc-v1") {
                card(options).kind = host::SdmmcCardKind::SdscV1;
            } else if(kind == "sdsc") {
                card(options).kind = host::SdmmcCardKind::SdscV2;
            } else if(kind == "sdhc") {
                card(options).kind = host::SdmmcCardKind::Sdhc;
            } else if(kind == "mmc-lc") {
                card(options).kind = host::SdmmcCardKind::MmcLowCapacity;
            } else if(kind == "mmc") {
                card(options).kind = host::SdmmcCardKind::MmcHighCapacity;
            } else {
                return false;
            }
        } else if(arg == "--card-size-mib") {
            const char* v = value();
            if(!v) return false;
            card(options).capacity = strtoull(v, nullptr, 10) << 20;
        } else if(arg == "--no-coprocessor") {
            options.devices.coprocessor = false;
        } else if(arg == "--hw-target") {
            // Provisions the OTP1 identity block (while it is blank) with this
            // hardware target; without it OTP1 stays empty and the build's
            // target applies.
            const char* v = value();
            if(!v) return false;
            unsigned long target = strtoul(v, nullptr, 10);
            if(target > 0xFF) return false;
            host::FlashModelOtp1 otp1;
            memcpy(otp1.hw_model.data(), "R48", 3);
            otp1.hw_version = 1;
            otp1.hw_target = (uint8_t)target;
            host::flash_model_settings().otp_provision[0] = host::flash_model_otp1_encode(otp1);
        } else if(arg == "--uart") {
            // What sits at the end of a serial port (see uart/uart_options.h).
            const char* v = value();
            if(!v || !options.uarts.add(v)) return false;
        } else if(arg == "--power-cut-ms") {
            // The power goes at this device time of the first boot.
            const char* v = value();
            if(!v) return false;
            options.board.power_cut.at_ns = strtoull(v, nullptr, 10) * 1000000ULL;
        } else if(arg == "--power-cut-op") {
            // The power goes in the middle of the N-th operation of the first boot: a flash erase or
            // programming, or a block the card programs.
            const char* v = value();
            if(!v) return false;
            options.board.power_cut.at_operation = strtoull(v, nullptr, 10);
        } else if(arg == "--card") {
            const char* v = value();
            if(!v) return false;
            card(options).image_path = v;
            options.make_card = true;
        } else if(arg == "--out") {
            const char* v = value();
            if(!v) return false;
            options.out_dir = v;
        } else if(arg == "--live") {
            options.live = true;
        } else if(arg == "--max-resets") {
            const char* v = value();
            if(!v) return false;
            options.max_resets = atoi(v);
        } else {
            return false;
        }
    }
    // The board's own card lives in its state folder.
    if(!options.devices.card && !options.board.state_dir.empty()) {
        card(options).image_path = options.board.state_dir + "/card.img";
        options.make_card = true;
    }
    // A kind or size without an image names no card.
    return !options.devices.card || !options.devices.card->image_path.empty();
}

// A new card as the device formats it, where the options name a missing one.
bool make_card(const Options& options) {
    if(!options.make_card || access(options.devices.card->image_path.c_str(), F_OK) == 0) return true;
    const uint64_t capacity = options.devices.card->capacity ? options.devices.card->capacity : 2048ULL << 20;
    std::string error;
    if(card_image::make(options.devices.card->image_path, capacity, &error)) return true;
    fprintf(stderr, "[simulator] cannot make the card %s: %s\n", options.devices.card->image_path.c_str(),
            error.c_str());
    return false;
}

int exit_code_for(host::StopReason reason) {
    switch(reason) {
    case host::StopReason::Reset:
        return host::kExitReset;
    case host::StopReason::Idle:
        return host::kExitIdle;
    default:
        return 0;
    }
}

[[noreturn]] void boot(const Options& options, int boot_number) {
    view::PresenterOptions view_options;
    view_options.live = options.live;
    if(!options.out_dir.empty()) view_options.out_dir = options.out_dir + "/boot-" + std::to_string(boot_number);
    presenter = std::make_unique<view::Presenter>(view_options);
    host::BoardOptions board = options.board;
    board.console = watch_console;
    host::board_power_on(board);
    if(!host::board_attach_devices(options.devices)) {
        fprintf(stderr, "[simulator] cannot open the card image %s\n", options.devices.card->image_path.c_str());
        _exit(1);
    }
    options.uarts.attach(); // a port given on the command line replaces the device on it
    host::LedMatrixModel::instance().set_frame_callback([](const view::Picture& picture, uint64_t ns) {
        presenter->frame(view::Panel::Front, picture, ns);
    });
    host::Ssd1320Model::instance().set_frame_callback([](const view::Picture& picture, uint64_t ns) {
        presenter->frame(view::Panel::Back, picture, ns);
    });
    host::set_stop_handler([](host::StopReason reason) {
        presenter->finish(sim::clock_now_ns());
        fflush(stdout);
        fprintf(stderr, "[simulator] board stopped: %s at %.3f s device time\n", host::stop_reason_name(reason),
                (double)sim::clock_now_ns() / 1e9);
        fflush(stderr);
        _exit(exit_code_for(reason));
    });
    vora_firmware_main();
    _exit(1);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if(!parse(argc, argv, options)) {
        usage();
        return 64;
    }
    // Flash, backup registers and the card outlive resets only through files:
    // a state folder that does not exist yet is made, not silently skipped.
    if(!options.board.state_dir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(options.board.state_dir, error);
        if(error) {
            fprintf(stderr, "r48_simulator: cannot make the state folder %s: %s\n", options.board.state_dir.c_str(),
                error.message().c_str());
            return 1;
        }
    }
    if(!make_card(options)) return 1;
    for(int resets = 0;; resets++) {
        fflush(stdout);
        pid_t child = fork();
        if(child < 0) {
            perror("fork");
            return 1;
        }
        if(child == 0) boot(options, resets + 1);
        options.board.power_cut = {}; // only the first boot loses its power
        int status = 0;
        waitpid(child, &status, 0);
        if(!WIFEXITED(status)) {
            fprintf(stderr, "[simulator] firmware process died (signal %d)\n", WTERMSIG(status));
            return 1;
        }
        int code = WEXITSTATUS(status);
        if(code != host::kExitReset) {
            if(code == host::kExitHalted) fprintf(stderr, "[simulator] board halted\n");
            return code;
        }
        if(resets + 1 > options.max_resets) {
            fprintf(stderr, "[simulator] stopping after %d resets\n", options.max_resets);
            return 0;
        }
        fprintf(stderr, "[simulator] board reset, booting again\n");
    }
}
