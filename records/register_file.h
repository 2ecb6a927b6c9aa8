#pragma once

#include <array>
#include <filesystem>
#include <locale>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/data_folder.h"
#include "records/load_report.h"
#include "records/record_table.h"

namespace klas {

// The class register: per student an ID, family name, given name and total marks, stored
// as one quoted line with two spaces after each of the four parts.
struct RegisterFile {
    using Table = RecordTable<std::string>;
    using Entry = std::array<std::string, kColumns>;

    static constexpr std::string_view kFileName = kRegisterFileName;

    // The largest register the editor can write.
    static constexpr std::size_t kMaxFileBytes = kMaxRegisterBytes;

    // Reads BYTES, the content of the file at PATH, into TABLE (which must be empty) and
    // reports, with their lines, what a save would not give back: lines that do not split
    // into four parts, whose marks are not a number or whose closing quote is missing
    // (skipped), a double quote inside a part or text after a closing quote (kept as read),
    // and records beyond the 30th (counted, not kept).
    [[nodiscard]] static LoadReport parse(const std::filesystem::path& path, std::string bytes,
                                          Table& table, const std::locale& loc);

    // The file's bytes for rows 1 to recordCount of TABLE.
    static std::string fileBytes(const Table& table);

    // The list-box text of ROW: the four columns joined by two spaces.
    static std::string displayText(const Table& table, int row);

    // The ID list's text of ROW: column 1.
    static std::string idText(const Table& table, int row);

    // The row for an entry of ID, family name, given name and marks, with the marks
    // normalised. Refuses, naming the field, what the next load could not give back.
    static Result<Table::Row> rowFromEntry(const Entry& entry, const std::locale& loc);
};

}  // namespace klas
