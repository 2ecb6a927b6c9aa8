#include "locale_numbers.h"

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
std::optional<std::string> canonicalNumber(std::string_view text, const std::locale& loc) {
    const char separator = std::use_facet<std::numpunct<char>>(loc).decimal_point();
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

}  // namespace

std::locale userLocale() {
    try {
        return std::locale("");
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

std::optional<float> textToSingle(std::string_view text, const std::locale& loc) {
    const auto canonical = canonicalNumber(text, loc);
    if (!canonical) return std::nullopt;
    if (auto value = parseCanonical<float>(*canonical)) return value;
    // from_chars also refuses values too small for single precision; those are 0 (or
    // subnormal), as a number so close to 0 is, not "no number".
    const auto wide = parseCanonical<double>(*canonical);
    if (wide && std::fabs(*wide) < 1.0) return static_cast<float>(*wide);
    return std::nullopt;
}

std::string singleToText(float value, const std::locale& loc) {
    if (value == 0.0f) return "0";  // also for -0
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                         std::chars_format::general, 7);
    std::string out(buffer, ec == std::errc() ? end : buffer);
    const char separator = std::use_facet<std::numpunct<char>>(loc).decimal_point();
    for (char& c : out) {
        if (c == '.') c = separator;
        if (c == 'e') c = 'E';
    }
    return out;
}

std::optional<std::int32_t> textToInteger(std::string_view text, const std::locale& loc) {
    const auto canonical = canonicalNumber(text, loc);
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
