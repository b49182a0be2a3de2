#pragma once
// Building an update package folder from release files, and placing one on
// a card folder so that the device runs it at its next start.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace update_package {

inline constexpr uint32_t kFlashBase = 0x08000000;
inline constexpr uint32_t kFlashSize = 4u << 20;
inline constexpr uint32_t kFlashPageSize = 8192;
// The firmware stage hands page numbers 0..255 to the flash driver.
inline constexpr uint32_t kFlashWritableEnd = kFlashBase + 256 * kFlashPageSize;

// File names inside a package folder.
inline constexpr const char* kManifestName = "manifest.json";
inline constexpr const char* kStageName = "updater_stage.bin";
inline constexpr const char* kDfuName = "firmware.dfu";
inline constexpr const char* k917Name = "917_fw.rps";
inline constexpr const char* k917RadioName = "917_nwp.rps";
inline constexpr const char* kResourcesName = "resources.tar";
// The resource manifest's name inside the resources archive (and on /ext).
inline constexpr const char* kResourceManifestName = "Manifest";

struct FirmwareInput {
    std::string path;
    uint32_t address = kFlashBase;
};

struct PackageOptions {
    std::string out_dir;
    std::string stage; // the updater stage image (required)
    std::vector<FirmwareInput> firmware; // 0 to 2 DfuSe elements
    std::string sil_fw;
    std::string sil_radio_fw;
    std::string resources_dir;
    std::string name = "update";
    uint8_t target = 21;
    uint32_t timestamp = 0; // of the resource manifest and the archive entries
};

struct SessionFlags {
    bool u5_firmware = true;
    bool firmware_917 = true;
    bool radio_stack_917 = true;
    bool resources = true;
};

// Both return an error text, empty on success.
std::string package_build(const PackageOptions& options);
// Copies the package folder to <ext_root>/update/<folder name>, writes the
// pointer file and, when given, the session file.
std::string package_install(
    const std::string& ext_root,
    const std::string& package_dir,
    const std::optional<SessionFlags>& session);

// Helpers shared with the tests and the run command.
std::optional<std::vector<uint8_t>> read_file(const std::string& path);
bool write_file(const std::string& path, const std::vector<uint8_t>& data);
// The resources archive with its resource manifest, from a folder.
std::string resources_archive(const std::string& folder, uint32_t timestamp, std::vector<uint8_t>* archive);

} // namespace update_package
