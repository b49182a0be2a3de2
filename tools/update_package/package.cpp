/*
 * Builds an update package folder from release files and copies a built one onto a card folder.
 * package_build checks every input first (the stage image, the firmware elements that
 * firmware_image packs into a DfuSe image, the resources archive, and the existence of the two
 * .rps files), so a failed check returns before the output folder is created. It then copies and
 * writes the files and writes the manifest last; the manifest names each optional file only when
 * its input was given and carries the stage's CRC-32. package_install requires a manifest, copies
 * the folder under update/ on the card root, and writes the pointer file and, when given, the
 * session file.
 */
#include "package.h"

#include <cjson/cJSON.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "dfuse_writer.h"

namespace fs = std::filesystem;

namespace update_package {

// Returns nullopt only when the file cannot be opened; an empty file gives an empty vector, which
// callers check separately where it matters.
std::optional<std::vector<uint8_t>> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if(!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// trunc replaces any earlier content; the result is the stream state after the write, so a failed
// open also yields false.
bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char*)data.data(), (std::streamsize)data.size());
    return (bool)out;
}

namespace {

// Formats the value as "0x" and eight uppercase hex digits, e.g. 0x08400000, for the error texts.
std::string hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

// Checks the inputs in order and returns at the first problem, leaving *image untouched; the image
// is built only when every element passed.
std::string firmware_image(const PackageOptions& options, std::vector<uint8_t>* image) {
    if(options.firmware.size() > 2) return "at most two firmware elements";
    std::vector<DfuseElement> elements;
    for(const auto& input : options.firmware) {
        auto data = read_file(input.path);
        if(!data) return "cannot read firmware file " + input.path;
        if(data->empty()) return "firmware file " + input.path + " is empty";
        // The end is computed in 64 bits so that an address near 0xFFFFFFFF plus the size cannot
        // wrap below the checks; e.g. 16 KiB at 0x08400000 ends at 0x08404000, past the flash end
        // of 0x08400000.
        uint64_t end = (uint64_t)input.address + data->size();
        if(input.address < kFlashBase || end > (uint64_t)kFlashBase + kFlashSize) {
            return "firmware " + input.path + " at " + hex32(input.address) + " does not fit in flash (" +
                   hex32(kFlashBase) + " - " + hex32(kFlashBase + kFlashSize) + ")";
        }
        // The writable end is 0x08000000 + 256 * 8192 = 0x08200000, so 16384 bytes at 0x081FE000
        // end at 0x08202000 and are refused although they lie inside flash.
        if(end > kFlashWritableEnd) {
            return "firmware " + input.path + " at " + hex32(input.address) +
                   " reaches beyond the pages the updater writes (up to " + hex32(kFlashWritableEnd) + ")";
        }
        // The alignment is measured from the flash base; 0x08000100 leaves a remainder of 256 and
        // is refused.
        if((input.address - kFlashBase) % kFlashPageSize != 0) {
            return "firmware address " + hex32(input.address) + " is not at the start of an 8 KiB page";
        }
        // Half-open ranges [address, end) are compared with each earlier element, so an element
        // that starts exactly where another ends is accepted.
        for(const auto& other : elements) {
            uint64_t other_end = (uint64_t)other.address + other.data.size();
            if(input.address < other_end && other.address < end) return "firmware elements overlap";
        }
        elements.push_back({input.address, std::move(*data)});
    }
    *image = dfuse_image(elements);
    return {};
}

// The regular-file test comes first so that a missing input or a folder gets the same "missing
// input file" text as the other checks; overwrite_existing lets a rebuild into the same folder
// replace earlier copies.
std::string copy_input(const std::string& from, const fs::path& to) {
    if(!fs::is_regular_file(from)) return "missing input file " + from;
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    return error ? "cannot copy " + from + ": " + error.message() : std::string();
}

// Every optional key is always written, as "" when its input was not given. cJSON stores numbers
// as doubles, which hold any 32-bit CRC exactly; the test reads it back through valuedouble.
std::string manifest_text(const PackageOptions& options, uint32_t stage_crc) {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddNumberToObject(root, "version", 1);
    cJSON_AddNumberToObject(root, "target", options.target);
    cJSON_AddStringToObject(root, "update_name", options.name.c_str());
    cJSON_AddStringToObject(root, "updater_stage", kStageName);
    cJSON_AddNumberToObject(root, "updater_stage_crc32", stage_crc);
    cJSON_AddStringToObject(root, "updater_dfu", options.firmware.empty() ? "" : kDfuName);
    cJSON_AddStringToObject(root, "updater_sil_fw", options.sil_fw.empty() ? "" : k917Name);
    cJSON_AddStringToObject(root, "updater_sil_radio_fw", options.sil_radio_fw.empty() ? "" : k917RadioName);
    cJSON_AddStringToObject(root, "updater_resources", options.resources_dir.empty() ? "" : kResourcesName);
    cJSON_AddNumberToObject(root, "security_flags", 0);
    // cJSON_Print allocates the text, which is copied and then released with cJSON_free before the
    // tree itself is deleted.
    char* printed = cJSON_Print(root);
    std::string text = printed;
    cJSON_free(printed);
    cJSON_Delete(root);
    return text + "\n";
}

} // namespace

