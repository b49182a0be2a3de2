#include "card/card.h"

#include <sys/stat.h>

#include "board/board.h"

namespace host {
namespace {
CardConfig config_state;
}

void card_configure(const CardConfig& config) {
    config_state = config;
}

const CardConfig& card_config() {
    return config_state;
}

std::string card_folder() {
    if(!config_state.folder.empty()) return config_state.folder;
    const std::string& state_dir = board_options().state_dir;
    if(state_dir.empty()) return "";
    // The board's own card starts out blank with both partitions.
    const std::string folder = state_dir + "/card";
    mkdir(folder.c_str(), 0755);
    for(const char* partition : kCardPartitionFolders) mkdir((folder + "/" + partition).c_str(), 0755);
    return folder;
}

} // namespace host
