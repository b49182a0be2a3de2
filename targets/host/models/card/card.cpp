/*
 * Keeps the single card configuration, copied in by card_configure and read back whenever a volume
 * mounts.
 */
#include "models/card/card.h"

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
    return config_state.folder;
}

} // namespace host
