// The session configuration: what each file on the card asks for, and the
// file the load leaves behind; the crash record.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <string>

#include "system/updater/session/updater_crash_record.h"
#include "system/updater/session/updater_session_config.h"
#include "storage_fixture.h"

using namespace storage_test;
namespace fs = std::filesystem;

namespace {

// Same order as config_flags lists the struct's fields, so the two four-character strings compare
// position by position.
const char* const kKeys[] = {
    "do_update_u5_firmware", "do_update_917_firmware", "do_update_917_radio_stack", "do_update_resources"};

// The four keys as a JSON reader sees them: "1" true, "0" false, "-" missing
// or not a boolean; "invalid" when the file is not a JSON object.
std::string file_flags(const fs::path& path) {
    // An empty or unparsable file gives no object, and that case reports "invalid" instead of
    // flags.
    cJSON* root = cJSON_Parse(read_host_file(path).c_str());
    if(!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        return "invalid";
    }
    std::string flags;
    for(const char* key : kKeys) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
        // cJSON treats a string such as "false" as neither true nor false, so it shows as "-".
        flags += cJSON_IsTrue(item) ? "1" : cJSON_IsFalse(item) ? "0" : "-";
    }
    cJSON_Delete(root);
    return flags;
}

std::string config_flags(const UpdaterSessionConfig& config) {
    std::string flags;
    for(bool flag : {config.do_update_u5_firmware, config.do_update_917_firmware, config.do_update_917_radio_stack,
                     config.do_update_resources}) {
        flags += flag ? "1" : "0";
    }
    return flags;
}

} // namespace

// Each case gets a fresh card folder; after the load, the host file itself must hold all four keys
// as booleans equal to the struct, so no file, an empty file and text that is not JSON all end as
// "1111", and a string for do_update_u5_firmware reads as the default true, giving "1011".
TEST(UpdaterSessionConfig, EveryFileBecomesOneWithAllFourKeys) {
    const struct {
        const char* name;
        const char* content; // null: no file
        const char* flags;
    } cases[] = {
        {"no file", nullptr, "1111"},
        {"empty", "", "1111"},
        {"not JSON", "{do_update_resources: false", "1111"},
        {"resources off", "{\"do_update_resources\": false}", "1110"},
        {"string is not a boolean", "{\"do_update_u5_firmware\": \"false\", \"do_update_917_firmware\": false}", "1011"},
        {"all off", "{\"do_update_u5_firmware\": false, \"do_update_917_firmware\": false, "
                    "\"do_update_917_radio_stack\": false, \"do_update_resources\": false}",
         "0000"},
    };
    for(const auto& c : cases) {
        CardFolder card;
        // Null content leaves the file absent, so the load has to create it.
        if(c.content) write_host_file(card.ext() / ".update_session.json", c.content);
        run_with_storage([&](Storage*) {
            UpdaterSessionConfig config = {};
            EXPECT_TRUE(updater_session_config_load(&config)) << c.name;
            EXPECT_EQ(config_flags(config), c.flags) << c.name;
        });
        // Checked on the host after the storage run ends, so this is the file the load left
        // behind.
        EXPECT_EQ(file_flags(card.ext() / ".update_session.json"), c.flags) << c.name;
    }
}

TEST(UpdaterSessionConfig, AKeyGivenTwiceReadsTheSameAtEveryLoad) {
    // A string, then false: the later item wins, and the file written back
    // holds only it, so the load after a restart reads the same.
    CardFolder card;
    write_host_file(card.ext() / ".update_session.json",
                    "{\"do_update_917_firmware\": \"n\", \"do_update_917_firmware\": false}");
    // Two loads in separate storage runs; the second reads the file the first one rewrote.
    for(int load = 0; load < 2; ++load) {
        run_with_storage([&](Storage*) {
            UpdaterSessionConfig config = {};
            EXPECT_TRUE(updater_session_config_load(&config));
            EXPECT_EQ(config_flags(config), "1011") << "load " << load;
        });
        const std::string text = read_host_file(card.ext() / ".update_session.json");
        // Equal first and last positions mean the key occurs at most once; file_flags then
        // confirms it is present as false.
        EXPECT_EQ(text.find("do_update_917_firmware"), text.rfind("do_update_917_firmware")) << text;
        EXPECT_EQ(file_flags(card.ext() / ".update_session.json"), "1011");
    }
}

