// Register load: never more than 30 rows; a load that is whole loses nothing by a save: the
// saved file loads whole and gives the same table, and every ID and name stands in the input
// as it was, the marks in their normal form.
#include <filesystem>
#include <locale>
#include <string>
#include <string_view>

#include "fuzz/fuzz_file.h"
#include "platform/locale_numbers.h"
#include "records/register_file.h"

using klas::RegisterFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = "k318_info.dat";
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::locale& loc = std::locale::classic();
    RegisterFile::Table table;
    const klas::LoadReport report = RegisterFile::parse(path, std::string(input), table, loc);
    klas::fuzz::require(table.recordCount() >= 0 && table.recordCount() <= klas::kMaxRecords,
                        "the table holds 0 to 30 rows");
    klas::fuzz::require(!report.missing, "an existing file is not missing");
    for (int row = 1; row <= table.recordCount(); ++row) {
        const auto marks = klas::normaliseSingle(table.at(row, 4), klas::NumberFormat::of(loc));
        klas::fuzz::require(marks.has_value() && *marks == table.at(row, 4),
                            "stored marks are a number in normal form");
    }
    if (!report.whole()) return 0;

    for (int row = 1; row <= table.recordCount(); ++row) {
        for (int column = 1; column <= 3; ++column) {
            klas::fuzz::require(input.find(table.at(row, column)) != std::string_view::npos,
                                "IDs and names are taken from the file unchanged");
        }
    }
    RegisterFile::Table back;
    klas::fuzz::require(
        RegisterFile::parse(path, RegisterFile::fileBytes(table), back, loc).whole(),
        "a saved file loads whole");
    klas::fuzz::require(back.recordCount() == table.recordCount(), "as many rows come back");
    for (int row = 1; row <= table.recordCount(); ++row) {
        for (int column = 1; column <= klas::kColumns; ++column) {
            klas::fuzz::require(back.at(row, column) == table.at(row, column), "rows come back");
        }
    }
    return 0;
}
