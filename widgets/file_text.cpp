#include "widgets/file_text.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <type_traits>

namespace klas {

namespace {

// The characters of bytes 0x80 to 0x9F; every other byte is the character of its own value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

constexpr std::array<char16_t, 256> byteTable() {
    std::array<char16_t, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b) {
        table[b] = b >= 0x80 && b <= 0x9F ? kHighControls[b - 0x80] : static_cast<char16_t>(b);
    }
    return table;
}

constexpr std::array<char16_t, 256> kByteToUtf16 = byteTable();

}  // namespace

QString fromFileBytes(std::string_view bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) *out++ = QChar(kByteToUtf16[static_cast<unsigned char>(c)]);
    return text;
}

Result<std::string, char32_t> toFileBytes(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
            bytes += static_cast<char>(unit);
            continue;
        }
        if (const auto* at = std::find(kHighControls.begin(), kHighControls.end(), unit);
            at != kHighControls.end()) {
            bytes += static_cast<char>(0x80 + (at - kHighControls.begin()));
            continue;
        }
        // Outside the Basic Multilingual Plane a character takes two units.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            return static_cast<char32_t>(QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
        }
        return static_cast<char32_t>(unit);
    }
    return bytes;
}

QString pathText(const std::filesystem::path& path) {
    // Windows' paths are UTF-16 and cross whole; elsewhere they are bytes in the locale's.
    if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>) {
        return QString::fromStdWString(path.wstring());
    } else {
        return QFile::decodeName(QByteArray::fromStdString(path.string()));
    }
}

}  // namespace klas
