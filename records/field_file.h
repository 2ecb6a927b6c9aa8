#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/problem.h"
#include "records/record_table.h"

namespace klas {

// One value of a written line: text is written in double quotes, a number in plain decimal.
// The files hold whole numbers and text only.
using FieldValue = std::variant<std::string, std::int32_t>;

// A cursor on one file of comma-separated values, one record a CR LF line, in one direction.
// Reading takes the file whole at open; writing collects the lines and replaces the file in
// one step at close, so a failed write never leaves it torn.
class FieldFile {
public:
    // Opens PATH for reading at its first byte. The Problem carries errno ENOENT when the file
    // does not exist, else the reason: a file that is not regular or holds more than MAXBYTES
    // is refused unread.
    static Result<FieldFile> openForInput(const std::filesystem::path& path,
                                          std::size_t maxBytes = kMaxRegisterBytes);

    // A reading cursor on BYTES, the content of the file at PATH read already.
    static FieldFile overBytes(const std::filesystem::path& path, std::string bytes);

    // Opens PATH for writing; the file is replaced by what is written once close succeeds.
    static FieldFile openForOutput(const std::filesystem::path& path);

    // True when nothing but blanks and line ends remains unread.
    bool atEnd() const;

    // The next value as text: a quoted value without its quotes, else everything up to the
    // next comma or line end. Fails only when nothing remains to be read.
    Result<std::string> readText();

    // The same as readText, as a view of the file's bytes that stays valid while the file is
    // open: for readers that take the value apart rather than keep it.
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

    // What has been written so far, as the file will hold it.
    const std::string& writtenBytes() const { return m_bytes; }

    // Writes VALUES as one line: commas between them, CR LF after them.
    void writeLine(const std::vector<FieldValue>& values);

    // Ends the file. After writing, returns the Problem of a replacement that failed; the old
    // file is then as it was.
    [[nodiscard]] std::optional<Problem> close();

private:
    enum class Mode { Input, Output, Closed };
    FieldFile(std::filesystem::path path, Mode mode, std::string bytes);

    std::size_t lineEndAt(std::size_t pos) const;
    void skipBlanks();
    void consumeLineEnd();
    bool consumeSeparator();
    Problem pastEnd() const;

    std::filesystem::path m_path;
    Mode m_mode;
    std::string m_bytes;  // the file when reading, the lines written so far when writing
    std::size_t m_pos = 0;
    int m_line = 1;
    int m_valueLine = 0;
    Fault m_valueFault = Fault::None;
    std::string_view m_numberText;
};

}  // namespace klas
