// Register load: never more than 30 rows; rows that could be entered survive a save and a
// reload unchanged, the normalised marks included.
#include <locale>

#include "fuzz_file.h"
#include "register_file.h"

using klas::RegisterFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& path = klas::fuzz::inputFile(data, size);
    const std::locale& loc = std::locale::classic();
    RegisterFile::Table table;
    const klas::LoadReport report = RegisterFile::load(path, table, loc);
    klas::fuzz::require(table.recordCount() >= 0 && table.recordCount() <= klas::kMaxRecords,
                        "the table holds 0 to 30 rows");
    klas::fuzz::require(!report.missing, "an existing file is not missing");

    bool enterable = true;
    for (int row = 1; row <= table.recordCount(); ++row) {
        klas::fuzz::require(RegisterFile::normaliseMarks(table.at(row, 4), loc).has_value(),
                            "stored marks are a number");
        const auto again = RegisterFile::rowFromEntry(
            {table.at(row, 1), table.at(row, 2), table.at(row, 3), table.at(row, 4)}, loc);
        enterable = enterable && again.ok();
    }
    if (!enterable) return 0;
    klas::fuzz::require(!RegisterFile::save(path, table).has_value(), "the table saves");
    RegisterFile::Table back;
    klas::fuzz::require(RegisterFile::load(path, back, loc).whole(), "a saved file loads whole");
    klas::fuzz::require(back.recordCount() == table.recordCount(), "as many rows come back");
    for (int row = 1; row <= table.recordCount(); ++row) {
        for (int column = 1; column <= klas::kColumns; ++column) {
            klas::fuzz::require(back.at(row, column) == table.at(row, column), "rows come back");
        }
    }
    return 0;
}
