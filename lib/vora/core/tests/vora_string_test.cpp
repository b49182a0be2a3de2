/*
 * Checks VoraString against its contracts. Text of up to six bytes lives inside the object, and a
 * seventh byte moves it to the heap, while reserve fixes the capacity either way. Set, cat and
 * printf accept the string's own text as their source, even while growing. Comparisons, searches
 * and edits keep their index rules, and a random run against std::string as the model crosses
 * every growth path. Death tests show that each contract violation stops the system, and the
 * fixture gives every test a fresh empty string that it frees afterwards.
 */
#include "vora/core/vora_string.h"

#include <gtest/gtest.h>

#include "testing/board_fixture.h"

#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace {

// Owns a string for the length of a test.
class VoraStringTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for every test, so each test starts with the string from the
    // member initializer below and releases it here.
    void TearDown() override { vora_string_free(s); }
    // Built from the size rather than a terminator, so text after an early NUL would still show.
    std::string text() const { return std::string(vora_string_get_cstr(s), vora_string_size(s)); }
    // The text lives inside the object (no heap buffer). The object is at
    // most 32 bytes on the host, and no other block can start inside it.
    bool is_inline() const {
        uintptr_t object = (uintptr_t)s;
        uintptr_t text = (uintptr_t)vora_string_get_cstr(s);
        return text >= object && text < object + 32;
    }
    VoraString* s = vora_string_alloc();
};

TEST_F(VoraStringTest, FreshStringIsEmptyAndInline) {
    EXPECT_EQ(vora_string_size(s), 0u);
    EXPECT_TRUE(vora_string_empty(s));
    EXPECT_STREQ(vora_string_get_cstr(s), "");
    EXPECT_TRUE(is_inline());
}

// Six bytes plus the terminator still fit inline.
TEST_F(VoraStringTest, SeventhByteMovesTextToTheHeapUnchanged) {
    for(char c : std::string("abcdef")) vora_string_push_back(s, c);
    EXPECT_TRUE(is_inline());
    vora_string_push_back(s, 'g');
    EXPECT_FALSE(is_inline());
    EXPECT_EQ(text(), "abcdefg");
}

TEST_F(VoraStringTest, ReserveSetsTheCapacityAndBringsShortTextBackInline) {
    vora_string_set_str(s, "a long text");
    // Cutting to three bytes keeps the heap buffer; only the reserve(7) below brings the text back
    // inside the object.
    vora_string_left(s, 3);
    EXPECT_FALSE(is_inline());
    vora_string_reserve(s, 7);
    EXPECT_TRUE(is_inline());
    EXPECT_EQ(text(), "a l");

    vora_string_reserve(s, 100);
    EXPECT_FALSE(is_inline());
    const char* before = vora_string_get_cstr(s);
    for(int i = 3; i < 99; ++i) vora_string_push_back(s, 'x');
    // Pushing up to 99 bytes stays within the reserved capacity, so the text pointer must not
    // move.
    EXPECT_EQ(vora_string_get_cstr(s), before) << "a reserved buffer must not be reallocated";
    EXPECT_EQ(vora_string_size(s), 99u);

    // reset empties the string and returns it to inline storage.
    vora_string_reset(s);
    EXPECT_TRUE(is_inline());
    EXPECT_TRUE(vora_string_empty(s));
}

TEST_F(VoraStringTest, SetAndCatHandleTheirOwnText) {
    vora_string_set_str(s, "hello world");
    // Each call below passes s's own text as the source. The cases are a copy of itself, a pointer
    // six bytes into its buffer, and appends of itself that grow past the inline limit while the
    // source is still being read.
    vora_string_set(s, s);
    EXPECT_EQ(text(), "hello world");
    vora_string_set_str(s, vora_string_get_cstr(s) + 6);
    EXPECT_EQ(text(), "world");
    vora_string_cat(s, s); // grows while reading itself
    EXPECT_EQ(text(), "worldworld");
    // "worldworld" plus its own tail from index 5 appends "world".
    vora_string_cat_str(s, vora_string_get_cstr(s) + 5);
    EXPECT_EQ(text(), "worldworldworld");

    VoraString* empty = vora_string_alloc();
    vora_string_cat(s, empty);
    EXPECT_EQ(text(), "worldworldworld");
    vora_string_set(s, empty);
    EXPECT_TRUE(vora_string_empty(s));
    vora_string_free(empty);
}

