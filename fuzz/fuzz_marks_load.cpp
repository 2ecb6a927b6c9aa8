// Marks load: never more than 30 rows; a load that is whole loses nothing by a save: the saved
// file loads whole and gives the same numbers. Whatever was loaded survives a save and a
// reload.
#include <filesystem>
#include <locale>
#include <string>
#include <string_view>

#include "fuzz/fuzz_file.h"
#include "records/marks_file.h"

using klas::MarksFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = "k318_assg_info.dat";
    const std::locale& loc = std::locale::classic();
    MarksFile::Table table;
    const bool whole =
        MarksFile::parse(path, std::string(reinterpret_cast<const char*>(data), size), table, loc)
            .whole();
    klas::fuzz::require(table.recordCount() >= 0 && table.recordCount() <= klas::kMaxRecords,
                        "the table holds 0 to 30 rows");
    MarksFile::Table back;
    klas::fuzz::require(MarksFile::parse(path, MarksFile::fileBytes(table), back, loc).whole(),
                        "a saved file loads whole");
    klas::fuzz::require(back.recordCount() == table.recordCount(), "as many rows come back");
    for (int row = 1; row <= table.recordCount(); ++row) {
        for (int column = 1; column <= klas::kColumns; ++column) {
            klas::fuzz::require(back.at(row, column) == table.at(row, column), "numbers come back");
        }
    }
    if (!whole) return 0;
    // A whole load's numbers are the file's own digits, not a 0 or a rounding in their place.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (int row = 1; row <= table.recordCount(); ++row) {
        for (int column = 1; column <= klas::kColumns; ++column) {
            std::string digits = std::to_string(table.at(row, column));
            if (digits.starts_with('-')) digits.erase(0, 1);
            klas::fuzz::require(input.find(digits) != std::string_view::npos,
                                "numbers are taken from the file unchanged");
        }
    }
    return 0;
}
