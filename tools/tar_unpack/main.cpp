// tar_unpack: unpacks a tar archive the way the device does, on the desktop
// board with the card image in its SD slot.
//
//   tar_unpack CARD_IMAGE ARCHIVE DESTINATION [--mode r|h|g|a] [--debug]
//
// ARCHIVE and DESTINATION are paths of the device ("/ext/resources.tar",
// "/ext"); the card image is one tools/card_image makes and fills. Prints
// each entry with the read progress, then the result. Exit status 0 only
// when the whole archive was unpacked.
#include <cstdio>
#include <filesystem>
#include <string>

#include "board/board.h"
#include "models/card/card.h"
#include "models/sdmmc/sdmmc_host_model.h"
#include "services/storage/storage.h"
#include "testing/board_fixture.h"
#include "toolbox/tar/tar_archive.h"
#include "vora/core/memmgr.h"
#include "vora/core/pubsub.h"
#include "vora/core/record.h"
#include "vora/core/thread.h"

// The storage service's entry, which start_storage runs on its own thread.
int32_t storage_srv(void* context);

// The storage service waits for the "power" record and subscribes to its
// channel; nothing more of the power service is needed here.
struct Power {
    // Made fresh in start_storage; nothing in this tool publishes on it.
    VoraPubSub* pubsub;
};

VoraPubSub* power_get_pubsub(Power* power) {
    return power->pubsub;
}

namespace {

// The three positional arguments in their order, plus the mode and the debug switch.
struct Options {
    std::string card;
    std::string archive;
    std::string destination;
    TarOpenMode mode = TarOpenModeReadAuto;
    bool debug = false;
};

void usage() {
    std::fprintf(stderr,
                 "usage: tar_unpack CARD_IMAGE ARCHIVE DESTINATION [--mode r|h|g|a] [--debug]\n"
                 "  Unpacks ARCHIVE into DESTINATION (both paths of the device, such as\n"
                 "  /ext/resources.tar and /ext) on the desktop board, with CARD_IMAGE (see\n"
                 "  tools/card_image) as the card in its slot. Modes: r plain tar,\n"
                 "  h heatshrink, g gzip, a detect (the default). --debug shows the debug log.\n"
                 "  Exit status 0 when every entry was unpacked.\n");
}

// Returns false on an unknown option, a bad mode, or a count of positional arguments other than
// three. Options may come before, between or after the positionals. --mode takes exactly one of r,
// h, g or a, and the letter's character code is used as the TarOpenMode value.
bool parse(int argc, char** argv, Options* options) {
    int positional = 0;
    for(int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if(arg == "--mode" && i + 1 < argc) {
            const std::string mode = argv[++i];
            if(mode.size() != 1 || std::string("rhga").find(mode[0]) == std::string::npos) return false;
            options->mode = static_cast<TarOpenMode>(mode[0]);
        } else if(arg == "--debug") {
            options->debug = true;
        } else if(!arg.empty() && arg[0] == '-') {
            return false;
        } else if(positional == 0) {
            options->card = arg;
            positional++;
        } else if(positional == 1) {
            options->archive = arg;
            positional++;
        } else if(positional == 2) {
            options->destination = arg;
            positional++;
        } else {
            return false;
        }
    }
    return positional == 3;
}

struct Progress {
    TarArchive* archive;
    unsigned entries;
};

// Called by the archive for each entry; returning true lets unpacking go on. The percentage is
// computed in 64 bits so processed times 100 cannot overflow. For example, 25000 of 50000 bytes
// read prints 50%, and 0% is printed while the total is not positive. A directory name without a
// trailing slash gets one, and an empty name gets none.
bool print_entry(const char* name, bool is_directory, void* context) {
    auto* progress = static_cast<Progress*>(context);
    int32_t processed = 0, total = 0;
    tar_archive_get_read_progress(progress->archive, &processed, &total);
    const unsigned percent = total > 0 ? static_cast<unsigned>(int64_t{processed} * 100 / total) : 0;
    std::printf("%3u%% %ld/%ld %s%s\n", percent, static_cast<long>(processed), static_cast<long>(total), name,
                is_directory && name[0] && name[std::char_traits<char>::length(name) - 1] != '/' ? "/" : "");
    std::fflush(stdout);
    progress->entries++;
    return true;
}

// The power record must exist before the storage thread starts, because the service waits for it.
// The thread also carries the app id storage.
void start_storage() {
    auto* power = static_cast<Power*>(vora_malloc(sizeof(Power)));
    power->pubsub = vora_pubsub_alloc();
    vora_record_create("power", power);
    VoraThread* thread = vora_thread_alloc_service("StorageSrv", 8192, storage_srv, nullptr);
    vora_thread_set_appid(thread, "storage");
    vora_thread_start(thread);
}

} // namespace

// Exits with 64 for bad arguments and 66 when the card path is not a regular file or the slot
// refuses it. Exits with 1 when the archive cannot be opened or unpacking fails, and with 0 only
// when the whole archive is unpacked.
int main(int argc, char** argv) {
    Options options;
    if(!parse(argc, argv, &options)) {
        usage();
        return 64;
    }
    host::SdmmcCardOptions card;
    card.image_path = options.card;
    if(!std::filesystem::is_regular_file(options.card) || !host::sdmmc_card_insert(card)) {
        std::fprintf(stderr, "tar_unpack: %s is no card image\n", options.card.c_str());
        return 66;
    }
    // Default card configuration; the card itself is the image just inserted into the slot.
    host::card_configure({});

    host::testing::RunOptions run;
    run.echo_console = true; // the log goes to standard error
    run.board.debug_flag = options.debug;
    // Set by the board body and read only after run_on_board returns.
    bool opened = false;
    bool unpacked = false;
    Progress progress{nullptr, 0};
    host::testing::run_on_board(
        [&] {
            start_storage();
            auto* storage = static_cast<Storage*>(vora_record_open(RECORD_STORAGE));
            TarArchive* archive = tar_archive_alloc(storage);
            // Set before the file callback is registered, so print_entry can read the archive's
            // read progress.
            progress.archive = archive;
            opened = tar_archive_open(archive, options.archive.c_str(), options.mode);
            if(opened) {
                tar_archive_set_file_callback(archive, print_entry, &progress);
                unpacked = tar_archive_unpack_to(archive, options.destination.c_str(), nullptr);
            }
            tar_archive_free(archive);
            vora_record_close(RECORD_STORAGE);
        },
        run);
    if(!opened) {
        std::printf("tar_unpack: cannot open %s\n", options.archive.c_str());
    } else {
        std::printf("tar_unpack: %s after %u entries\n", unpacked ? "unpacked" : "failed", progress.entries);
    }
    return unpacked ? 0 : 1;
}
