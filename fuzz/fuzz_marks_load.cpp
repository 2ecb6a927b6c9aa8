// Marks load: never more than 30 rows; what was loaded survives a save and a reload.
#include <locale>

#include "fuzz_file.h"
#include "marks_file.h"

using klas::MarksFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& path = klas::fuzz::inputFile(data, size);
    MarksFile::Table table;
    MarksFile::load(path, table, std::locale::classic());
    klas::fuzz::require(table.recordCount() >= 0 && table.recordCount() <= klas::kMaxRecords,
                        "the table holds 0 to 30 rows");
    klas::fuzz::require(!MarksFile::save(path, table).has_value(), "the table saves");
    MarksFile::Table back;
    klas::fuzz::require(MarksFile::load(path, back, std::locale::classic()).whole(),
                        "a saved file loads whole");
    klas::fuzz::require(back.recordCount() == table.recordCount(), "as many rows come back");
    for (int row = 1; row <= table.recordCount(); ++row) {
        for (int column = 1; column <= klas::kColumns; ++column) {
            klas::fuzz::require(back.at(row, column) == table.at(row, column), "numbers come back");
        }
    }
    return 0;
}
