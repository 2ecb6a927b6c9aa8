#include "field_file.h"

#include <charconv>
#include <cmath>
#include <locale>

#include "file_bytes.h"
#include "locale_numbers.h"

namespace klas {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Numbers on disk are locale-free: a whole number in plain digits, anything else in the
// shortest form that reads back the same, with a period.
std::string numberText(double value) {
    char buffer[400];
    const bool whole = std::isfinite(value) && value == std::trunc(value);
    const auto [end, ec] = whole ? std::to_chars(buffer, buffer + sizeof buffer, value,
                                                 std::chars_format::fixed)
                                 : std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    return text == "-0" ? "0" : text;
}

}  // namespace

FieldFile::FieldFile(std::filesystem::path path, Mode mode, std::string bytes)
    : m_path(std::move(path)), m_mode(mode), m_bytes(std::move(bytes)) {}

Result<FieldFile> FieldFile::openForInput(const std::filesystem::path& path) {
    auto bytes = readFileBytes(path);
    if (!bytes) return bytes.error();
    return FieldFile(path, Mode::Input, std::move(bytes).value());
}

FieldFile FieldFile::openForOutput(const std::filesystem::path& path) {
    return FieldFile(path, Mode::Output, {});
}

std::size_t FieldFile::lineEndAt(std::size_t pos) const {
    if (pos >= m_bytes.size()) return 0;
    if (m_bytes[pos] == '\r') {
        return pos + 1 < m_bytes.size() && m_bytes[pos + 1] == '\n' ? 2 : 1;
    }
    return m_bytes[pos] == '\n' ? 1 : 0;
}

bool FieldFile::atEnd() const {
    if (m_mode != Mode::Input) return true;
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

// Consumes everything up to and including the next comma or line end.
void FieldFile::consumeSeparator() {
    while (m_pos < m_bytes.size()) {
        if (m_bytes[m_pos] == ',') {
            ++m_pos;
            return;
        }
        if (lineEndAt(m_pos) > 0) {
            consumeLineEnd();
            return;
        }
        ++m_pos;
    }
}

Error FieldFile::pastEnd() const {
    return Error{m_path.string(), m_line, "reading past the end of the file", 0};
}

Result<std::string> FieldFile::readText() {
    if (atEnd()) return pastEnd();
    skipBlanks();
    m_valueLine = m_line;
    std::string value;
    if (m_bytes[m_pos] == '"') {
        ++m_pos;
        while (m_pos < m_bytes.size() && m_bytes[m_pos] != '"') {
            if (const std::size_t n = lineEndAt(m_pos); n > 0) {
                value.append(m_bytes, m_pos, n);
                m_pos += n;
                ++m_line;
            } else {
                value += m_bytes[m_pos++];
            }
        }
        consumeSeparator();
        return value;
    }
    while (m_pos < m_bytes.size() && m_bytes[m_pos] != ',' && lineEndAt(m_pos) == 0) {
        value += m_bytes[m_pos++];
    }
    consumeSeparator();
    return value;
}

Result<std::int32_t> FieldFile::readInteger() {
    if (atEnd()) return pastEnd();
    skipBlanks();
    m_valueLine = m_line;
    const std::size_t start = m_pos;
    while (m_pos < m_bytes.size() && !isBlank(m_bytes[m_pos]) && m_bytes[m_pos] != ',' &&
           lineEndAt(m_pos) == 0) {
        ++m_pos;
    }
    const auto number =
        textToInteger(std::string_view(m_bytes).substr(start, m_pos - start), std::locale::classic());
    skipBlanks();
    if (m_pos < m_bytes.size() && m_bytes[m_pos] == ',') {
        ++m_pos;
    } else {
        consumeLineEnd();
    }
    return number.value_or(0);
}

void FieldFile::writeLine(const std::vector<FieldValue>& values) {
    bool first = true;
    for (const FieldValue& value : values) {
        if (!first) m_bytes += ',';
        first = false;
        if (const auto* text = std::get_if<std::string>(&value)) {
            m_bytes += '"';
            m_bytes += *text;
            m_bytes += '"';
        } else {
            m_bytes += numberText(std::get<double>(value));
        }
    }
    m_bytes += "\r\n";
}

std::optional<Error> FieldFile::close() {
    const Mode mode = std::exchange(m_mode, Mode::Closed);
    if (mode != Mode::Output) return std::nullopt;
    return writeFileAtomically(m_path, m_bytes);
}

}  // namespace klas
