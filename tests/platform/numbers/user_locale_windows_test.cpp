#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <locale>
#include <string>

#include "platform/numbers/locale_numbers.h"

namespace klas {
namespace {

// The separator of the user's Windows locale, which the test's runner names in
// KLAS_EXPECTED_DECIMAL ("," under a German locale, "." under an English one).
TEST(UserLocale, TheSeparatorIsTheWindowsUsers) {
    const char* expected = std::getenv("KLAS_EXPECTED_DECIMAL");
    ASSERT_NE(expected, nullptr) << "KLAS_EXPECTED_DECIMAL is not set";
    const std::locale loc = userLocale();
    EXPECT_EQ(std::use_facet<std::numpunct<char>>(loc).decimal_point(), expected[0]);
    // Only the separator is the user's: numbers are written without grouping, as ever.
    EXPECT_EQ(singleToText(1234567.5f, loc), std::string("1234568"));
    EXPECT_EQ(singleToText(85.5f, loc), std::string("85") + expected[0] + "5");
}

// A decimal symbol customised to one that no file is read with (Control Panel takes any) is
// not written: the next start would refuse the file.
TEST(UserLocale, ASymbolNoFileReadsWithIsNotWritten) {
    wchar_t before[8]{};
    ASSERT_GT(::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, before, 8), 0);
    ASSERT_TRUE(::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, L"'"));
    wchar_t now[8]{};
    ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, now, 8);
    const std::locale loc = userLocale();
    ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, before);
    ASSERT_EQ(std::wstring(now), L"'") << "the system did not take the customised symbol";
    EXPECT_EQ(std::use_facet<std::numpunct<char>>(loc).decimal_point(), '.');
    EXPECT_EQ(singleToText(85.5f, loc), "85.5");
}

}  // namespace
}  // namespace klas