TEST_F(VoraStringTest, PrintfGrowsToTheFormattedLength) {
    // Width 100 with the 0 flag gives 99 zeros and the 7. printf replaces the content and returns
    // its length, while cat_printf returns only the appended length, 3 for "-42".
    EXPECT_EQ(vora_string_printf(s, "%0100d", 7), 100);
    EXPECT_EQ(vora_string_size(s), 100u);
    EXPECT_EQ(text(), std::string(99, '0') + "7");
    EXPECT_EQ(vora_string_printf(s, "%s", "abcdef"), 6);
    EXPECT_EQ(text(), "abcdef");

    EXPECT_EQ(vora_string_cat_printf(s, "-%d", 42), 3);
    EXPECT_EQ(text(), "abcdef-42");

    VoraString* formatted = vora_string_alloc_printf("%s/%u", "dir", 12u);
    EXPECT_STREQ(vora_string_get_cstr(formatted), "dir/12");
    vora_string_free(formatted);
}

TEST_F(VoraStringTest, CatPrintfOfItsOwnTextDoublesIt) {
    vora_string_set_str(s, "twice-");
    // The argument points into s, and the doubled 12-byte result no longer fits inline, yet it
    // must equal the old text twice.
    EXPECT_EQ(vora_string_cat_printf(s, "%s", vora_string_get_cstr(s)), 6);
    EXPECT_EQ(text(), "twice-twice-");
}

TEST_F(VoraStringTest, ComparisonIsOnUnsignedBytes) {
    // "\xff" sorts above "a" only if bytes compare as unsigned; as a signed char it would be
    // negative.
    vora_string_set_str(s, "\xff");
    EXPECT_GT(vora_string_cmp_str(s, "a"), 0);
    vora_string_set_str(s, "abc");
    EXPECT_EQ(vora_string_cmp_str(s, "abc"), 0);
    EXPECT_LT(vora_string_cmp_str(s, "abd"), 0);
    // A shorter prefix sorts first, so "abc" is greater than "ab".
    EXPECT_GT(vora_string_cmp_str(s, "ab"), 0);
    VoraString* other = vora_string_alloc_set_str("abc");
    EXPECT_EQ(vora_string_cmp(s, other), 0);
    vora_string_free(other);

    // The empty prefix and the empty suffix match any string.
    EXPECT_TRUE(vora_string_start_with_str(s, ""));
    EXPECT_TRUE(vora_string_start_with_str(s, "ab"));
    EXPECT_FALSE(vora_string_start_with_str(s, "abcd"));
    EXPECT_TRUE(vora_string_end_with_str(s, ""));
    EXPECT_TRUE(vora_string_end_with_str(s, "bc"));
    EXPECT_FALSE(vora_string_end_with_str(s, "xabc"));
}

TEST_F(VoraStringTest, Searches) {
    EXPECT_EQ(vora_string_search_char(s, 'a', 0), VORA_STRING_NPOS);
    // The terminator is searchable: on an empty string, '\0' is found at index 0, the size.
    EXPECT_EQ(vora_string_search_char(s, '\0', 0), 0u);
    vora_string_set_str(s, "a/b/c");
    // rchar finds the last match at or after the start index. From 0 it finds the '/' at 3, and
    // from 4 there is none left.
    EXPECT_EQ(vora_string_search_rchar(s, '/', 0), 3u);
    EXPECT_EQ(vora_string_search_rchar(s, '/', 4), VORA_STRING_NPOS);
    EXPECT_EQ(vora_string_search_char(s, '/', 2), 3u);
    // A start index equal to the size is allowed; the death test below shows that one past it
    // stops the system.
    EXPECT_EQ(vora_string_search_char(s, '\0', 5), 5u);
    // An empty needle matches at the start index itself.
    EXPECT_EQ(vora_string_search_str(s, "", 2), 2u);
    EXPECT_EQ(vora_string_search_str(s, "b/c", 0), 2u);
    EXPECT_EQ(vora_string_search_str(s, "a", 1), VORA_STRING_NPOS);
}

