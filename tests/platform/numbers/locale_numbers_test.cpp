/*
 * Checks how text becomes a single-precision or whole number and how a single is written back.
 * Reading takes a period or a comma as the decimal separator, whatever the locale; writing gives
 * up to seven significant digits with the separator of the locale or NumberFormat passed in.
 * Several tests send table rows through textToSingle and then singleToText, while normaliseSingle
 * is held to the same form in one step. Text that is no number, or is out of range, gives an empty
 * optional, so has_value is asserted before a value is used.
 */
#include "platform/numbers/locale_numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/comma_locale.h"

namespace klas {
namespace {

// A locale with a decimal comma, built here so the test does not rely on installed locales.
const std::locale& kComma = test::commaLocale();
const std::locale kClassic = std::locale::classic();

TEST(LocaleNumbers, MarksNormaliseToGeneralFormat) {
    struct Case {
        const char* name;
        const char* text;
        const char* classic;
    };
    // Eight whole digits are one too many for seven, so 12345678 turns to exponent form. The
    // smallest single is about 1.4013e-45 and half of it about 7.006e-46: 8e-46 therefore rounds
    // up to it and 7e-46 down to 0. A value too small is read as 0 and not rejected, even where
    // the exponent itself would not fit in 32 bits, and a zero loses its minus sign.
    const Case cases[] = {
        {"whole", "85", "85"},
        {"trailing zero", "85.50", "85.5"},
        {"leading zero", "085", "85"},
        {"seven significant digits", "85.1234567", "85.12346"},
        {"blanks around", "  85.5 ", "85.5"},
        {"plus sign", "+7", "7"},
        {"negative", "-3.25", "-3.25"},
        {"negative zero", "-0", "0"},
        {"fraction only", ".5", "0.5"},
        {"point at the end", "5.", "5"},
        {"large in exponent form", "12345678", "1.234568E+07"},
        {"exponent input", "1e3", "1000"},
        {"tab blanks", "\t42\t", "42"},
        {"the smallest single", "1e-45", "1.401298E-45"},
        {"nearer the smallest single than 0", "8e-46", "1.401298E-45"},
        {"nearer 0 than the smallest single", "7e-46", "0"},
        {"too small for single precision", "1e-50", "0"},
        {"too small even for double precision", "1e-400", "0"},
        {"negative and too small", "-1e-400", "0"},
        {"many digits below double's range", "0.000000000001e-99999999999", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto value = textToSingle(c.text);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(singleToText(*value, kClassic), c.classic);
    }
}

TEST(LocaleNumbers, GeneralFormatIsWhatPrintfWritesWithSevenDigits) {
    // A stride through the positive floats, all magnitudes included, against %.7g.
    int compared = 0;
    // 0x7F800000 is the bit pattern of infinity, so each pattern below it is a finite positive
    // float. The start at 1 leaves out zero, since printf writes negative zero as "-0" where the
    // table above expects "0".
    for (std::uint64_t bits = 1; bits < 0x7F800000u; bits += 7919) {
        std::uint32_t b = static_cast<std::uint32_t>(bits);
        float value;
        std::memcpy(&value, &b, sizeof value);
        for (const float v : {value, -value}) {
            char expected[40];
            // Widening to double is exact, so printf rounds the very value of the float. It takes
            // its decimal point from the C locale, which must have a period here.
            std::snprintf(expected, sizeof expected, "%.7g", static_cast<double>(v));
            std::string e = expected;
            // printf writes a small e before the exponent, the normal form a capital one.
            for (char& c : e) c = c == 'e' ? 'E' : c;
            // An ASSERT ends the test at the first difference instead of reporting many thousands.
            ASSERT_EQ(singleToText(v, kClassic), e) << "bits " << b;
            ++compared;
        }
    }
    // The stride gives 270122 patterns, each with both signs, so 540244 comparisons; the bound
    // shows that the loop really ran through the range.
    EXPECT_GT(compared, 500000);
}

TEST(LocaleNumbers, NormalFormsAreKnownValues) {
    // Texts that look normal, and near misses, against the normal form worked out by hand
    // (seven significant digits of the single-precision value, no trailing zeros); under a
    // comma locale the same with a comma, whichever separator was typed.
    struct Case {
        const char* text;
        const char* normal;
    };
    // The digits come from the stored single, not from the typed text. Near 99999995 singles lie 8
    // apart, so it is stored as 99999992 and written 9.999999E+07; rounding the typed digits half
    // up would give 1E+08. In the same way 0.00099752 gains a last digit 1.
    const Case cases[] = {
        {"85", "85"},
        {"85.5", "85.5"},
        {"0", "0"},
        {"-0", "0"},
        {"0.5", "0.5"},
        {"0.001", "0.001"},
        {"0.0009", "0.0009"},
        {"-3.25", "-3.25"},
        {"1234567", "1234567"},
        {"12345678", "1.234568E+07"},
        {"9999999", "9999999"},
        {"1.234567", "1.234567"},
        {"1.2345678", "1.234568"},
        {"085", "85"},
        {"85.50", "85.5"},
        {"85.", "85"},
        {".5", "0.5"},
        {"+5", "5"},
        {" 5", "5"},
        {"5 ", "5"},
        {"0.00099752", "0.0009975201"},
        {"-0.5", "-0.5"},
        {"00", "0"},
        {"1e3", "1000"},
        {"0.0010", "0.001"},
        {"8388608", "8388608"},
        {"0.999999", "0.999999"},
        {"123456.7", "123456.7"},
        {"99999995", "9.999999E+07"},
        {"0.00001", "1E-05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(normaliseSingle(c.text, NumberFormat{'.'}), std::string(c.normal));
        std::string comma = c.normal;
        std::replace(comma.begin(), comma.end(), '.', ',');
        std::string typed = c.text;
        std::replace(typed.begin(), typed.end(), '.', ',');
        EXPECT_EQ(normaliseSingle(c.text, NumberFormat{','}), comma);
        EXPECT_EQ(normaliseSingle(typed, NumberFormat{','}), comma);
    }
}

TEST(LocaleNumbers, EitherSeparatorReadsAndTheLocaleWrites) {
    // A file or an entry made under one locale reads the same under the other.
    struct Case {
        const char* name;
        const char* text;
        const char* classic;
        const char* comma;
    };
    // One separator is always the decimal one, so "1,000" is one and not a thousand. The value
    // keeps no trace of which separator was typed: "85,50" and "85.50" are written alike.
    const Case cases[] = {
        {"comma fraction", "85,50", "85.5", "85,5"},
        {"period fraction", "85.50", "85.5", "85,5"},
        {"whole", "085", "85", "85"},
        {"rounded digits, comma", "85,1234567", "85.12346", "85,12346"},
        {"comma before the exponent", "1,5e3", "1500", "1500"},
        {"comma at the start", ",5", "0.5", "0,5"},
        {"one comma is never a group separator", "1,000", "1", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto value = textToSingle(c.text);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(singleToText(*value, kClassic), c.classic);
        EXPECT_EQ(singleToText(*value, kComma), c.comma);
    }
}

TEST(LocaleNumbers, RejectsWhatIsNotANumber) {
    // Two separators are refused in either order, as "1,000.5" and "1.000,5" show, instead of one
    // being taken for a group mark. Forms that strtod would take, such as "inf", "nan" and "0x10",
    // are refused too, and so are digits outside ASCII.
    const char* const rejected[] = {"",      "   ",  "abc",  "8 5",   "85abc",   "inf",
                                    "nan",   "1e",   "--1",  "+",     ".",       "0x10",
                                    "1e39",  "5e-",  "١٢",   ",",     "1,000.5", "1.000,5",
                                    "1,2,3", "1..5", "1.,5", "1 000", "+-5",     "-+5"};
    for (const char* text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(textToSingle(text).has_value());
        EXPECT_FALSE(textToInteger(text).has_value());
    }
}

TEST(LocaleNumbers, MarksReadUpToTheLargestSingleAndASeparatorAloneIsNoNumber) {
    // Both edges of what reads: every value up to the largest single-precision number, and
    // nothing past it; digits on at least one side of the separator, an exponent or not.
    struct Case {
        const char* text;
        const char* classic;
    };
    // The 39-digit number is the largest single exactly. 3.4028235e38 lies slightly above it but
    // still rounds to it, so it reads.
    const Case read[] = {
        {"1e38", "1E+38"},
        {"3.4e38", "3.4E+38"},
        {"3,4e38", "3.4E+38"},
        {"3.4028235e38", "3.402823E+38"},
        {"-3.4028235e38", "-3.402823E+38"},
        {"340282346638528859811704183484516925440", "3.402823E+38"},
        {"5.e0", "5"},
        {",5E1", "5"},
    };
    for (const Case& c : read) {
        SCOPED_TRACE(c.text);
        const auto value = textToSingle(c.text);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(singleToText(*value, kClassic), c.classic);
    }
    // 3.4028236e38 is past the halfway point, about 3.40282357e38, beyond which a value no longer
    // rounds to the largest single.
    for (const char* text : {".e5", ",e5", ".E-3", "-,e1", "+.e+2", ".e0", "3.4028236e38", "4e38",
                             "-4e38", "9.9e38"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(textToSingle(text).has_value());
        EXPECT_FALSE(normaliseSingle(text, NumberFormat{','}).has_value());
        EXPECT_FALSE(textToInteger(text).has_value());
    }
}

TEST(LocaleNumbers, IntegersRoundHalvesToEven) {
    struct Case {
        const char* name;
        const char* text;
        std::int32_t expected;
    };
    // A half goes to the even neighbour: 84.5 gives 84 and 85.5 gives 86. The exponent is applied
    // before the half is judged, so 25e-1 counts as 2.5 and gives 2. The smallest value is written
    // as a subtraction because 2147483648 does not fit a 32-bit int.
    const Case cases[] = {
        {"plain", "512", 512},
        {"half down to even", "84.5", 84},
        {"half up to even", "85.5", 86},
        {"above half", "84.51", 85},
        {"below half", "84.49", 84},
        {"negative half", "-2.5", -2},
        {"negative above half", "-2.6", -3},
        {"blanks", " 80 ", 80},
        {"largest", "2147483647", 2147483647},
        {"smallest", "-2147483648", -2147483647 - 1},
        {"half below the largest rounds down to even", "2147483646.5", 2147483646},
        // Decided on the digits as typed: a double would make each of these an exact half.
        {"just above a half", "0.50000000000000001", 1},
        {"just below a half", "1.49999999999999999", 1},
        {"just above a half, odd side", "2.50000000000000001", 3},
        {"just below a negative half", "-0.49999999999999999", 0},
        {"half written in exponent form", "25e-1", 2},
        {"long whole part", "84.500000000000000000000", 84},
        {"far below one", "1e-400", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty optional never equals a number, so a text wrongly refused fails here too.
        EXPECT_EQ(textToInteger(c.text), c.expected);
    }
    EXPECT_EQ(textToInteger("84,5"), 84);
    EXPECT_EQ(textToInteger("85,5"), 86);
    EXPECT_EQ(textToInteger("85.5"), 86);
}

TEST(LocaleNumbers, IntegersOutOfRangeAreRejected) {
    // The range applies to the rounded result: 2147483647.5 rounds to the even 2147483648, one
    // past the largest.
    for (const char* text : {"2147483648", "-2147483649", "2147483647.5", "1e10"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(textToInteger(text).has_value());
    }
}

TEST(LocaleNumbers, GlobalCLocaleDoesNotLeakIn) {
    // Qt calls setlocale(LC_ALL, "") at start-up; conversions must not follow it.
    const std::locale previous = std::locale::global(kComma);
    // Read while the comma locale is the global one: a conversion that followed it could stop at
    // the period or refuse the text.
    const auto value = textToSingle("85.5");
    // Put back before the assertion, which leaves the function when it fails and would otherwise
    // leave the comma locale set for later tests.
    std::locale::global(previous);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(singleToText(*value, kClassic), "85.5");
}

}  // namespace
}  // namespace klas
