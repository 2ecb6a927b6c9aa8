#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace klas {

// The data files are 8-bit text in the Windows-1252 code page. The five byte values that
// Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 control
// characters of the same number, as Windows itself converts them, so every byte survives.

// Bytes in the code page to UTF-8 text; never fails.
std::string codePageToUtf8(std::string_view bytes);

struct CodePageText {
    std::string bytes;                   // the converted text, complete when ok()
    std::optional<char32_t> unmappable;  // the first character with no byte in the code page
    bool invalidUtf8 = false;            // the input was not well-formed UTF-8
    bool ok() const { return !unmappable && !invalidUtf8; }
};

// UTF-8 text to bytes in the code page. Reports, rather than replaces, the first character
// the code page cannot hold and input that is not UTF-8.
CodePageText utf8ToCodePage(std::string_view utf8);

}  // namespace klas
