// Which files are taken for UTF-8 text, as Notepad saves them, and which are 8-bit text.
#include <gtest/gtest.h>

#include "records/load_report.h"

namespace klas {
namespace {

TEST(TextForm, UTF8TextIsToldFromEightBitText) {
    struct Case {
        const char* name;
        std::string bytes;
        int line;  // of the first character past ASCII; 0 when no UTF-8 text is found
        std::string value;
    };
    const Case cases[] = {
        {"a name with an umlaut", "\"1  A  B  1  \"\r\n\"2  M\xC3\xBCller  Zo\xC3\xAB  85  \"\r\n",
         2, "\"2  M\xC3\xBCller  Zo\xC3\xAB  85  \""},
        {"a letter of three bytes", "\"1  \xE2\x82\xAC  B  1  \"", 1,
         "\"1  \xE2\x82\xAC  B  1  \""},
        {"a letter of four bytes", "a\r\nb\r\n\xF0\x9F\x98\x80\r\n", 3, "\xF0\x9F\x98\x80"},
        {"lone line ends counted", "a\rb\n\xC3\xA9", 3, "\xC3\xA9"},
        {"ASCII only", "\"1  A  B  1  \"\r\n", 0, ""},
        {"8-bit text of a name", "\"2  M\xFCller  Zo\xEB  85  \"\r\n", 0, ""},
        {"8-bit text that starts like UTF-8", "\"2  \xC3 Ann  B  1  \"\r\n", 0, ""},
        {"an overlong form", "\xC0\x80", 0, ""},
        {"an overlong form of three bytes", "\xE0\x80\xAF", 0, ""},
        {"a surrogate", "\xED\xA0\x80", 0, ""},
        {"past the last character", "\xF4\x90\x80\x80", 0, ""},
        {"cut short at the end", "ok \xC3", 0, ""},
        {"UTF-8 after 8-bit text", "\xFC \xC3\xBC", 0, ""},
        // Wherever the letter falls in the eight-byte steps through ASCII.
        {"a letter across a step", "abcdefg\xC3\xA9", 1, "abcdefg\xC3\xA9"},
        {"a letter in the bytes after the last step", "\r\nabcdefghijklm\xC3\xA9", 2,
         "abcdefghijklm\xC3\xA9"},
        {"8-bit text after two steps", "abcdefghijklmnop\xFCq\xC3\xBC", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = utf8Text("k.dat", c.bytes);
        ASSERT_EQ(found.has_value(), c.line != 0);
        if (!found) continue;
        EXPECT_EQ(found->line, c.line);
        EXPECT_EQ(found->value, c.value);
        EXPECT_EQ(found->kind, RecordKind::Utf8Text);
    }
}

}  // namespace
}  // namespace klas
