// The package builder against independent tools: md5sum for the hashes,
// dfuse-pack and dfu-suffix for the DfuSe image, GNU tar for the archive.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cjson/cJSON.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "card_image.h"
#include "dfuse_writer.h"
#include "md5.h"
#include "package.h"

namespace fs = std::filesystem;
using namespace update_package;

namespace {

// The exit status of a shell command and its standard output and error together.
struct Command {
    int status;
    std::string output;
};

// Runs through the shell with stderr merged into the captured output; status is -1 when the pipe
// cannot open or the command did not exit normally.
Command run(const std::string& command) {
    Command result{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if(!pipe) return result;
    char buffer[4096];
    size_t n;
    while((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Deterministic bytes for a given seed, the low byte of each mt19937 output; distinct seeds keep
// the test files distinct.
std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data(size);
    for(auto& byte : data) byte = (uint8_t)random();
    return data;
}

std::string text_of(const std::vector<uint8_t>& data) {
    return std::string(data.begin(), data.end());
}

class PackageTest : public ::testing::Test {
protected:
    // The folder name carries the process id and test name so concurrent runs and different tests
    // do not collide; it is cleared first in case an earlier run left it behind.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("update_package_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Creates parent folders as needed and returns the full path for use in options and commands.
    std::string put(const std::string& name, const std::vector<uint8_t>& data) {
        fs::create_directories((dir / name).parent_path());
        EXPECT_TRUE(write_file(dir / name, data));
        return (dir / name).string();
    }
    fs::path dir;
};

TEST(Md5Test, MatchesMd5sum) {
    // The sizes straddle MD5 block boundaries: 55 bytes leave room for the padding and length in
    // one 64-byte block, while 56 and 64 need another.
    for(size_t size : {0, 1, 55, 56, 63, 64, 65, 1000, 100000}) {
        auto data = random_bytes(size, (uint32_t)size);
        fs::path file = fs::temp_directory_path() / ("md5_test_" + std::to_string(::getpid()));
        ASSERT_TRUE(write_file(file, data));
        Command sum = run("md5sum " + file.string());
        fs::remove(file);
        ASSERT_EQ(sum.status, 0);
        EXPECT_EQ(sum.output.substr(0, 32), md5_hex(data.data(), data.size())) << size;
    }
}

// The reference comes from other tools: dfuse-pack, then dfu-suffix removes its suffix and adds
// one with device 0xffff and DFU version 0x011a, matching the default identity, so byte equality
// checks layout, sizes and CRC.
TEST_F(PackageTest, DfuseImageEqualsDfusePackWithTheDeviceSuffix) {
    std::string a = put("a.bin", random_bytes(20000, 1));
    std::string b = put("b.bin", random_bytes(100, 2));
    std::string reference = (dir / "reference.dfu").string();
    // dfuse-pack writes device 0x0000; dfu-suffix rewrites the suffix.
    ASSERT_EQ(run("dfuse-pack -b 0x08000000:" + a + " -b 0x08010000:" + b + " -D 0x0483:0xdf11 " + reference).status, 0);
    ASSERT_EQ(run("dfu-suffix -D " + reference).status, 0);
    ASSERT_EQ(run("dfu-suffix -v 0x0483 -p 0xdf11 -d 0xffff -S 0x011a -a " + reference).status, 0);

    auto ours = dfuse_image({{0x08000000, *read_file(a)}, {0x08010000, *read_file(b)}});
    EXPECT_EQ(ours, *read_file(reference));
}

TEST_F(PackageTest, BuildWritesAPackageTheToolsAccept) {
    auto firmware = random_bytes(20000, 3);
    auto second = random_bytes(3000, 4);
    auto stage = random_bytes(777, 5);
    PackageOptions options;
    options.out_dir = (dir / "pkg").string();
    options.stage = put("stage.bin", stage);
    // The second element sits 1 MiB above the base, page aligned and below the writable end of
    // 0x08200000.
    options.firmware = {{put("fw.bin", firmware), 0x08000000}, {put("fw2.bin", second), 0x08100000}};
    options.sil_fw = put("a.rps", random_bytes(500, 6));
    options.sil_radio_fw = put("b.rps", random_bytes(600, 7));
    options.resources_dir = (dir / "res").string();
    auto font = random_bytes(1234, 8);
    put("res/apps_assets/shared/big.font", font);
    put("res/apps_assets/readme.txt", {'h', 'i', '\n'});
    fs::create_directories(dir / "res/empty");
    options.timestamp = 1700000000;
    ASSERT_EQ(package_build(options), "");

    fs::path pkg = dir / "pkg";
    // The DfuSe image: read back by dfuse-pack, suffix checked by dfu-suffix.
    Command dump = run("cd " + pkg.string() + " && dfuse-pack -d " + kDfuName);
    ASSERT_EQ(dump.status, 0) << dump.output;
    EXPECT_NE(dump.output.find("address: 0x08000000, size: 20000"), std::string::npos) << dump.output;
    EXPECT_NE(dump.output.find("address: 0x08100000, size: 3000"), std::string::npos) << dump.output;
    EXPECT_NE(dump.output.find("usb: 0483:df11, device: 0xffff, dfu: 0x011a"), std::string::npos) << dump.output;
    EXPECT_EQ(*read_file(pkg / "firmware.dfu.target0.image0.bin"), firmware);
    EXPECT_EQ(*read_file(pkg / "firmware.dfu.target0.image1.bin"), second);
    Command check = run("dfu-suffix -c " + (pkg / kDfuName).string());
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("Vendor ID:\t0x0483"), std::string::npos) << check.output;

    // The manifest names the files and carries the stage CRC as a number.
    cJSON* root = cJSON_Parse(text_of(*read_file(pkg / kManifestName)).c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(cJSON_GetObjectItem(root, "version")->valuedouble, 1);
    EXPECT_EQ(cJSON_GetObjectItem(root, "target")->valuedouble, 21);
    EXPECT_EQ(
        (uint32_t)cJSON_GetObjectItem(root, "updater_stage_crc32")->valuedouble,
        (uint32_t)crc32(0, stage.data(), (uInt)stage.size()));
    // Every optional key names its file here because every input was given.
    for(auto [key, name] : {std::pair{"updater_stage", kStageName}, {"updater_dfu", kDfuName},
                            {"updater_sil_fw", k917Name}, {"updater_sil_radio_fw", k917RadioName},
                            {"updater_resources", kResourcesName}}) {
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(root, key)), name);
        EXPECT_TRUE(fs::is_regular_file(pkg / name)) << name;
    }
    cJSON_Delete(root);
    EXPECT_EQ(*read_file(pkg / kStageName), stage);

    // GNU tar unpacks the resources and the resource manifest.
    fs::create_directories(dir / "unpacked");
    Command untar = run("tar -xf " + (pkg / kResourcesName).string() + " -C " + (dir / "unpacked").string());
    ASSERT_EQ(untar.status, 0) << untar.output;
    EXPECT_EQ(*read_file(dir / "unpacked/apps_assets/shared/big.font"), font);
    EXPECT_TRUE(fs::is_directory(dir / "unpacked/empty"));
    std::string md5 = run("md5sum " + (dir / "res/apps_assets/shared/big.font").string()).output.substr(0, 32);
    // Folder lines come first in sorted order, then file lines; readme.txt is the 3 bytes "hi\n".
    EXPECT_EQ(
        text_of(*read_file(dir / "unpacked/Manifest")),
        "V:1\nT:1700000000\nD:apps_assets\nD:apps_assets/shared\nD:empty\n"
        "F:" + run("md5sum " + (dir / "res/apps_assets/readme.txt").string()).output.substr(0, 32) +
            ":3:apps_assets/readme.txt\n"
            "F:" + md5 + ":1234:apps_assets/shared/big.font\n");
}

TEST_F(PackageTest, LongResourceNamesUseTheUstarPrefix) {
    // The path is 90 + 1 + 60 + 9 = 160 bytes, beyond the 100-byte name field, so the writer must
    // use the prefix field.
    std::string deep = std::string(90, 'd') + "/" + std::string(60, 'e');
    put("res/" + deep + "/file.bin", {1, 2, 3});
    std::vector<uint8_t> archive;
    ASSERT_EQ(resources_archive((dir / "res").string(), 0, &archive), "");
    std::string tar_path = put("res.tar", archive);
    Command list = run("tar -tf " + tar_path);
    ASSERT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find(deep + "/file.bin\n"), std::string::npos) << list.output;
}

// One failing build: the firmware address, whether to leave out the stage, whether to point at an
// absent firmware file, and a part of the expected error.
struct BuildErrorCase {
    const char* what;
    uint32_t address;
    bool drop_stage;
    bool missing_firmware;
    const char* expected;
};

// 0x07FFE000 is below the base, 0x08400000 is the flash end, 0x081FE000 plus 16 KiB crosses
// 0x08200000, and 0x08000100 is off a page start; the last checks cover an absent .rps file and an
// absent resources folder.
TEST_F(PackageTest, BuildErrorsNameTheProblem) {
    const BuildErrorCase cases[] = {
        {"below flash", 0x07FFE000, false, false, "does not fit in flash"},
        {"beyond flash", 0x08400000, false, false, "does not fit in flash"},
        {"past the writable pages", 0x081FE000, false, false, "beyond the pages the updater writes"},
        {"misaligned", 0x08000100, false, false, "not at the start of an 8 KiB page"},
        {"no stage", 0x08000000, true, false, "no updater stage image given"},
        {"missing firmware", 0x08000000, false, true, "cannot read firmware file"},
    };
    // 16384 bytes are two pages, so the case at 0x081FE000 ends past the writable end.
    std::string firmware = put("fw.bin", random_bytes(16384, 9));
    std::string stage = put("stage.bin", random_bytes(10, 10));
    for(const auto& c : cases) {
        PackageOptions options;
        options.out_dir = (dir / "pkg").string();
        options.stage = c.drop_stage ? "" : stage;
        options.firmware = {{c.missing_firmware ? (dir / "nothing.bin").string() : firmware, c.address}};
        std::string error = package_build(options);
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
    PackageOptions options;
    options.out_dir = (dir / "pkg").string();
    options.stage = stage;
    options.sil_fw = (dir / "absent.rps").string();
    EXPECT_EQ(package_build(options), "missing input file " + options.sil_fw);
    options.sil_fw.clear();
    options.resources_dir = (dir / "absent").string();
    EXPECT_NE(package_build(options).find("does not exist"), std::string::npos);
}

TEST_F(PackageTest, CommandBuildsAndInstalls) {
    std::string stage = put("stage.bin", random_bytes(100, 11));
    std::string firmware = put("fw.bin", random_bytes(9000, 12));
    std::string pkg = (dir / "pkg").string();
    const std::string image = (dir / "card.img").string();
    std::string made;
    ASSERT_TRUE(card_image::make(image, card_image::min_card_bytes(), &made)) << made;

    // 0x10000000 lies above flash, so the command exits with 1 and prints the error.
    Command bad = run(std::string(UPDATE_PACKAGE_BIN) + " build --out " + pkg + " --stage " + stage +
                      " --firmware " + firmware + "@0x10000000");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.output.find("does not fit in flash"), std::string::npos) << bad.output;

    // 0x08004000 is 16 KiB above the base, two whole pages, so it passes the alignment check.
    Command built = run(std::string(UPDATE_PACKAGE_BIN) + " build --out " + pkg + " --stage " + stage +
                        " --firmware " + firmware + "@0x08004000 --name test");
    ASSERT_EQ(built.status, 0) << built.output;
    Command installed = run(std::string(UPDATE_PACKAGE_BIN) + " install --card " + image +
                            " --package " + pkg + " --session u5,res");
    ASSERT_EQ(installed.status, 0) << installed.output;

    // Read back through the card image.
    std::string pointer, installed_firmware, session_text;
    {
        card_image::Card card;
        ASSERT_TRUE(card.open(image)) << card.error();
        ASSERT_TRUE(card.read("/ext/.sys_update.txt", &pointer)) << card.error();
        ASSERT_TRUE(card.read("/ext/update/pkg/firmware.dfu", &installed_firmware)) << card.error();
        ASSERT_TRUE(card.read("/ext/.update_session.json", &session_text)) << card.error();
    }
    // The folder name "pkg" comes from the last part of the --package path.
    EXPECT_EQ(pointer, "/ext/update/pkg/manifest.json");
    EXPECT_EQ(std::vector<uint8_t>(installed_firmware.begin(), installed_firmware.end()), *read_file(dir / "pkg/firmware.dfu"));
    cJSON* session = cJSON_Parse(session_text.c_str());
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(session, "do_update_u5_firmware")));
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(session, "do_update_917_firmware")));
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(session, "do_update_917_radio_stack")));
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(session, "do_update_resources")));
    cJSON_Delete(session);

    // A card image that does not exist makes install exit with 1 and report it.
    Command missing = run(std::string(UPDATE_PACKAGE_BIN) + " install --card " + (dir / "nocard.img").string() +
                          " --package " + pkg);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("does not exist"), std::string::npos) << missing.output;
}

} // namespace
