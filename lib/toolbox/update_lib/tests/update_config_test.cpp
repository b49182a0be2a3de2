// The package reader against a card: the pointer file, the manifest file's
// size limits, and the order and results of the checks.
#include "toolbox/update_lib/update_config.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "models/card/card.h"
#include "services/storage/storage.h"
#include "testing/board_fixture.h"
#include "update_runner.h"
#include "vora/core/log.h"
#include "vora/core/record.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own root, named by process id and test name, and the card is configured
// before any board runs.
class UpdateConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("update_config_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(ext());
        fs::create_directories(root / "card/bkp");
        host::card_configure({(root / "card").string()});
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path ext() const { return root / "card/ext"; }
    // Writes bytes under the card's ext folder exactly as given, creating parent folders first.
    void put(const fs::path& relative, const std::string& text) {
        fs::create_directories((ext() / relative).parent_path());
        std::ofstream(ext() / relative, std::ios::binary) << text;
    }
    // Runs body on a board with the storage service up; returns the log.
    std::string on_card(const std::function<void(Storage*)>& body) {
        host::testing::RunOptions options;
        options.board.state_dir = root.string();
        options.board.debug_flag = true;
        auto result = host::testing::run_on_board(
            [&] {
                update_runner::start_services();
                Storage* storage = (Storage*)vora_record_open(RECORD_STORAGE);
                body(storage);
                vora_record_close(RECORD_STORAGE);
            },
            options);
        // The captured console text, searched below for the log lines each case expects.
        return result.console;
    }
    // Builds a manifest that passes every check when it lies in /ext/pkg. It writes pkg/stage.bin
    // with the content "stage" and puts that file's zlib CRC-32 into updater_stage_crc32. version
    // and target go in raw, so "\"1\"" makes a JSON string. extra is placed inside the object and
    // must start with a comma.
    std::string manifest(const std::string& extra, const char* version = "1", const char* target = "21") {
        std::string stage = "stage";
        put("pkg/stage.bin", stage);
        uint32_t crc = (uint32_t)crc32(0, (const Bytef*)stage.data(), (uInt)stage.size());
        return std::string("{\"version\": ") + version + ", \"target\": " + target +
               ", \"updater_stage\": \"stage.bin\", \"updater_stage_crc32\": " +
               std::to_string(crc) + extra + "}";
    }
    fs::path root;
};

// Cases: the path is taken as written, so a trailing newline and blanks stay. 255 bytes followed
// by "tail" gives the first 255 only, and an empty file fails with an empty output.
TEST_F(UpdateConfigTest, PointerFileIsTakenAsWritten) {
    struct Case {
        std::string content;
        bool ok;
        std::string path;
    };
    const Case cases[] = {
        {"/ext/pkg/manifest.json", true, "/ext/pkg/manifest.json"},
        {"/ext/pkg/manifest.json\n", true, "/ext/pkg/manifest.json\n"},
        {" /ext/a ", true, " /ext/a "},
        {std::string(255, 'a'), true, std::string(255, 'a')},
        {std::string(255, 'b') + "tail", true, std::string(255, 'b')},
        {"", false, ""},
    };
    std::string log = on_card([&](Storage* storage) {
        VoraString* out = vora_string_alloc();
        for(const auto& c : cases) {
            put(".sys_update.txt", c.content);
            // Setting "previous" first shows that the output is reset even when the read fails.
            vora_string_set_str(out, "previous");
            EXPECT_EQ(update_config_read_pointer_file(storage, out), c.ok) << c.content;
            EXPECT_EQ(std::string(vora_string_get_cstr(out)), c.path);
        }
        fs::remove(ext() / ".sys_update.txt");
        EXPECT_FALSE(update_config_read_pointer_file(storage, out));
        vora_string_free(out);
    });
    // The empty case reads 0 bytes without a storage error. The deleted file fails at open.
    EXPECT_NE(log.find("Ptr read failed: OK, Bytes: 0"), std::string::npos) << log;
    EXPECT_NE(log.find("Ptr open failed: /ext/.sys_update.txt, Err: file/dir not exist"), std::string::npos) << log;
}

TEST_F(UpdateConfigTest, ValidPackageResolvesPaths) {
    put("update/pkg/manifest.json", manifest(", \"updater_dfu\": \"fw.dfu\""));
    // The stage path resolves against the manifest's own folder, /ext/update/pkg, so the stage
    // file written into pkg by manifest() has to move there.
    fs::rename(ext() / "pkg/stage.bin", ext() / "update/pkg/stage.bin");
    std::string dfu;
    on_card([&](Storage*) {
        UpdateConfig* config = update_config_alloc();
        EXPECT_EQ(update_config_load(config, "/ext/update/pkg/manifest.json"), UpdateConfigValidationOK);
        // A second load starts afresh: the paths are not prefixed twice.
        EXPECT_EQ(update_config_load(config, "/ext/update/pkg/manifest.json"), UpdateConfigValidationOK);
        const UpdateManifest* m = update_config_get_manifest(config);
        // Copied into a std::string before update_config_free releases the manifest.
        dfu = vora_string_get_cstr(updater_manifest_get_path(m, UpdateManifestPathDfu));
        update_config_free(config);
    });
    EXPECT_EQ(dfu, "/ext/update/pkg/fw.dfu");
}