struct EditCase {
    const char* start;
    std::function<void(VoraString*)> edit;
    const char* expected;
};

TEST_F(VoraStringTest, EditsInPlace) {
    // left keeps the first n bytes, and right drops the first n, so right(5) of "abcdefgh" leaves
    // "fgh". trim strips any of the given characters from both ends. replace_at swaps len bytes at
    // pos for the new text, growing or shrinking the string.
    const EditCase cases[] = {
        {"abc", [](VoraString* v) { vora_string_left(v, 3); }, "abc"},
        {"abc", [](VoraString* v) { vora_string_left(v, 1); }, "a"},
        {"abc", [](VoraString* v) { vora_string_right(v, 3); }, ""},
        {"abcdefgh", [](VoraString* v) { vora_string_right(v, 5); }, "fgh"},
        {" \r\n \n", [](VoraString* v) { vora_string_trim(v, " \r\n"); }, ""},
        {"\tx\t", [](VoraString* v) { vora_string_trim(v, "\t"); }, "x"},
        {"--a-b--", [](VoraString* v) { vora_string_trim(v, "-"); }, "a-b"},
        {"keep", [](VoraString* v) { vora_string_trim(v, ""); }, "keep"},
        {"hello world", [](VoraString* v) { vora_string_replace_at(v, 0, 5, "bye"); }, "bye world"},
        {"hello world", [](VoraString* v) { vora_string_replace_at(v, 6, 5, "there!"); }, "hello there!"},
        {"hello", [](VoraString* v) { vora_string_replace_at(v, 5, 0, "!"); }, "hello!"},
        {"hello", [](VoraString* v) { vora_string_replace_at(v, 1, 3, ""); }, "ho"},
        {"abc", [](VoraString* v) { vora_string_replace_at(v, 1, 1, "0123456789"); }, "a0123456789c"},
        {"abc", [](VoraString* v) { vora_string_replace_at(v, 1, 1, "X"); }, "aXc"},
    };
    for(const auto& c : cases) {
        vora_string_set_str(s, c.start);
        c.edit(s);
        EXPECT_EQ(text(), c.expected) << "from \"" << c.start << "\"";
    }
}

