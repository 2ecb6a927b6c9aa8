#include "records/field_file.h"

#include <algorithm>
#include <charconv>

#include "platform/numbers/locale_numbers.h"

namespace klas {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// How many characters of S come before the first one for which STOP is true.
template <class Stop>
std::size_t lengthBefore(std::string_view s, Stop stop) {
    return static_cast<std::size_t>(std::find_if(s.begin(), s.end(), stop) - s.begin());
}

}  // namespace

FieldFile::FieldFile(std::filesystem::path path, std::string bytes)
    : m_path(std::move(path)), m_bytes(std::move(bytes)) {}

FieldFile FieldFile::overBytes(const std::filesystem::path& path, std::string bytes) {
    return FieldFile(path, std::move(bytes));
}

std::size_t FieldFile::lineEndAt(std::size_t pos) const {
    if (pos >= m_bytes.size()) return 0;
    if (m_bytes[pos] == '\r') {
        return pos + 1 < m_bytes.size() && m_bytes[pos + 1] == '\n' ? 2 : 1;
    }
    return m_bytes[pos] == '\n' ? 1 : 0;
}

bool FieldFile::atEnd() const {
    for (std::size_t i = m_pos; i < m_bytes.size(); ++i) {
        const char c = m_bytes[i];
        if (!isBlank(c) && c != '\r' && c != '\n') return false;
    }
    return true;
}

void FieldFile::skipBlanks() {
    while (m_pos < m_bytes.size() && isBlank(m_bytes[m_pos])) ++m_pos;
}

void FieldFile::consumeLineEnd() {
    if (const std::size_t n = lineEndAt(m_pos); n > 0) {
        m_pos += n;
        ++m_line;
    }
}

// Consumes everything up to and including the next comma or line end; true when that was
// more than blanks.
bool FieldFile::consumeSeparator() {
    bool skippedText = false;
    while (m_pos < m_bytes.size()) {
        if (m_bytes[m_pos] == ',') {
            ++m_pos;
            return skippedText;
        }
        if (lineEndAt(m_pos) > 0) {
            consumeLineEnd();
            return skippedText;
        }
        skippedText = skippedText || !isBlank(m_bytes[m_pos]);
        ++m_pos;
    }
    return skippedText;
}

Problem FieldFile::pastEnd() const {
    Problem problem{ProblemKind::PastEnd, m_path};
    problem.line = m_line;
    return problem;
}

Result<std::string> FieldFile::readText() {
    auto view = readTextView();
    if (!view) return view.error();
    return std::string(*view);
}

Result<std::string_view> FieldFile::readTextView() {
    if (atEnd()) return pastEnd();
    skipBlanks();
    m_valueLine = m_line;
    m_valueFault = Fault::None;
    const std::string_view rest = std::string_view(m_bytes).substr(m_pos);
    if (rest.front() == '"') {
        // Up to the closing quote, line ends included: they are part of the value.
        std::size_t close = rest.find('"', 1);
        if (close == std::string_view::npos) {
            close = rest.size();
            m_valueFault = Fault::UnclosedQuote;
        }
        const std::string_view value = rest.substr(1, close - 1);
        if (value.find('\r') != std::string_view::npos ||
            value.find('\n') != std::string_view::npos) {
            for (std::size_t i = 0; i < value.size(); ++i) {
                const bool crlf = value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n';
                if ((value[i] == '\r' && !crlf) || value[i] == '\n') ++m_line;
            }
        }
        m_pos += close;
        if (close < rest.size()) ++m_pos;  // the closing quote
        if (consumeSeparator()) m_valueFault = Fault::TextAfterQuote;
        return value;
    }
    const std::size_t end = lengthBefore(rest, [](char c) { return c == ',' || isLineEnd(c); });
    m_pos += end;
    consumeSeparator();
    return rest.substr(0, end);
}

Result<std::int32_t> FieldFile::readInteger() {
    if (atEnd()) return pastEnd();
    skipBlanks();
    m_valueLine = m_line;
    const std::string_view rest = std::string_view(m_bytes).substr(m_pos);
    const std::string_view token = rest.substr(
        0, lengthBefore(rest, [](char c) { return isBlank(c) || c == ',' || isLineEnd(c); }));
    m_pos += token.size();
    m_numberText = token;
    m_valueFault = Fault::None;
    std::int32_t number = 0;
    // Plain digits, as this suite writes them (a plus sign aside), directly; anything else by
    // the full rules, and reported.
    const std::string_view digits = token.starts_with('+') ? token.substr(1) : token;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size() ||
        digits.starts_with('-') != token.starts_with('-')) {
        number = textToInteger(token).value_or(0);
        m_valueFault = token.empty() ? Fault::EmptyNumber : Fault::NotWholeNumber;
    }
    skipBlanks();
    if (m_pos < m_bytes.size() && m_bytes[m_pos] == ',') {
        ++m_pos;
    } else {
        consumeLineEnd();
    }
    return number;
}

void FieldFile::writeLine(std::string& bytes, const std::vector<FieldValue>& values) {
    bool first = true;
    for (const FieldValue& value : values) {
        if (!first) bytes += ',';
        first = false;
        if (const auto* text = std::get_if<std::string>(&value)) {
            bytes += '"';
            bytes += *text;
            bytes += '"';
        } else {
            // Locale-free: a minus sign and the digits.
            bytes += std::to_string(std::get<std::int32_t>(value));
        }
    }
    bytes += "\r\n";
}

}  // namespace klas
