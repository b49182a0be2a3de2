// JSON configuration files: opening what is on the card, defaults, and what
// is written back.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <string>

#include "storage_fixture.h"
#include "toolbox/file/json_config.h"

using namespace storage_test;
namespace fs = std::filesystem;

namespace {

// Reads the file the way any JSON reader would: key -> "true", "false",
// "other" or "absent"; "invalid" when the text is not a JSON object.
std::string host_bool(const fs::path& path, const char* key) {
    // Reads the file from the host side, bypassing the storage service.
    const std::string text = read_host_file(path);
    cJSON* root = cJSON_Parse(text.c_str());
    if(!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        return "invalid";
    }
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
    const std::string result = !item ? "absent" : cJSON_IsTrue(item) ? "true" : cJSON_IsFalse(item) ? "false" : "other";
    cJSON_Delete(root);
    return result;
}

// How many items of the object are named key, compared exactly.
int host_key_count(const fs::path& path, const char* key) {
    // A text that does not parse gives a null root and a count of 0.
    cJSON* root = cJSON_Parse(read_host_file(path).c_str());
    int count = 0;
    for(const cJSON* item = root ? root->child : nullptr; item; item = item->next) {
        if(item->string && std::string(item->string) == key) ++count;
    }
    cJSON_Delete(root);
    return count;
}

} // namespace

// Each case uses a fresh card. key_after is what the file holds after reading "a" with default
// true. The default is written only when "a" is not a boolean, and an "object" file is left as it
// was.
TEST(JsonConfig, WhatIsOnTheCardDecidesHowItOpens) {
    const struct {
        const char* name;
        const char* content; // null: no file
        JsonConfigStatus open;
        const char* key_after; // "a" after reading it with default true and freeing
    } cases[] = {
        {"missing file", nullptr, JsonConfigStatusMissing, "true"},
        {"empty file", "", JsonConfigStatusMissing, "true"},
        {"not JSON", "do_update = no", JsonConfigStatusMissing, "true"},
        {"not an object", "[false]", JsonConfigStatusMissing, "true"},
        {"object", "{\"a\": false}", JsonConfigStatusOk, "false"},
        {"string value", "{\"a\": \"false\"}", JsonConfigStatusOk, "true"},
    };
    for(const auto& c : cases) {
        CardFolder card;
        // With no content, no file exists, so open creates one of size 0.
        if(c.content) write_host_file(card.ext() / "cfg.json", c.content);
        run_with_storage([&](Storage*) {
            JsonConfig* config = json_config_alloc();
            EXPECT_EQ(json_config_open(config, "/ext/cfg.json"), c.open) << c.name;
            bool value = false;
            const bool by_default = true;
            // The result is not checked here. The value and the file contents show which path was
            // taken.
            json_config_read_bool(config, "a", &value, &by_default);
            EXPECT_EQ(value ? "true" : "false", std::string(c.key_after)) << c.name;
            // Free succeeds for both the rewritten and the untouched files.
            EXPECT_EQ(json_config_free(config), JsonConfigStatusOk) << c.name;
        });
        // Checked from the host after the storage run has ended.
        EXPECT_EQ(host_bool(card.ext() / "cfg.json", "a"), c.key_after) << c.name;
    }
}

// The limit is inclusive: a file of exactly JSON_CONFIG_FILE_SIZE_MAX bytes is parsed, while one
// byte more is taken as not valid JSON.
TEST(JsonConfig, AFileLargerThanAConfigurationIsNotReadButReplaced) {
    CardFolder card;
    // Valid JSON, padded with spaces to the limit and one byte past it.
    std::string at_limit = "{\"a\": false}";
    at_limit.resize(JSON_CONFIG_FILE_SIZE_MAX, ' ');
    write_host_file(card.ext() / "limit.json", at_limit);
    write_host_file(card.ext() / "huge.json", at_limit + " ");
    run_with_storage([&](Storage*) {
        const bool by_default = true;
        bool value = true;
        JsonConfig* config = json_config_alloc();
        EXPECT_EQ(json_config_open(config, "/ext/limit.json"), JsonConfigStatusOk);
        EXPECT_EQ(json_config_read_bool(config, "a", &value, &by_default), JsonConfigStatusOk);
        EXPECT_FALSE(value);
        // "a" was found, so nothing is pending and the padded file is not rewritten.
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);

        config = json_config_alloc();
        EXPECT_EQ(json_config_open(config, "/ext/huge.json"), JsonConfigStatusMissing);
        // The oversized file's "a": false was never read, so the default true is stored.
        EXPECT_EQ(json_config_read_bool(config, "a", &value, &by_default), JsonConfigStatusMissing);
        EXPECT_TRUE(value);
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
    });
    // Untouched when nothing changed; replaced when it was too large.
    EXPECT_EQ(read_host_file(card.ext() / "limit.json"), at_limit);
    EXPECT_EQ(host_bool(card.ext() / "huge.json", "a"), "true");
    // The short result shows the file was replaced by the printed tree, not kept with its padding.
    EXPECT_LT(fs::file_size(card.ext() / "huge.json"), 100u);
}