TEST_F(UpdateConfigTest, ValidationResults) {
    struct Case {
        const char* name;
        std::string text;
        UpdateConfigValidation result;
        const char* log;
    };
    // A valid manifest padded with blanks to 10240 bytes in total. The first case loads it and the
    // second adds one byte and is refused, which places the size limit at exactly 10240 bytes.
    std::string padded = manifest("");
    padded += std::string(10240 - padded.size(), ' ');
    // Worked results: a version given as text reads as 0, so the log says "got 0". Version 1.7
    // loses its fraction and passes as 1. Target 277 keeps its low 8 bits, 21, and matches. A
    // missing CRC reads as 00000000 and differs from the stage file's CRC.
    const Case cases[] = {
        {"exactly the size limit", padded, UpdateConfigValidationOK, "Updater stage from manifest: /ext/pkg/stage.bin"},
        {"above the size limit", padded + " ", UpdateConfigValidationManifestInvalid,
            "Failed to read manifest '/ext/pkg/manifest.json'"},
        {"empty", "", UpdateConfigValidationManifestInvalid, "Failed to read manifest"},
        {"not JSON", "{version", UpdateConfigValidationManifestInvalid, "Failed to read manifest"},
        {"version as text", manifest("", "\"1\""),
            UpdateConfigValidationOutdatedManifestVersion, "Manifest version mismatch: expected 1, got 0"},
        {"version 1.7", manifest("", "1.7"), UpdateConfigValidationOK, ""},
        {"target 277", manifest("", "1", "277"), UpdateConfigValidationOK, ""},
        {"other target", manifest("", "1", "22"), UpdateConfigValidationTargetMismatch,
            "Target mismatch: manifest for '22', device is '21'"},
        {"no CRC", "{\"version\": 1, \"target\": 21, \"updater_stage\": \"stage.bin\"}",
            UpdateConfigValidationStageIntegrityError, "Stage /ext/pkg/stage.bin CRC mismatch: expected 00000000, got"},
        {"no stage", "{\"version\": 1, \"target\": 21}", UpdateConfigValidationStageMissing,
            "Stage path is empty in manifest"},
        {"stage file absent", "{\"version\": 1, \"target\": 21, \"updater_stage\": \"none.bin\"}",
            UpdateConfigValidationStageMissing, "Failed to open stage file /ext/pkg/none.bin"},
        // Version and target come first: the stage file is never opened.
        {"wrong version, no stage file", "{\"version\": 2, \"target\": 21, \"updater_stage\": \"none.bin\"}",
            UpdateConfigValidationOutdatedManifestVersion, "got 2"},
    };
    // One board for all cases: each case's log is the part after its mark.
    std::vector<UpdateConfigValidation> results;
    // One config serves every case, so each load also checks that an earlier load leaves nothing
    // behind.
    std::string log = on_card([&](Storage*) {
        UpdateConfig* config = update_config_alloc();
        for(const auto& c : cases) {
            put("pkg/manifest.json", c.text);
            // Marks the log. A case's part runs from "case name\r\n" to the next "[Test]" tag, so
            // the test relies on log lines ending in "\r\n".
            VORA_LOG_I("Test", "case %s", c.name);
            results.push_back(update_config_load(config, "/ext/pkg/manifest.json"));
        }
        VORA_LOG_I("Test", "case absent");
        results.push_back(update_config_load(config, "/ext/pkg/absent.json"));
        update_config_free(config);
    });
    ASSERT_EQ(results.size(), std::size(cases) + 1);
    for(size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        EXPECT_EQ(results[i], c.result) << c.name;
        size_t from = log.find(std::string("case ") + c.name + "\r\n");
        size_t to = log.find("[Test]", from + 1);
        std::string part = log.substr(from, to - from);
        // An empty expected log is found in any part, so those cases check only the result.
        EXPECT_NE(part.find(c.log), std::string::npos) << c.name << "\n" << part;
    }
    // A missing file fails at open and gives ManifestPathInvalid, not ManifestInvalid.
    EXPECT_EQ(results.back(), UpdateConfigValidationManifestPathInvalid);
    EXPECT_NE(log.find("Failed to open manifest '/ext/pkg/absent.json'"), std::string::npos) << log;
}

} // namespace
