#pragma once
// Installing a package on a card image (tools/card_image): the package
// folder, the pointer file and the session file land on /ext as
// package_install lays them out.
#include <optional>
#include <string>

#include "package.h"

namespace update_package {

// Empty on success, else what went wrong. A package installed before under
// the same folder name is replaced.
std::string package_install_on_image(const std::string& image, const std::string& package_dir,
                                     const std::optional<SessionFlags>& session);

} // namespace update_package
