#pragma once

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/problems/problem.h"

namespace klas {

// The one crossing between the data files' bytes and the text that widgets show. The files
// are 8-bit text in the Windows-1252 code page; below the widgets every text of a file is
// such bytes, and here alone it becomes a QString and back. The five byte values that
// Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 control
// characters of the same number, as Windows converts them, so that every byte survives.

// BYTES as text; every byte has its character.
QString fromFileBytes(std::string_view bytes);

// TEXT as bytes; the first character (as a Unicode code point) that the code page cannot
// hold when there is one.
[[nodiscard]] Result<std::string, char32_t> toFileBytes(const QString& text);

// A path as the system names it.
QString pathText(const std::filesystem::path& path);

}  // namespace klas
