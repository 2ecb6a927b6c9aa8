#include "locale_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace klas {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Checks the number's shape and rewrites it with a period as decimal separator, so that the
// locale-free std::from_chars can convert it. from_chars alone would also take "inf" or "nan".
std::optional<std::string> canonicalNumber(std::string_view text, char separator) {
    std::string_view s = trimBlanks(text);
    std::string out;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') out += '-';
        ++i;
    }
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) {
        out += s[i++];
        ++digits;
    }
    if (i < s.size() && s[i] == separator) {
        out += '.';
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            out += s[i++];
            ++digits;
        }
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        out += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
        std::size_t expDigits = 0;
        while (i < s.size() && isDigit(s[i])) {
            out += s[i++];
            ++expDigits;
        }
        if (expDigits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    return out;
}

template <class F>
std::optional<F> parseCanonical(const std::string& s) {
    F value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The digits of VALUE as %.7g prints them, the slow but exact way.
std::string sevenDigits(float value) {
    char buffer[32];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

// The same digits the fast way, where that is provably the same: between 1e-3 and 1e7 %.7g
// writes fixed notation, and there half a float's spacing is less than half a unit of the
// 7th digit (or the value is whole), so a shortest representation of at most 7 significant
// digits is exactly what rounding to 7 digits gives. (Just below 1e-3 the float spacing is
// too wide for that.) Nothing where this does not apply.
std::optional<std::string> sevenDigitsFast(float value) {
    const float magnitude = std::fabs(value);
    if (!(magnitude >= 1e-3f && magnitude < 1e7f)) return std::nullopt;
    char buffer[32];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return std::nullopt;
    int significant = 0;
    bool leading = true;
    for (const char* p = buffer; p != end; ++p) {
        if (*p < '0' || *p > '9') continue;
        if (leading && *p == '0') continue;
        leading = false;
        ++significant;
    }
    // Trailing zeros of a whole number are not significant to the shortest form but are
    // digits here; a whole number below 1e7 has at most 7 digits anyway.
    const bool whole = std::find(buffer, end, '.') == end;
    if (!whole && significant > 7) return std::nullopt;
    return std::string(buffer, end);
}

// True when TEXT is what singleToText writes for the number it stands for: no blanks, sign
// only when negative, no leading zeros, no trailing fractional zeros, no exponent, at most
// 7 significant digits, between 1e-3 and 1e7. In that range a decimal of at most 7 digits
// comes back from the nearest float unchanged, for the reason given at sevenDigitsFast.
bool inGeneralFormat(std::string_view text, char separator) {
    std::size_t i = text.starts_with('-') ? 1 : 0;
    const std::size_t intStart = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    const std::size_t intDigits = i - intStart;
    if (intDigits == 0 || (intDigits > 1 && text[intStart] == '0')) return false;
    const bool intIsZero = text[intStart] == '0';
    if (i == text.size()) return !(intIsZero && intStart == 1) && intDigits <= 7;  // "-0" is "0"
    if (text[i] != separator) return false;
    const std::size_t fracStart = ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
    if (i != text.size() || i == fracStart || text.back() == '0') return false;
    std::size_t significant = intIsZero ? 0 : intDigits;
    std::size_t j = fracStart;
    if (intIsZero) {
        while (j < text.size() && text[j] == '0') ++j;
        if (j - fracStart > 2) return false;  // below 1e-3
    }
    significant += text.size() - j;
    return significant <= 7;
}

}  // namespace

std::optional<std::string> normaliseSingle(std::string_view text, NumberFormat format) {
    if (inGeneralFormat(text, format.decimalPoint)) return std::string(text);
    const auto value = textToSingle(text, format);
    if (!value) return std::nullopt;
    return singleToText(*value, format);
}

NumberFormat NumberFormat::of(const std::locale& loc) {
    return {std::use_facet<std::numpunct<char>>(loc).decimal_point()};
}

std::locale userLocale() {
    try {
        return std::locale("");
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

std::optional<float> textToSingle(std::string_view text, const std::locale& loc) {
    return textToSingle(text, NumberFormat::of(loc));
}

std::optional<float> textToSingle(std::string_view text, NumberFormat format) {
    const auto canonical = canonicalNumber(text, format.decimalPoint);
    if (!canonical) return std::nullopt;
    if (auto value = parseCanonical<float>(*canonical)) return value;
    // from_chars also refuses values too small for single precision; those are 0 (or
    // subnormal), as a number so close to 0 is, not "no number".
    const auto wide = parseCanonical<double>(*canonical);
    if (wide && std::fabs(*wide) < 1.0) return static_cast<float>(*wide);
    return std::nullopt;
}

std::string singleToText(float value, const std::locale& loc) {
    return singleToText(value, NumberFormat::of(loc));
}

std::string singleToText(float value, NumberFormat format) {
    if (value == 0.0f) return "0";  // also for -0
    std::string out = sevenDigitsFast(value).value_or(std::string());
    if (out.empty()) out = sevenDigits(value);
    for (char& c : out) {
        if (c == '.') c = format.decimalPoint;
        if (c == 'e') c = 'E';
    }
    return out;
}

std::optional<std::int32_t> textToInteger(std::string_view text, const std::locale& loc) {
    return textToInteger(text, NumberFormat::of(loc));
}

std::optional<std::int32_t> textToInteger(std::string_view text, NumberFormat format) {
    const auto canonical = canonicalNumber(text, format.decimalPoint);
    if (!canonical) return std::nullopt;
    const auto value = parseCanonical<double>(*canonical);
    if (!value) return std::nullopt;
    double rounded = std::floor(*value);
    const double fraction = *value - rounded;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) {
        rounded += 1.0;
    }
    if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(rounded);
}

}  // namespace klas
