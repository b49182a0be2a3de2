// The manifest parser on texts: key lookup, number conversion, types, the
// nesting limit and path prefixing.
#include "toolbox/update_lib/update_manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/board_fixture.h"

namespace {

// Copies the path into a std::string. Use it only with the five path kinds, whose getter returns a
// string.
std::string path_of(const UpdateManifest* manifest, UpdateManifestPath which) {
    return vora_string_get_cstr(updater_manifest_get_path(manifest, which));
}

// Runs body on a fresh board with a manifest parsed from text.
void with_manifest(const std::string& text, bool expect_ok, void (*body)(UpdateManifest*)) {
    host::testing::run_on_board([&] {
        UpdateManifest* manifest = updater_manifest_alloc();
        EXPECT_EQ(updater_manifest_init_from_memory(manifest, text.data(), text.size()), expect_ok) << text;
        if(body) body(manifest);
        updater_manifest_free(manifest);
    });
}

// A manifest that was never loaded reads as zeros and empty paths. The five path kinds are 0 to 4,
// kind 5 gives null, and freeing null is allowed.
TEST(UpdateManifestTest, FreshManifestIsEmpty) {
    host::testing::run_on_board([] {
        UpdateManifest* manifest = updater_manifest_alloc();
        EXPECT_EQ(updater_manifest_get_version(manifest), 0u);
        EXPECT_EQ(updater_manifest_get_target(manifest), 0u);
        EXPECT_EQ(updater_manifest_get_updater_stage_crc32(manifest), 0u);
        for(int which = 0; which <= 4; which++) EXPECT_EQ(path_of(manifest, (UpdateManifestPath)which), "");
        EXPECT_EQ(updater_manifest_get_path(manifest, (UpdateManifestPath)5), nullptr);
        updater_manifest_free(manifest);
        updater_manifest_free(nullptr);
    });
}

// Unknown keys are ignored even when nested. 3735928559 is above 2147483647, so it checks that the
// CRC is read through the double value rather than a signed int.
TEST(UpdateManifestTest, FullManifestFillsEveryField) {
    with_manifest(
        R"({"version": 1, "target": 21, "updater_stage": "stage.bin", "updater_stage_crc32": 3735928559,
            "updater_dfu": "fw.dfu", "updater_sil_fw": "a.rps", "updater_sil_radio_fw": "b.rps",
            "updater_resources": "res.tar", "update_name": "Spring update", "security_flags": 7,
            "unknown": {"x": [1, 2]}})",
        true,
        [](UpdateManifest* m) {
            EXPECT_EQ(updater_manifest_get_version(m), 1u);
            EXPECT_EQ(updater_manifest_get_target(m), 21u);
            EXPECT_EQ(updater_manifest_get_updater_stage_crc32(m), 3735928559u);
            EXPECT_EQ(updater_manifest_get_security_flags(m), 7u);
            EXPECT_STREQ(vora_string_get_cstr(updater_manifest_get_update_name(m)), "Spring update");
            EXPECT_EQ(path_of(m, UpdateManifestPathStage), "stage.bin");
            EXPECT_EQ(path_of(m, UpdateManifestPathResources), "res.tar");
            EXPECT_EQ(path_of(m, UpdateManifestPath917), "a.rps");
            EXPECT_EQ(path_of(m, UpdateManifestPath917Radio), "b.rps");
            EXPECT_EQ(path_of(m, UpdateManifestPathDfu), "fw.dfu");
        });
}

struct NumberCase {
    const char* json;
    uint32_t version;
    uint8_t target;
};

