/*
 * Checks the conversion between one-byte code page text and UTF-8 by going there and back and by
 * comparing with fixed byte pairs. Decoding gives a plain string, while encoding gives a
 * CodePageText that holds the bytes or tells why there are none to use: a character without a
 * byte, or malformed UTF-8.
 */
#include "code_page.h"

#include <gtest/gtest.h>

namespace klas {
namespace {

TEST(CodePage, EveryByteSurvivesTheRoundTrip) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        // Built by count, since byte 0 would end a C string and leave it empty.
        const std::string byte(1, static_cast<char>(b));
        const CodePageText back = utf8ToCodePage(codePageToUtf8(byte));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.bytes, byte);
    }
}

// Two bytes decoded to one character could not both come back, so equality here proves them
// distinct.
TEST(CodePage, AllBytesAtOnceDecodeToDistinctCharacters) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = codePageToUtf8(all);
    EXPECT_EQ(utf8ToCodePage(utf8).bytes, all);
}

TEST(CodePage, WesternLettersMapAsWindowsDoes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {"ascii", "Smith", "Smith"},
        {"u umlaut", "M\xFCller", "M\xC3\xBCller"},
        {"e acute", "\xE9", "\xC3\xA9"},
        {"euro sign", "\x80", "\xE2\x82\xAC"},
        {"left double quote", "\x93", "\xE2\x80\x9C"},
        {"y diaeresis", "\x9F", "\xC5\xB8"},
        {"unassigned 0x81 as C1 control", "\x81", "\xC2\x81"},
        {"no-break space", "\xA0", "\xC2\xA0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codePageToUtf8(c.bytes), c.utf8);
        EXPECT_EQ(utf8ToCodePage(c.utf8).bytes, c.bytes);
    }
}

TEST(CodePage, ReportsWhatItCannotHold) {
    const CodePageText greek = utf8ToCodePage("Ann \xCE\xB1");  // alpha
    EXPECT_FALSE(greek.ok());
    ASSERT_TRUE(greek.unmappable.has_value());
    EXPECT_EQ(*greek.unmappable, U'\u03B1');

    const CodePageText broken = utf8ToCodePage("a\xC3");  // cut off sequence
    EXPECT_FALSE(broken.ok());
    EXPECT_TRUE(broken.invalidUtf8);

    // ED A0 80 would decode to U+D800, and C0 AF to 0x2F, which has a one-byte form.
    EXPECT_TRUE(utf8ToCodePage("\xED\xA0\x80").invalidUtf8);  // a lone surrogate
    EXPECT_TRUE(utf8ToCodePage("\xC0\xAF").invalidUtf8);      // overlong form
}

}  // namespace
}  // namespace klas
