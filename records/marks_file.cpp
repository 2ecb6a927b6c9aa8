#include "marks_file.h"

#include "drive_path.h"
#include "field_file.h"
#include "locale_numbers.h"

namespace klas {

std::filesystem::path MarksFile::defaultPath() { return nativePath(kDrivePath); }

LoadReport MarksFile::load(const std::filesystem::path& path, Table& table,
                           const std::locale& /*loc: numbers on disk are locale-free*/) {
    LoadReport report;
    auto opened = openForLoad(path, report);
    if (!opened) return report;
    FieldFile& file = *opened;
    int surplus = 0;
    int firstSurplusLine = 0;
    while (!file.atEnd()) {
        Table::Row row{};
        int read = 0;
        int recordLine = 0;
        for (; read < kColumns; ++read) {
            const auto value = file.readInteger();
            if (!value) break;
            if (read == 0) recordLine = file.valueLine();
            row[static_cast<std::size_t>(read)] = *value;
        }
        if (read < kColumns) {
            report.problems.push_back({path.string(), recordLine,
                                       "the file ends inside a record: it holds " +
                                           std::to_string(read) + " of the record's " +
                                           std::to_string(kColumns) + " numbers",
                                       0});
            break;
        }
        if (table.isFull()) {
            if (surplus++ == 0) firstSurplusLine = recordLine;
            continue;
        }
        (void)table.append(row);
    }
    if (surplus > 0) report.problems.push_back(surplusRecords(path, firstSurplusLine, surplus));
    return report;
}

std::optional<Error> MarksFile::save(const std::filesystem::path& path, const Table& table) {
    FieldFile file = FieldFile::openForOutput(path);
    for (int row = 1; row <= table.recordCount(); ++row) {
        std::vector<FieldValue> values;
        for (int column = 1; column <= kColumns; ++column) {
            values.emplace_back(static_cast<double>(table.at(row, column)));
        }
        file.writeLine(values);
    }
    return file.close();
}

std::string MarksFile::displayText(const Table& table, int row) {
    std::string text = std::to_string(table.at(row, 1));
    for (int column = 2; column <= kColumns; ++column) {
        text += "  ";
        text += std::to_string(table.at(row, column));
    }
    return text;
}

std::string MarksFile::idText(const Table& table, int row) {
    return std::to_string(table.at(row, 1));
}

Result<MarksFile::Table::Row, EntryError> MarksFile::rowFromEntry(const Entry& entry,
                                                                  const std::locale& loc) {
    Table::Row row{};
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const int column = static_cast<int>(i) + 1;
        if (entry[i].find_first_not_of(" \t") == std::string::npos) {
            return EntryError{column, "must not be empty"};
        }
        const auto value = textToInteger(entry[i], loc);
        if (!value) {
            return EntryError{column, textToSingle(entry[i], loc)
                                          ? "must be a whole number from -2147483648 to 2147483647"
                                          : "must be a number"};
        }
        row[i] = *value;
    }
    return row;
}

}  // namespace klas
