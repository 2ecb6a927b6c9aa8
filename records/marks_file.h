#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <locale>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/data_folder.h"
#include "records/load_report.h"
#include "records/record_table.h"

namespace klas {

// The assignment marks: per student an ID and three marks, all whole numbers, stored as one
// line of four comma-separated numbers.
struct MarksFile {
    using Table = RecordTable<std::int32_t>;
    using Entry = std::array<std::string, kColumns>;

    static constexpr std::string_view kFileName = kMarksFileName;

    // The largest marks file the editor can write: 30 lines of four numbers of at most 11
    // characters ("-2147483648"), three commas and CR LF.
    static constexpr std::size_t kMaxFileBytes = std::size_t{kMaxRecords} * (kColumns * 11 + 3 + 2);

    // Reads BYTES, the content of the file at PATH, into TABLE (which must be empty), four
    // numbers a record whatever the line breaks; a value that is not a number reads as 0.
    // Reports, with their lines, what a save would not give back: a value that is empty or not
    // plain digits of a 32-bit integer (kept as read), a file that ends inside a record, and
    // records beyond the 30th (counted, not kept). Numbers on disk are locale-free: the locale
    // is taken as the register's parse takes it, and not used.
    [[nodiscard]] static LoadReport parse(const std::filesystem::path& path, std::string bytes,
                                          Table& table, const std::locale& loc);

    // The file's bytes for rows 1 to recordCount of TABLE.
    static std::string fileBytes(const Table& table);

    // The list-box text of ROW: the four numbers joined by two spaces.
    static std::string displayText(const Table& table, int row);

    // The ID list's text of ROW: the ID in decimal.
    static std::string idText(const Table& table, int row);

    // The row for an entry of ID and three marks, each converted to a whole number (halves to
    // even; a decimal period or comma, whatever the locale). Refuses, naming the field, an empty
    // text, one that is not a number, and one outside the 32-bit range.
    static Result<Table::Row> rowFromEntry(const Entry& entry, const std::locale& loc);
};

}  // namespace klas
