// Register load: never more than 30 rows; a load that is whole loses nothing by a save: the
// saved file loads whole and gives the same table, and every ID and name stands in the input
// as it was, the marks in their normal form (read again, normalised again).
#include <cmath>
#include <filesystem>
#include <locale>
#include <string>
#include <string_view>

#include "fuzz/fuzz_file.h"
#include "platform/numbers/locale_numbers.h"
#include "records/register_file.h"

using klas::RegisterFile;

namespace {

// True when MARKS is the general format of a single: of the one it reads as, or of a
// neighbour of it, as seven digits do not always tell a single from its neighbours ("1E+28",
// written for the single above 1e28, reads as the one below, which is "9.999999E+27").
bool isNormalForm(const std::string& marks, const std::locale& loc) {
    const auto value = klas::textToSingle(marks);
    if (!value) return false;
    for (const float single :
         {*value, std::nextafter(*value, -INFINITY), std::nextafter(*value, INFINITY)}) {
        if (std::isfinite(single) && klas::singleToText(single, loc) == marks) return true;
    }
    return false;
}

}  // namespace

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
        klas::fuzz::require(isNormalForm(table.at(row, 4), loc),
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
        for (int column = 1; column < klas::kColumns; ++column) {
            klas::fuzz::require(back.at(row, column) == table.at(row, column), "rows come back");
        }
        // The marks are normalised again as they are read.
        klas::fuzz::require(
            back.at(row, 4) == klas::normaliseSingle(table.at(row, 4), klas::NumberFormat::of(loc)),
            "marks come back normalised");
    }
    return 0;
}
