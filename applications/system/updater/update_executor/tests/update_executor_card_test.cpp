// The whole device booted on a card that carries a bad file: a font, an
// animation or a picture of any size, a damaged animation frame, or a
// resources archive that names the update's own files. The device shows the
// update's scenes (a file it cannot use as the load-error image) or the
// failure scene, and never stops.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "executor_device.h"
#include "models/flash/flash_model.h"
#include "vora/core/kernel.h"

namespace {

using namespace executor_test;
using update_test::read_bytes;
using update_test::write_bytes;
namespace fs = std::filesystem;

const std::string kShared = "apps_assets/shared/";
const std::string kFont = kShared + "fonts/lumo_bold_10.font"; // loaded by the back theme
const std::string kAnim = kShared + "animations/spinner_back_16x16.anim"; // the Reboot scene
const std::string kImage = kShared + "images/checkmark_back_11x11.image"; // the Success scene

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | (uint32_t)bytes[at + 3] << 24;
}

void put_le(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int size) {
    for(int i = 0; i < size; i++) bytes[at + i] = (uint8_t)(value >> (8 * i));
}

// The device's own file of `size` bytes: cut short, or with zeros after it.
std::vector<uint8_t> resized(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

// An animation whose sections chunk grows (a valid header) until the file is
// `size` bytes long; shorter sizes cut the file.
std::vector<uint8_t> anim_of_size(const std::vector<uint8_t>& anim, size_t size) {
    const uint32_t sections = le32(anim, 16), frames = le32(anim, 20);
    if(size < 36 + sections + frames) return resized(anim, size);
    std::vector<uint8_t> grown(anim.begin(), anim.begin() + 36 + sections);
    grown.resize(size - frames, 0);
    grown.insert(grown.end(), anim.begin() + 36 + sections, anim.end());
    put_le(grown, 16, (uint32_t)(size - 36 - frames), 4);
    return grown;
}

// A picture with a valid header of colour format cf, width x height, whose
// body (palette and pixels) fills it.
std::vector<uint8_t> image(uint8_t cf, uint16_t width, uint16_t height, uint32_t bytes_per_pixel, size_t palette) {
    std::vector<uint8_t> file(12 + palette * 4 + (size_t)width * height * bytes_per_pixel, 0x80);
    file[0] = 0x19;
    file[1] = cf;
    put_le(file, 2, 0, 2);
    put_le(file, 4, width, 2);
    put_le(file, 6, height, 2);
    put_le(file, 8, width * bytes_per_pixel, 2);
    put_le(file, 10, 0, 2);
    return file;
}

// A square ARGB8888 picture about `size` bytes long; shorter sizes cut it.
std::vector<uint8_t> image_of_size(size_t size) {
    if(size < 16) return resized(image(16, 1, 1, 4, 0), size);
    const auto side = (uint16_t)std::min(65535.0, std::sqrt((double)(size - 12) / 4));
    return image(16, side, side, 4, 0);
}

// The third frame record claims more data than any frame may hold.
std::vector<uint8_t> anim_with_damaged_frame(std::vector<uint8_t> anim) {
    size_t at = 36 + le32(anim, 16);
    for(int frame = 0; frame < 2; frame++) at += 4 + (anim[at + 2] | anim[at + 3] << 8);
    put_le(anim, at + 2, 0xFFFF, 2);
    return anim;
}

// A resources-only update of the card, with the device's assets on it.
void resources_package(DeviceCard& card, const std::vector<std::string>& extra_entries = {}) {
    card.write_package({{"updater_resources", update_test::quoted("res.tar")}});
    update_test::write_text(card.root / "res/readme.txt", "new resources\n");
    std::string command = "cd '" + (card.root / "res").string() + "' && tar --format=ustar -cf '" +
                          (card.package() / "res.tar").string() + "' readme.txt";
    for(const auto& entry : extra_entries) {
        update_test::write_text(card.root / "res" / entry, "/ext/elsewhere/manifest.json");
        command += " '" + entry + "'";
    }
    ASSERT_EQ(std::system(command.c_str()), 0);
    card.write_session(false, false, false, true);
}

struct Boot {
    host::testing::RunResult run;
    std::vector<std::string> scenes;
};

// Boots the device with its executor on the card; `at_start` runs on the
// board first (to inject a fault).
Boot boot(const DeviceCard& card, uint64_t ext_size = 0, const std::function<void()>& at_start = {}) {
    DeviceOptions options;
    options.executor_service = true;
    options.stop_after_ms = 20000;
    options.ext_size = ext_size;
    Boot result;
    result.run = run_device(
        card,
        [&] {
            if(at_start) at_start();
            for(;;) vora_delay_ms(1000); // the device restarts itself, or stays on its failure scene
        },
        options);
    for(const auto& shown : scenes_shown(result.run.console)) result.scenes.push_back(shown.scene);
    return result;
}

size_t count(const std::string& text, const std::string& what) {
    size_t found = 0;
    for(size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) found++;
    return found;
}

// Nothing stopped the device: no crash report, the heap never ran out.
void expect_never_stopped(const host::testing::RunResult& run) {
    EXPECT_EQ(run.console.find("[CRASH]"), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("out of memory"), std::string::npos);
}

const std::vector<std::string> kUpdated = {"Install", "Success", "Reboot"};

struct CardCase {
    const char* name;
    std::function<void(DeviceCard&)> spoil;
    std::vector<std::string> scenes;
    const char* logged; // once
};

TEST(UpdateExecutorCardTest, ABadFileOnTheCardNeverStopsTheDevice) {
    const CardCase cases[] = {
        {"font of 700 KiB",
         [](DeviceCard& c) { write_bytes(c.ext() / kFont, resized(read_bytes(c.ext() / kFont), 700 * 1024)); },
         kUpdated, "too large"},
        {"animation whose sections chunk claims 3 MiB",
         [](DeviceCard& c) { write_bytes(c.ext() / kAnim, anim_of_size(read_bytes(c.ext() / kAnim), 3u << 20)); },
         kUpdated, "Load error"},
        {"animation with a damaged frame",
         [](DeviceCard& c) { write_bytes(c.ext() / kAnim, anim_with_damaged_frame(read_bytes(c.ext() / kAnim))); },
         kUpdated, "Load error"},
        {"picture of 1024 x 1024 ARGB8888",
         [](DeviceCard& c) { write_bytes(c.ext() / kImage, image(16, 1024, 1024, 4, 0)); }, kUpdated,
         "Image too large to decode"}, // the decoder's heap check comes before the panel's
        {"picture of 1000 x 1000 I8", [](DeviceCard& c) { write_bytes(c.ext() / kImage, image(10, 1000, 1000, 1, 256)); },
         kUpdated, "Image too large to decode"},
        {"picture of 600 x 600", [](DeviceCard& c) { write_bytes(c.ext() / kImage, image(14, 600, 600, 1, 0)); },
         kUpdated, "of 600x600 is larger than its panel"},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceCard card;
        resources_package(card);
        c.spoil(card);
        const Boot result = boot(card);
        expect_never_stopped(result.run);
        EXPECT_EQ(result.scenes, c.scenes) << result.run.console;
        EXPECT_EQ(result.run.reason, host::StopReason::Reset);
        EXPECT_EQ(count(result.run.console, c.logged), 1u) << result.run.console;
        EXPECT_FALSE(fs::exists(card.ext() / ".update_session.json")); // the update completed
    }
}

TEST(UpdateExecutorCardTest, AnArchiveNamingTheUpdatesOwnFilesFailsTheUpdate) {
    for(const char* entry : {".sys_update.txt", ".Update_Session.JSON.", ".update_crashes"}) {
        SCOPED_TRACE(entry);
        DeviceCard card;
        resources_package(card, {entry});
        const auto pointer = read_bytes(card.ext() / ".sys_update.txt");
        const Boot result = boot(card);
        expect_never_stopped(result.run);
        EXPECT_EQ(result.scenes, (std::vector<std::string>{"Install", "Failure"})) << result.run.console;
        EXPECT_EQ(result.run.reason, host::StopReason::TimeLimit);
        EXPECT_NE(result.run.console.find("Update failed: SD unpack error #[11-"), std::string::npos);
        EXPECT_EQ(count(result.run.console, "Refusing"), 1u);
        EXPECT_EQ(read_bytes(card.ext() / ".sys_update.txt"), pointer);
        EXPECT_TRUE(fs::exists(card.ext() / ".update_session.json"));
        EXPECT_FALSE(fs::exists(card.ext() / ".update_crashes"));
    }
}

// Each kind of asset the scenes load, at sizes from nothing to beyond the
// heap: the device shows its scenes every time.
TEST(UpdateExecutorCardTest, AssetsOfAnySizeNeverStopTheDevice) {
    for(size_t size : {size_t{0}, size_t{20}, size_t{70000}, size_t{3} << 20}) {
        SCOPED_TRACE(size);
        DeviceCard card;
        resources_package(card);
        write_bytes(card.ext() / kFont, resized(read_bytes(card.ext() / kFont), size));
        write_bytes(card.ext() / kAnim, anim_of_size(read_bytes(card.ext() / kAnim), size));
        write_bytes(card.ext() / kImage, image_of_size(size));
        const Boot result = boot(card);
        expect_never_stopped(result.run);
        EXPECT_EQ(result.scenes, kUpdated) << result.run.console;
        EXPECT_EQ(result.run.reason, host::StopReason::Reset);
    }
}

TEST(UpdateExecutorCardTest, ACardThatFillsUpDuringTheResourcesSaysSo) {
    DeviceCard card;
    update_test::write_bytes(card.root / "res/big.bin", update_test::random_bytes(300000, 1));
    resources_package(card, {});
    ASSERT_EQ(std::system(("cd '" + (card.root / "res").string() + "' && tar --format=ustar -rf '" +
                           (card.package() / "res.tar").string() + "' big.bin")
                              .c_str()),
              0);
    // Room for what is on the card and a third of the big file.
    uint64_t used = 0;
    for(const auto& entry : fs::recursive_directory_iterator(card.ext())) {
        if(entry.is_regular_file()) used += entry.file_size();
    }
    const Boot result = boot(card, used + 100000);
    expect_never_stopped(result.run);
    EXPECT_EQ(result.scenes, (std::vector<std::string>{"Install", "Failure"})) << result.run.console;
    EXPECT_NE(result.run.console.find("Failed to write '/ext/big.bin': no space left on the card"), std::string::npos)
        << result.run.console;
    EXPECT_NE(result.run.console.find("Update failed: SD unpack error #[11-"), std::string::npos);
}

TEST(UpdateExecutorCardTest, ASessionKeyGivenTwiceTakesItsLastValue) {
    // The later "false" keeps the co-processor firmware out of the update,
    // at the first boot and after a restart alike.
    DeviceCard card;
    resources_package(card);
    card.write_package({{"updater_resources", update_test::quoted("res.tar")},
                        {"updater_sil_fw", update_test::quoted("fw.rps")}});
    update_test::write_bytes(card.package() / "fw.rps", update_test::random_bytes(4096, 2));
    update_test::write_text(card.ext() / ".update_session.json",
        "{\"do_update_u5_firmware\": false, \"do_update_917_firmware\": \"n\", "
        "\"do_update_917_radio_stack\": false, \"do_update_resources\": true, \"do_update_917_firmware\": false}");
    const Boot result = boot(card);
    expect_never_stopped(result.run);
    EXPECT_EQ(result.scenes, kUpdated) << result.run.console;
    EXPECT_EQ(result.run.console.find("Stage 7,"), std::string::npos) << result.run.console; // 917Write
    EXPECT_FALSE(fs::exists(card.ext() / ".update_session.json"));
}

TEST(UpdateExecutorCardTest, AnUpdateThatCrashesTheDeviceIsNotRetriedForEver) {
    DeviceCard card;
    card.write_package({{"updater_dfu", update_test::quoted("fw.dfu")}});
    update_test::write_bytes(card.package() / "fw.dfu",
        update_test::dfuse_pack(card.root / "dfu", {{0x08000000, update_test::random_bytes(20000, 3)}}));
    card.write_session(true, false, false, false);
    // The flash controller hangs after the first page erased: the flash
    // driver's time-out stops the system, which reboots.
    const auto hang = [] { host::flash_model_inject(host::FlashModelFault::Hang, 1); };
    for(int attempt = 1; attempt <= 2; attempt++) {
        const Boot result = boot(card, 0, hang);
        EXPECT_EQ(result.run.reason, host::StopReason::Reset) << attempt;
        EXPECT_NE(result.run.console.find("[CRASH]"), std::string::npos) << attempt;
        EXPECT_EQ(result.scenes, (std::vector<std::string>{"Install"})) << attempt;
    }
    const auto erase_file = read_bytes(card.root / "flash_erase_counts.bin");
    // Every later boot shows why and leaves flash alone, with the fault
    // still there.
    for(int refused = 1; refused <= 2; refused++) {
        const Boot result = boot(card, 0, hang);
        expect_never_stopped(result.run);
        EXPECT_EQ(result.scenes, (std::vector<std::string>{"Install", "Failure"})) << result.run.console;
        EXPECT_NE(result.run.console.find("Update failed: Update crashed Check serial logs #[1-45]"),
            std::string::npos)
            << result.run.console;
        EXPECT_EQ(result.run.reason, host::StopReason::TimeLimit);
        EXPECT_EQ(read_bytes(card.root / "flash_erase_counts.bin"), erase_file) << refused;
        // The back panel names the crash's reason above the code.
        expect_golden(back_picture(), "failure_crashed_back");
    }
}

} // namespace
