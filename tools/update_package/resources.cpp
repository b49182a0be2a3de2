// The resources archive: the files of a folder for /ext, and at its end the
// resource manifest that lets the next update remove them again.
#include <algorithm>
#include <filesystem>

#include "md5.h"
#include "package.h"
#include "tar_writer.h"

namespace fs = std::filesystem;

namespace update_package {

// Paths relative to the folder, with forward slashes, are sorted so the archive and manifest order
// do not depend on listing order. The manifest lists all "D:" folder lines before all "F:" file
// lines, each with md5, byte size and name, e.g. "F:<md5>:3:apps_assets/readme.txt", and is added
// last under its fixed name, which is why a top-level entry of that name is refused. Names with
// line breaks are refused because the manifest is line based.
std::string resources_archive(const std::string& folder, uint32_t timestamp, std::vector<uint8_t>* archive) {
    if(!fs::is_directory(folder)) return "resources folder " + folder + " does not exist";
    std::vector<fs::path> entries;
    std::error_code error;
    // increment(error) ends the loop on a listing error, which is then reported instead of thrown.
    for(auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it); it.increment(error)) {
        entries.push_back(it->path());
    }
    if(error) return "cannot list " + folder + ": " + error.message();
    std::vector<std::pair<std::string, fs::path>> named;
    for(const auto& path : entries) named.emplace_back(fs::relative(path, folder).generic_string(), path);
    std::sort(named.begin(), named.end());

    TarWriter tar(timestamp);
    std::string folders;
    std::string files;
    for(const auto& [name, path] : named) {
        if(name == kResourceManifestName) return "the resources folder may not hold a file named Manifest";
        if(name.find('\n') != std::string::npos) return "resource name with a line break: " + name;
        // The symlink test comes before is_directory and is_regular_file, which follow links.
        if(fs::is_symlink(path)) return "resource " + name + " is a symbolic link";
        std::string failure;
        if(fs::is_directory(path)) {
            folders += "D:" + name + "\n";
            failure = tar.add_folder(name);
        } else if(fs::is_regular_file(path)) {
            auto data = read_file(path.string());
            if(!data) return "cannot read " + path.string();
            files += "F:" + md5_hex(data->data(), data->size()) + ":" + std::to_string(data->size()) + ":" + name + "\n";
            failure = tar.add_file(name, *data);
        } else {
            return "resource " + name + " is neither a file nor a folder";
        }
        if(!failure.empty()) return failure;
    }
    std::string manifest = "V:1\nT:" + std::to_string(timestamp) + "\n" + folders + files;
    std::string failure = tar.add_file(kResourceManifestName, std::vector<uint8_t>(manifest.begin(), manifest.end()));
    if(!failure.empty()) return failure;
    *archive = tar.finish();
    return {};
}

} // namespace update_package
