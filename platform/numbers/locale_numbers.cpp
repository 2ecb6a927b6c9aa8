#include "platform/numbers/locale_numbers.h"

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

bool isDecimalSeparator(char c) { return c == '.' || c == ','; }

// Checks the number's shape and rewrites it with a period as decimal separator, so that the
// locale-free std::from_chars can convert it. from_chars alone would also take "inf" or "nan".
// Either separator is taken, whatever the locale: a file or an entry made under another
// locale means the same number, and as no group separator is ever taken, one separator can
// only be the decimal one.
std::optional<std::string> canonicalNumber(std::string_view text) {
    const std::string_view s = trimBlanks(text);
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    // The digits from I on, appended to OUT in one piece; how many there were.
    auto digitsFrom = [&] {
        const std::size_t start = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        out.append(s, start, i - start);
        return i - start;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') out += '-';
        ++i;
    }
    std::size_t digits = digitsFrom();
    if (i < s.size() && isDecimalSeparator(s[i])) {
        out += '.';
        ++i;
        digits += digitsFrom();
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        out += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
        if (digitsFrom() == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    return out;
}

template <class F>
std::optional<F> parseCanonical(const std::string& s, std::errc* failure = nullptr) {
    F value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
        if (failure != nullptr) *failure = ec;
        return std::nullopt;
    }
    return value;
}

// A number in the canonical form as its decimal digits, without leading or trailing zeros,
// and the place of its decimal point among them: the value is 0.DIGITS times 10^POINT.
// Exact whatever the number of digits, so that halves and magnitudes are decided on the
// digits as written, not on a conversion.
struct Decimal {
    bool negative = false;
    std::string digits;  // empty for zero
    long long point = 0;
};

Decimal decimalOf(std::string_view canonical) {
    Decimal d;
    std::size_t i = 0;
    if (i < canonical.size() && canonical[i] == '-') {
        d.negative = true;
        ++i;
    }
    // The digits before and after the point, each run appended in one piece.
    auto digitRun = [&] {
        const std::size_t start = i;
        while (i < canonical.size() && isDigit(canonical[i])) ++i;
        d.digits.append(canonical, start, i - start);
        return static_cast<long long>(i - start);
    };
    const long long intDigits = digitRun();
    if (i < canonical.size() && canonical[i] == '.') {
        ++i;
        digitRun();
    }
    long long exponent = 0;
    if (i < canonical.size() && canonical[i] == 'e') {
        ++i;
        const bool negativeExponent = i < canonical.size() && canonical[i] == '-';
        if (i < canonical.size() && (canonical[i] == '-' || canonical[i] == '+')) ++i;
        // Saturated: far beyond any exponent that changes the outcome.
        for (; i < canonical.size() && isDigit(canonical[i]); ++i) {
            exponent = std::min(exponent * 10 + (canonical[i] - '0'), 1'000'000'000LL);
        }
        if (negativeExponent) exponent = -exponent;
    }
    const std::size_t leading = std::min(d.digits.find_first_not_of('0'), d.digits.size());
    d.digits.erase(0, leading);
    d.point = intDigits - static_cast<long long>(leading) + exponent;
    const std::size_t last = d.digits.find_last_not_of('0');
    d.digits.erase(last == std::string::npos ? 0 : last + 1);
    return d;
}

// The digits of VALUE as %.7g prints them.
std::string sevenDigits(float value) {
    char buffer[32];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

}  // namespace

std::optional<std::string> normaliseSingle(std::string_view text, NumberFormat format) {
    const auto value = textToSingle(text);
    if (!value) return std::nullopt;
    return singleToText(*value, format);
}

NumberFormat NumberFormat::of(const std::locale& loc) {
    return {std::use_facet<std::numpunct<char>>(loc).decimal_point()};
}

std::optional<float> textToSingle(std::string_view text) {
    const auto canonical = canonicalNumber(text);
    if (!canonical) return std::nullopt;
    const Decimal d = decimalOf(*canonical);
    // Below 1e-46 even the smallest subnormal is more than twice as large: the value is 0.
    if (d.digits.empty() || d.point <= -46) return d.negative ? -0.0f : 0.0f;
    if (d.point > 39) return std::nullopt;  // 1e39 and above is beyond single precision
    std::errc failure{};
    if (auto value = parseCanonical<float>(*canonical, &failure)) return value;
    if (failure != std::errc::result_out_of_range || d.point > 0) return std::nullopt;
    // from_chars refuses a value too small for a normal float; such a value is the nearest
    // subnormal, or 0, as a number so close to 0 is, not "no number".
    const auto wide = parseCanonical<double>(*canonical);
    return wide ? static_cast<float>(*wide) : 0.0f;
}

std::string singleToText(float value, const std::locale& loc) {
    return singleToText(value, NumberFormat::of(loc));
}

std::string singleToText(float value, NumberFormat format) {
    if (value == 0.0f) return "0";  // also for -0
    std::string out = sevenDigits(value);
    for (char& c : out) {
        if (c == '.') c = format.decimalPoint;
        if (c == 'e') c = 'E';
    }
    return out;
}

std::optional<std::int32_t> textToInteger(std::string_view text) {
    const auto canonical = canonicalNumber(text);
    if (!canonical) return std::nullopt;
    const Decimal d = decimalOf(*canonical);
    if (d.digits.empty()) return 0;
    if (d.point > 10) return std::nullopt;  // 1e10 and above
    // The whole part and the first fractional digits, read off the digits as written.
    std::int64_t whole = 0;
    for (long long i = 0; i < d.point; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        whole = whole * 10 + (at < d.digits.size() ? d.digits[at] - '0' : 0);
    }
    const std::string_view fraction =
        d.point >= 0 && static_cast<std::size_t>(d.point) < d.digits.size()
            ? std::string_view(d.digits).substr(static_cast<std::size_t>(d.point))
            : std::string_view();
    // With trailing zeros gone, a fraction "5" alone is exactly one half.
    if (d.point >= 0 && !fraction.empty()) {
        const bool up = fraction[0] > '5' || (fraction[0] == '5' && fraction.size() > 1) ||
                        (fraction == "5" && whole % 2 != 0);
        if (up) ++whole;
    }
    if (d.negative) whole = -whole;
    if (whole < std::numeric_limits<std::int32_t>::min() ||
        whole > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(whole);
}

}  // namespace klas
