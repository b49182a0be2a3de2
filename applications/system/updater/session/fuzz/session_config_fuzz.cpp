// Fuzz target: session configuration files of any content, read through the
// JSON configuration file reader. A file that is rewritten with the keys it
// lacked must read back as the same four flags; so must a file that was not.
#include <cstdint>
#include <cstdlib>

#include "fuzz_storage.h"
#include "system/updater/session/updater_session_config.h"

namespace {

bool same(const UpdaterSessionConfig& a, const UpdaterSessionConfig& b) {
    return a.do_update_u5_firmware == b.do_update_u5_firmware && a.do_update_917_firmware == b.do_update_917_firmware &&
           a.do_update_917_radio_stack == b.do_update_917_radio_stack && a.do_update_resources == b.do_update_resources;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::card_reset();
    fuzz::card().files[UPDATER_SESSION_CONFIG_PATH].assign(data, data + size);
    UpdaterSessionConfig first, second;
    if(!updater_session_config_load(&first)) return 0;
    if(!updater_session_config_load(&second) || !same(first, second)) std::abort();
    if(!updater_session_config_delete() || fuzz::card().files.count(UPDATER_SESSION_CONFIG_PATH)) std::abort();
    return 0;
}