TEST(JsonConfig, ReadsWithoutDefaultLeaveTheValueAndWritesReplaceKeys) {
    CardFolder card;
    write_host_file(card.ext() / "cfg.json", "{\"a\": true, \"b\": 1}");
    run_with_storage([&](Storage*) {
        JsonConfig* config = json_config_alloc();
        ASSERT_EQ(json_config_open(config, "/ext/cfg.json"), JsonConfigStatusOk);
        bool value = false;
        // "b" holds a number, which is not a boolean. With no default, value keeps its false and
        // nothing is added.
        EXPECT_EQ(json_config_read_bool(config, "b", &value, nullptr), JsonConfigStatusMissing);
        EXPECT_FALSE(value);
        // This replaces the existing "a", so the object still has one "a".
        EXPECT_EQ(json_config_write_bool(config, "a", false), JsonConfigStatusOk);
        EXPECT_EQ(json_config_read_bool(config, "a", &value, nullptr), JsonConfigStatusOk);
        EXPECT_FALSE(value);
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
    });
    EXPECT_EQ(host_bool(card.ext() / "cfg.json", "a"), "false");
    // "b" was never overwritten, so the number survives the write-back and reads as "other".
    EXPECT_EQ(host_bool(card.ext() / "cfg.json", "b"), "other");
}

TEST(JsonConfig, AFileThatCannotBeOpenedGivesAnErrorAndIsNotWritten) {
    CardFolder card;
    write_host_file(card.bkp() / "cfg.json", "{}");
    run_with_storage([&](Storage*) {
        JsonConfig* config = json_config_alloc();
        // The backup partition is read-only.
        EXPECT_EQ(json_config_open(config, "/bkp/cfg.json"), JsonConfigStatusError);
        // Free succeeds because no tree means nothing is written.
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
    });
    // The file on the card keeps its original text.
    EXPECT_EQ(read_host_file(card.bkp() / "cfg.json"), "{}");
}

// Duplicate keys are dropped at open, keeping the last one. The first case reads false because the
// last "a" is false. The second reads the default because the last "a" is a string. The last case
// adds "a" next to "A", since keys are compared exactly.
TEST(JsonConfig, AKeyGivenTwiceReadsAsItsLastValueAndIsWrittenBackOnce) {
    const struct {
        const char* name;
        const char* content;
        const char* read; // "a" read with default true
        bool write;       // then written as false
        const char* after;
    } cases[] = {
        {"not a boolean, then false", "{\"a\": \"n\", \"a\": false}", "false", false, "false"},
        {"false, then not a boolean", "{\"a\": false, \"a\": \"n\"}", "true", false, "true"},
        {"true, false, true", "{\"a\": true, \"b\": 1, \"a\": false, \"a\": true}", "true", false, "true"},
        {"written over", "{\"a\": true, \"a\": true}", "true", true, "false"},
        // Keys are compared exactly: another spelling is another key.
        {"other case", "{\"A\": false}", "true", false, "true"},
    };
    for(const auto& c : cases) {
        CardFolder card;
        write_host_file(card.ext() / "cfg.json", c.content);
        run_with_storage([&](Storage*) {
            JsonConfig* config = json_config_alloc();
            EXPECT_EQ(json_config_open(config, "/ext/cfg.json"), JsonConfigStatusOk) << c.name;
            bool value = false;
            const bool by_default = true;
            json_config_read_bool(config, "a", &value, &by_default);
            EXPECT_EQ(value ? "true" : "false", std::string(c.read)) << c.name;
            if(c.write) json_config_write_bool(config, "a", false);
            EXPECT_EQ(json_config_free(config), JsonConfigStatusOk) << c.name;
        });
        // Exactly one "a" remains in every case: dropping duplicates marks the tree pending, so
        // the reduced object is written back.
        EXPECT_EQ(host_key_count(card.ext() / "cfg.json", "a"), 1) << c.name;
        EXPECT_EQ(host_bool(card.ext() / "cfg.json", "a"), c.after) << c.name;
    }
}
