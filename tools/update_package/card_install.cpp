/*
 * Installs a package on a card image by laying out the /ext files with package_install in a
 * temporary host folder, deleting any package on the card that the new layout would overwrite, and
 * then copying the whole folder onto /ext. Each step returns its error text at once. The Staging
 * destructor removes the temporary folder on every return.
 */
#include "card_install.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "card_image.h"

namespace update_package {

namespace fs = std::filesystem;

namespace {

// A temporary folder, removed with its contents.
struct Staging {
    fs::path root;
    // root stays empty when mkdtemp fails, and the caller checks for that.
    Staging() {
        std::string pattern = (fs::temp_directory_path() / "update_package_XXXXXX").string();
        if(mkdtemp(pattern.data())) root = pattern;
    }
    ~Staging() {
        std::error_code ignored;
        if(!root.empty()) fs::remove_all(root, ignored);
    }
};

} // namespace

std::string package_install_on_image(const std::string& image, const std::string& package_dir,
                                     const std::optional<SessionFlags>& session) {
    if(!fs::is_regular_file(image)) return "card image " + image + " does not exist";
    // The files as they go on /ext, laid out on the host first.
    Staging staging;
    if(staging.root.empty()) return "cannot make a temporary folder";
    std::string error = package_install(staging.root.string(), package_dir, session);
    if(!error.empty()) return error;
    card_image::Card card;
    if(!card.open(image)) return card.error();
    std::error_code ec;
    // Because an error code is passed, a staging tree with no update folder yields no entries and
    // does not throw.
    for(const auto& package : fs::directory_iterator(staging.root / "update", ec)) {
        const std::string old = "/ext/update/" + package.path().filename().string();
        // A package folder already on the card under the same name is removed first, so the
        // install replaces it and old files do not mix with the new ones.
        if(card.exists(old) && !card.remove(old, true)) return card.error();
    }
    if(!card.put(staging.root, "/ext")) return card.error();
    return {};
}

} // namespace update_package
