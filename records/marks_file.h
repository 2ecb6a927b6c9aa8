#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <locale>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "load_report.h"
#include "record_table.h"

namespace klas {

// The assignment marks: per student an ID and three marks, all whole numbers, stored as one
// line of four comma-separated numbers.
struct MarksFile {
    using Table = RecordTable<std::int32_t>;
    using Entry = std::array<std::string, kColumns>;

    static constexpr std::string_view kDrivePath = "C:\\klas318\\k318_assg_info.dat";

    // Where the marks file lives on this system.
    static std::filesystem::path defaultPath();

    // Reads the file at PATH into TABLE (which must be empty), four numbers a record whatever
    // the line breaks; a value that is not a number reads as 0. Reports a missing or unreadable
    // file, a file that ends inside a record, and records beyond the 30th (counted, not kept).
    static LoadReport load(const std::filesystem::path& path, Table& table, const std::locale& loc);

    // Replaces the file at PATH with rows 1 to recordCount of TABLE; the Error on failure.
    static std::optional<Error> save(const std::filesystem::path& path, const Table& table);

    // The list-box text of ROW: the four numbers joined by two spaces.
    static std::string displayText(const Table& table, int row);

    // The ID list's text of ROW: the ID in decimal.
    static std::string idText(const Table& table, int row);

    // The row for an entry of ID and three marks, each converted to a whole number by LOC
    // (halves to even). Refuses, naming the field, an empty text, one that is not a number,
    // and one outside the 32-bit range.
    static Result<Table::Row, EntryError> rowFromEntry(const Entry& entry, const std::locale& loc);
};

}  // namespace klas