std::string package_build(const PackageOptions& options) {
    if(options.out_dir.empty()) return "no output folder given";
    if(options.stage.empty()) return "no updater stage image given";
    auto stage = read_file(options.stage);
    // The read and the regular-file test must both pass; the stage bytes are kept for the CRC that
    // goes into the manifest.
    if(!stage || !fs::is_regular_file(options.stage)) return "missing input file " + options.stage;

    std::vector<uint8_t> dfu;
    if(!options.firmware.empty()) {
        std::string error = firmware_image(options, &dfu);
        if(!error.empty()) return error;
    }
    std::vector<uint8_t> archive;
    if(!options.resources_dir.empty()) {
        std::string error = resources_archive(options.resources_dir, options.timestamp, &archive);
        if(!error.empty()) return error;
    }
    for(const std::string* input : {&options.sil_fw, &options.sil_radio_fw}) {
        if(!input->empty() && !fs::is_regular_file(*input)) return "missing input file " + *input;
    }

    std::error_code fs_error;
    fs::create_directories(options.out_dir, fs_error);
    if(fs_error) return "cannot create " + options.out_dir + ": " + fs_error.message();
    fs::path out(options.out_dir);
    // Each copy runs only while no error has occurred, so the first failing copy stops the rest.
    std::string error = copy_input(options.stage, out / kStageName);
    if(error.empty() && !options.sil_fw.empty()) error = copy_input(options.sil_fw, out / k917Name);
    if(error.empty() && !options.sil_radio_fw.empty()) error = copy_input(options.sil_radio_fw, out / k917RadioName);
    if(!error.empty()) return error;
    if(!dfu.empty() && !write_file(out / kDfuName, dfu)) return "cannot write " + (out / kDfuName).string();
    if(!archive.empty() && !write_file(out / kResourcesName, archive)) {
        return "cannot write " + (out / kResourcesName).string();
    }

    // crc32 with an initial value of 0 gives the standard CRC-32 of the stage image.
    uint32_t stage_crc = (uint32_t)crc32(0, stage->data(), (uInt)stage->size());
    // The manifest is written after all the files it names.
    std::string manifest = manifest_text(options, stage_crc);
    if(!write_file(out / kManifestName, std::vector<uint8_t>(manifest.begin(), manifest.end()))) {
        return "cannot write " + (out / kManifestName).string();
    }
    return {};
}

std::string package_install(
    const std::string& ext_root,
    const std::string& package_dir,
    const std::optional<SessionFlags>& session) {
    // A folder without a manifest is refused before anything on the card is touched.
    if(!fs::is_regular_file(fs::path(package_dir) / kManifestName)) {
        return "no " + std::string(kManifestName) + " in " + package_dir;
    }
    if(!fs::is_directory(ext_root)) return "card folder " + ext_root + " does not exist";
    // lexically_normal keeps a trailing separator, so "out/pkg/" has an empty filename; the
    // parent_path fallback then gives "pkg".
    std::string folder = fs::path(package_dir).lexically_normal().filename().string();
    if(folder.empty()) folder = fs::path(package_dir).lexically_normal().parent_path().filename().string();
    fs::path destination = fs::path(ext_root) / "update" / folder;

    std::error_code error;
    // The destination is cleared first so that files from an earlier install under the same folder
    // name do not mix with the new package.
    fs::remove_all(destination, error);
    fs::create_directories(destination, error);
    // The copy runs only when the folder was created, so one error check covers both steps.
    if(!error) fs::copy(package_dir, destination, fs::copy_options::recursive, error);
    if(error) return "cannot copy the package to " + destination.string() + ": " + error.message();

    // The pointer holds the path as the device sees it, e.g. "/ext/update/pkg/manifest.json",
    // without a trailing newline.
    std::string pointer = "/ext/update/" + folder + "/" + kManifestName;
    if(!write_file(fs::path(ext_root) / ".sys_update.txt", std::vector<uint8_t>(pointer.begin(), pointer.end()))) {
        return "cannot write the pointer file";
    }
    // Without session flags no session file is written, and any session file already on the card
    // is left as it is.
    if(session) {
        cJSON* root = cJSON_CreateObject();
        cJSON_AddBoolToObject(root, "do_update_u5_firmware", session->u5_firmware);
        cJSON_AddBoolToObject(root, "do_update_917_firmware", session->firmware_917);
        cJSON_AddBoolToObject(root, "do_update_917_radio_stack", session->radio_stack_917);
        cJSON_AddBoolToObject(root, "do_update_resources", session->resources);
        char* printed = cJSON_Print(root);
        std::string text = printed;
        cJSON_free(printed);
        cJSON_Delete(root);
        if(!write_file(
               fs::path(ext_root) / ".update_session.json", std::vector<uint8_t>(text.begin(), text.end()))) {
            return "cannot write the session file";
        }
    }
    return {};
}

} // namespace update_package
