#pragma once

#include <cstdint>
#include <locale>
#include <optional>
#include <string>
#include <string_view>

namespace klas {

// The user's locale as the environment names it (LC_ALL, LC_NUMERIC, LANG); the classic
// locale when the named one is not installed.
std::locale userLocale();

// What the conversions take from a locale, looked up once where many numbers are converted.
struct NumberFormat {
    char decimalPoint = '.';
    static NumberFormat of(const std::locale& loc);
};

// Text to single-precision number: optional blanks, an optional sign, digits with at most one
// decimal separator (digits on at least one side), an optional exponent, optional blanks. The
// separator may be a period or a comma whatever the locale, so that a number written under
// one locale reads the same under any other; the locale decides only how numbers are written.
// Returns nothing for any other text and for values beyond the single-precision range; a
// value too small for it is 0, however small.
[[nodiscard]] std::optional<float> textToSingle(std::string_view text);

// Single-precision number to text in general format: at most 7 significant digits, no
// trailing zeros, no separator for a whole number, the locale's decimal separator, exponent
// form ("1E+10") only where fixed notation would need more than 7 digits.
std::string singleToText(float value, const std::locale& loc);
std::string singleToText(float value, NumberFormat format);

// The text of the number TEXT in general format (singleToText of textToSingle); nothing when
// it is not a number.
[[nodiscard]] std::optional<std::string> normaliseSingle(std::string_view text,
                                                         NumberFormat format);

// Text to 32-bit integer, accepting what textToSingle accepts; a fraction is rounded to the
// nearest integer, an exact half to the even neighbour, decided on the digits as written.
// Returns nothing for text that is not a number and for a result outside the 32-bit range.
[[nodiscard]] std::optional<std::int32_t> textToInteger(std::string_view text);

}  // namespace klas