// Worked clamps: 1e12 gives 4294967295, -3 gives 0, and target 277 gives 277 - 256 = 21. Each case
// runs on its own board.
TEST(UpdateManifestTest, NumbersAreConvertedAndClamped) {
    const NumberCase cases[] = {
        {R"({"Version": 1})", 1, 0}, // keys match without regard to case
        {R"({"version": "1"})", 0, 0}, // a string is the wrong type
        {R"({"version": 1.7})", 1, 0}, // the fraction is dropped
        {R"({"version": -3})", 0, 0},
        {R"({"version": 1e12})", 4294967295u, 0},
        {R"({"version": 4294967295})", 4294967295u, 0},
        {R"({"target": 277})", 0, 21}, // the low 8 bits
        {R"({"target": "21"})", 0, 0},
        {R"({"version": true, "target": null})", 0, 0},
    };
    for(const auto& c : cases) {
        host::testing::run_on_board([&] {
            UpdateManifest* m = updater_manifest_alloc();
            ASSERT_TRUE(updater_manifest_init_from_memory(m, c.json, std::string(c.json).size()));
            EXPECT_EQ(updater_manifest_get_version(m), c.version) << c.json;
            EXPECT_EQ(updater_manifest_get_target(m), c.target) << c.json;
            updater_manifest_free(m);
        });
    }
}

// A key of the wrong type gives an empty string, the same as a missing key.
TEST(UpdateManifestTest, WrongTypesGiveDefaults) {
    with_manifest(R"({"updater_dfu": 5, "updater_stage": ["x"], "update_name": null})", true, [](UpdateManifest* m) {
        EXPECT_EQ(path_of(m, UpdateManifestPathDfu), "");
        EXPECT_EQ(path_of(m, UpdateManifestPathStage), "");
        EXPECT_STREQ(vora_string_get_cstr(updater_manifest_get_update_name(m)), "");
    });
}

// These are an unclosed object, plain words, a trailing comma and an unclosed array. None has a
// body, since only the false result is checked.
TEST(UpdateManifestTest, InvalidTextIsRefused) {
    const char* texts[] = {"{", "not json", R"({"version": 1,})", "[1, 2"};
    for(const char* text : texts) with_manifest(text, false, nullptr);
}

TEST(UpdateManifestTest, NestingBeyondTheLimitIsRefused) {
    // nested(d) builds the outer object plus d - 1 arrays, which is d levels. The limit itself
    // passes, one more is refused, and 5000 levels are refused by the scan before the parser.
    auto nested = [](unsigned depth) {
        std::string text = "{\"version\": 1, \"x\": ";
        for(unsigned i = 1; i < depth; i++) text += "[";
        for(unsigned i = 1; i < depth; i++) text += "]";
        return text + "}";
    };
    with_manifest(nested(UPDATE_MANIFEST_MAX_DEPTH), true, nullptr);
    with_manifest(nested(UPDATE_MANIFEST_MAX_DEPTH + 1), false, nullptr);
    with_manifest(nested(5000), false, nullptr);
    // Brackets inside strings, escaped quotes included, do not count.
    with_manifest(
        R"({"version": 1, "update_name": "[[[[[[[[[[\"{{{{{{{{{{{{"})", true, [](UpdateManifest* m) {
            EXPECT_EQ(updater_manifest_get_version(m), 1u);
            EXPECT_STREQ(vora_string_get_cstr(updater_manifest_get_update_name(m)), "[[[[[[[[[[\"{{{{{{{{{{{{");
        });
}

// Empty paths stay empty. "/fw.dfu " loses its leading slash and trailing blank in the join, with
// no double slash. The name is not a path and is left untouched.
TEST(UpdateManifestTest, PrefixingJoinsNonEmptyPathsOnly) {
    with_manifest(
        R"({"updater_stage": "stage.bin", "updater_dfu": "/fw.dfu ", "updater_resources": "",
            "updater_sil_fw": "sub/a.rps", "update_name": "name"})",
        true,
        [](UpdateManifest* m) {
            updater_manifest_prefix_paths(m, "/ext/update/pkg/");
            EXPECT_EQ(path_of(m, UpdateManifestPathStage), "/ext/update/pkg/stage.bin");
            EXPECT_EQ(path_of(m, UpdateManifestPathDfu), "/ext/update/pkg/fw.dfu");
            EXPECT_EQ(path_of(m, UpdateManifestPath917), "/ext/update/pkg/sub/a.rps");
            EXPECT_EQ(path_of(m, UpdateManifestPathResources), "");
            EXPECT_EQ(path_of(m, UpdateManifestPath917Radio), "");
            EXPECT_STREQ(vora_string_get_cstr(updater_manifest_get_update_name(m)), "name");
        });
}

} // namespace
