/*
 * Tests the path helpers that work on VoraString. Cleanup trims blanks and then trailing slashes,
 * dirname drops the last component, and concat and append join two parts with one slash. Append
 * must also work when its suffix points into its own buffer. Outputs start out filled with other
 * text to show that each function replaces its output rather than adding to it.
 */
#include "toolbox/path.h"

#include <gtest/gtest.h>

#include "on_board.h"

#include <string>

namespace {

// The text is copied out and the string freed, so each case releases its allocation.
std::string take(VoraString* s) {
    std::string text = vora_string_get_cstr(s);
    vora_string_free(s);
    return text;
}

struct TextCase {
    const char* input;
    const char* expected;
};

TEST(PathTest, Cleanup) {
    // Trailing slashes are removed but doubled slashes inside the path stay, and a text made only
    // of slashes becomes empty.
    const TextCase cases[] = {
        {" /ext/a// ", "/ext/a"},
        {"/", ""},
        {"///", ""},
        {"", ""},
        {"\t\r\n", ""},
        {"/ext/a\n", "/ext/a"},
        {"/ext/ a /", "/ext/ a "}, // blanks are trimmed before the slashes
        {"\t/ext//b//\r\n", "/ext//b"},
        {"a", "a"},
    };
    for(const auto& c : cases) {
        VoraString* path = vora_string_alloc_set_str(c.input);
        path_cleanup(path);
        EXPECT_EQ(take(path), c.expected) << "\"" << c.input << "\"";
    }
}

TEST(PathTest, ExtractDirname) {
    // A trailing slash is cleaned off before the last component is dropped. A name with no slash
    // comes back whole, and "/ext//a" keeps one slash of the doubled pair.
    const TextCase cases[] = {
        {"/ext/a/b.txt", "/ext/a"},
        {"/ext/a/b/", "/ext/a"},
        {"/ext", ""},
        {"file.txt", "file.txt"},
        {"", ""},
        {" /ext/update/manifest.json\r\n", "/ext/update"},
        {"/ext//a", "/ext/"},
    };
    for(const auto& c : cases) {
        // The string is pre-filled so the cases prove the output is overwritten, including the
        // empty results.
        VoraString* dirname = vora_string_alloc_set_str("previous content");
        path_extract_dirname(c.input, dirname);
        EXPECT_EQ(take(dirname), c.expected) << "\"" << c.input << "\"";
    }
}

struct ConcatCase {
    const char* path;
    const char* suffix;
    const char* expected;
};

TEST(PathTest, ConcatAndAppend) {
    // The suffix loses its leading and trailing blanks and slashes before one slash joins it to
    // the path. An empty base still gets the leading slash.
    const ConcatCase cases[] = {
        {"/ext", "/update/", "/ext/update"},
        {"/ext/", "a.txt", "/ext/a.txt"},
        {"/ext", "", "/ext/"},
        {"", "a", "/a"},
        {"/", "a", "/a"},
        {" /ext// ", " //sub/dir// \n", "/ext/sub/dir"},
        {"/ext", " / ", "/ext/"},
        {"/ext", "/ a/", "/ext/ a"}, // blanks go first, then slashes
        {"/ext", "a b", "/ext/a b"},
        {"/ext", "a//b", "/ext/a//b"},
    };
    for(const auto& c : cases) {
        VoraString* out = vora_string_alloc_set_str("junk");
        path_concat(c.path, c.suffix, out);
        EXPECT_EQ(take(out), c.expected) << "\"" << c.path << "\" + \"" << c.suffix << "\"";

        VoraString* path = vora_string_alloc_set_str(c.path);
        path_append(path, c.suffix);
        EXPECT_EQ(take(path), c.expected);
    }
}

TEST(PathTest, AppendCanTakeItsOwnText) {
    VoraString* path = vora_string_alloc_set_str("/ext/dir");
    // The suffix points at "dir" inside path's own buffer, which may move as the string grows; the
    // expected result shows the suffix is still read correctly.
    path_append(path, vora_string_get_cstr(path) + 5);
    EXPECT_EQ(take(path), "/ext/dir/dir");
}

TEST(PathDeathTest, NullArgumentsStopTheSystem) {
    EXPECT_DEATH(on_board([] { path_cleanup(nullptr); }), "vora_check failed");
    EXPECT_DEATH(on_board([] { path_append(vora_string_alloc(), nullptr); }), "vora_check failed");
    EXPECT_DEATH(on_board([] { path_concat(nullptr, "a", vora_string_alloc()); }), "vora_check failed");
    EXPECT_DEATH(on_board([] { path_extract_dirname("/a", nullptr); }), "vora_check failed");
}

} // namespace
