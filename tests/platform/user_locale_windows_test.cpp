#include <gtest/gtest.h>

#include <cstdlib>
#include <locale>

#include "platform/locale_numbers.h"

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

}  // namespace
}  // namespace klas
