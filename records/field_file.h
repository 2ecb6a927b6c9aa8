#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/problems/problem.h"
#include "records/record_table.h"

namespace klas {

// One value of a written line: text is written in double quotes, a number in plain decimal.
// The files hold whole numbers and text only.
using FieldValue = std::variant<std::string, std::int32_t>;

// A reading cursor on the content of one file of comma-separated values, one record a CR LF
// line, and the writing of such lines.
class FieldFile {
public:
    // A reading cursor on BYTES, the content of the file at PATH, at its first byte.
    static FieldFile overBytes(const std::filesystem::path& path, std::string bytes);

    // Writes VALUES onto BYTES as one line: commas between them, CR LF after them.
    static void writeLine(std::string& bytes, const std::vector<FieldValue>& values);

    // True when nothing but blanks and line ends remains unread.
    bool atEnd() const;

    // The next value as text: a quoted value without its quotes, else everything up to the
    // next comma or line end. Fails only when nothing remains to be read.
    Result<std::string> readText();

    // The same as readText, as a view of the file's bytes that stays valid while the cursor
    // lives: for readers that take the value apart rather than keep it.
    Result<std::string_view> readTextView();

    // The next value, up to a blank, comma or line end, as a 32-bit integer; text that is not a
    // number within that range reads as 0. Fails only when nothing remains to be read.
    Result<std::int32_t> readInteger();

    // The line (from 1) on which the value read last began.
    int valueLine() const { return m_valueLine; }

    // What was not as this suite writes it about the value read last. Reading goes on by the
    // rules above; a loader reports these, as a save would not give the file back.
    enum class Fault {
        None,
        UnclosedQuote,   // a quoted text ran to the end of the file
        TextAfterQuote,  // text between a closing quote and the next comma or line end
        EmptyNumber,     // no characters where a number should be: an empty line or ",,"
        NotWholeNumber,  // not plain digits of a 32-bit integer: read by the rules, or as 0
    };
    Fault valueFault() const { return m_valueFault; }

    // The characters of the number read last, as they stand in the file.
    std::string_view valueText() const { return m_numberText; }

private:
    FieldFile(std::filesystem::path path, std::string bytes);

    std::size_t lineEndAt(std::size_t pos) const;
    void skipBlanks();
    void consumeLineEnd();
    bool consumeSeparator();
    Problem pastEnd() const;

    std::filesystem::path m_path;
    std::string m_bytes;  // the file's content
    std::size_t m_pos = 0;
    int m_line = 1;
    int m_valueLine = 0;
    Fault m_valueFault = Fault::None;
    std::string_view m_numberText;
};

}  // namespace klas