// The load reports failure, yet config still holds all-true values and the folder is left as it
// was.
TEST(UpdaterSessionConfig, AFileThatCannotBeReadAsksForEveryStage) {
    CardFolder card;
    // A folder where the file should be: it can be neither opened nor replaced.
    fs::create_directory(card.ext() / ".update_session.json");
    run_with_storage([&](Storage*) {
        UpdaterSessionConfig config = {};
        EXPECT_FALSE(updater_session_config_load(&config));
        EXPECT_EQ(config_flags(config), "1111");
    });
    EXPECT_TRUE(fs::is_directory(card.ext() / ".update_session.json"));
}

TEST(UpdaterSessionConfig, DeleteRemovesTheFileAndAcceptsItsAbsence) {
    CardFolder card;
    write_host_file(card.ext() / ".update_session.json", "{}");
    run_with_storage([&](Storage*) {
        EXPECT_TRUE(updater_session_config_delete());
        // Nothing is left to remove, and the call must still succeed.
        EXPECT_TRUE(updater_session_config_delete());
    });
    EXPECT_FALSE(fs::exists(card.ext() / ".update_session.json"));
}

// Each load starts from {1, 1, 1}, so a case expecting zeros proves the load cleared the record
// rather than leaving it untouched.
TEST(UpdaterCrashRecord, ReadsWhatItWroteAndAnythingElseAsNoCrash) {
    const struct {
        const char* name;
        const char* content; // null: no file
        UpdaterCrashRecord record;
    } cases[] = {
        {"no file", nullptr, {0, 0, 0}},
        {"as written", "0000abcd 2 deadbeef\n", {0xABCD, 2, 0xDEADBEEF}},
        {"without a line end", "0000abcd 1 00000001", {0xABCD, 1, 1}},
        {"not a record", "crashed twice\n", {0, 0, 0}},
        {"a count beyond 32 bits", "0000abcd 4294967296 00000001\n", {0, 0, 0}},
        {"a field missing", "0000abcd 2\n", {0, 0, 0}},
        {"more after it", "0000abcd 2 deadbeef x\n", {0, 0, 0}},
    };
    for(const auto& c : cases) {
        CardFolder card;
        if(c.content) write_host_file(card.ext() / ".update_crashes", c.content);
        run_with_storage([&](Storage*) {
            UpdaterCrashRecord record = {1, 1, 1};
            updater_crash_record_load(&record);
            EXPECT_EQ(record.package, c.record.package) << c.name;
            EXPECT_EQ(record.crashes, c.record.crashes) << c.name;
            EXPECT_EQ(record.fault_data, c.record.fault_data) << c.name;
        });
    }
    CardFolder card;
    run_with_storage([&](Storage*) {
        // 0xFFFFFFFF is the widest package value; save writes it as eight lowercase digits, which
        // load reads back unchanged.
        const UpdaterCrashRecord written = {0xFFFFFFFF, 7, 0x20001234};
        EXPECT_TRUE(updater_crash_record_save(&written));
        UpdaterCrashRecord read = {};
        updater_crash_record_load(&read);
        EXPECT_EQ(read.package, written.package);
        EXPECT_EQ(read.crashes, written.crashes);
        EXPECT_EQ(read.fault_data, written.fault_data);
        EXPECT_TRUE(updater_crash_record_delete());
        EXPECT_TRUE(updater_crash_record_delete());
    });
    EXPECT_FALSE(fs::exists(card.ext() / ".update_crashes"));
}