// Random operations against std::string as the model, so every growth path
// (inline to heap, heap to heap, reserve back inline) is crossed many times.
TEST_F(VoraStringTest, RandomOperationsFollowTheModel) {
    std::mt19937 random(3);
    std::string model;
    // Runs of one repeated letter, 0 to 19 bytes long.
    auto some_text = [&]() { return std::string(random() % 20, (char)('a' + random() % 26)); };
    for(int step = 0; step < 20000; ++step) {
        size_t size = model.size();
        switch(random() % 9) {
        case 0: {
            std::string t = some_text();
            vora_string_cat_str(s, t.c_str());
            model += t;
            break;
        }
        case 1: {
            char c = (char)('A' + random() % 26);
            vora_string_push_back(s, c);
            model += c;
            break;
        }
        case 2: {
            // Indexes run up to size + 1 to include out-of-range counts: left then keeps all the
            // text, and right clears it.
            size_t index = random() % (size + 2);
            vora_string_left(s, index);
            if(index < size) model.resize(index);
            break;
        }
        case 3: {
            size_t index = random() % (size + 2);
            vora_string_right(s, index);
            model = index < size ? model.substr(index) : "";
            break;
        }
        case 4: {
            // pos may equal size, and len is at most the bytes after pos, so every replace stays
            // in range.
            size_t pos = random() % (size + 1);
            size_t len = random() % (size - pos + 1);
            std::string t = some_text();
            vora_string_replace_at(s, pos, len, t.c_str());
            model.replace(pos, len, t);
            break;
        }
        case 5: {
            // Reserve changes only the capacity, so the model is untouched, while random small
            // values move the text between inline and heap storage.
            vora_string_reserve(s, random() % 40);
            break;
        }
        case 6: {
            std::string t = some_text();
            vora_string_printf(s, "%s%d", t.c_str(), step);
            model = t + std::to_string(step);
            break;
        }
        case 7: {
            // Appends its own text in brackets, more than doubling it. Above 3000 bytes both the
            // string and the model are reset, so the run stays small.
            vora_string_cat_printf(s, "<%s>", vora_string_get_cstr(s));
            model = model + "<" + model + ">";
            if(model.size() > 3000) {
                vora_string_reset(s);
                model.clear();
            }
            break;
        }
        default: {
            // The model trims from the back and then the front, which matches a trim of both ends.
            vora_string_trim(s, "aeiou");
            size_t last = model.find_last_not_of("aeiou");
            model = last == std::string::npos ? "" : model.substr(0, last + 1);
            size_t first = model.find_first_not_of("aeiou");
            model = first == std::string::npos ? "" : model.substr(first);
            break;
        }
        }
        ASSERT_EQ(text(), model) << "step " << step;
        // After every operation, the terminator must sit right after the text.
        ASSERT_EQ(vora_string_get_cstr(s)[model.size()], '\0');
    }
}

// Death tests run the failing call as firmware on a fresh desktop board with
// the console copied to standard error, where the crash report appears.
void on_board(const std::function<void()>& body) {
    host::testing::run_on_board(body, host::testing::halting_options());
}

TEST(VoraStringDeathTest, ContractViolationsStopTheSystem) {
    // get_char needs an index below the size, searches need a start no larger than the size, and
    // replace_at needs a range within it. So get_char at 3, searches from 4, and replace_at(2, 2)
    // or (4, 0) on three bytes all stop, as do null objects and null texts.
    const std::function<void(VoraString*)> violations[] = {
        [](VoraString*) { vora_string_free(nullptr); },
        [](VoraString*) { vora_string_size(nullptr); },
        [](VoraString* s) { vora_string_get_char(s, 3); },
        [](VoraString* s) { vora_string_search_char(s, 'a', 4); },
        [](VoraString* s) { vora_string_search_rchar(s, 'a', 4); },
        [](VoraString* s) { vora_string_search_str(s, "a", 4); },
        [](VoraString* s) { vora_string_search_str(s, nullptr, 0); },
        [](VoraString* s) { vora_string_set_str(s, nullptr); },
        [](VoraString* s) { vora_string_cat_str(s, nullptr); },
        [](VoraString* s) { vora_string_cmp_str(s, nullptr); },
        [](VoraString* s) { vora_string_start_with_str(s, nullptr); },
        [](VoraString* s) { vora_string_end_with_str(s, nullptr); },
        [](VoraString* s) { vora_string_trim(s, nullptr); },
        [](VoraString* s) { vora_string_replace_at(s, 0, 1, nullptr); },
        [](VoraString* s) { vora_string_replace_at(s, 2, 2, "x"); },
        [](VoraString* s) { vora_string_replace_at(s, 4, 0, "x"); },
    };
    // EXPECT_DEATH runs each case in a child process on its own board, and the index in the
    // message names the case that failed.
    for(size_t i = 0; i < std::size(violations); ++i) {
        auto violation = violations[i];
        EXPECT_DEATH(on_board([violation] { violation(vora_string_alloc_set_str("abc")); }), "vora_check failed")
            << "violation " << i;
    }
}

} // namespace
