#include "records/marks_file.h"

#include "platform/numbers/locale_numbers.h"
#include "records/field_file.h"

namespace klas {

LoadReport MarksFile::parse(const std::filesystem::path& path, std::string bytes, Table& table,
                            const std::locale& /*loc*/) {
    LoadReport report;
    if (!checkTextForm(path, bytes, report)) return report;
    FieldFile file = FieldFile::overBytes(path, std::move(bytes));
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
            // Kept as read, but a save would write another value, or shift the ones after it.
            if (file.valueFault() == FieldFile::Fault::EmptyNumber) {
                report.problems.push_back(
                    lineProblem(RecordKind::NumberMissing, path, file.valueLine()));
            } else if (file.valueFault() == FieldFile::Fault::NotWholeNumber) {
                report.problems.push_back(lineProblem(RecordKind::NotAWholeNumber, path,
                                                      file.valueLine(), file.valueText()));
            }
        }
        if (read < kColumns) {
            Problem cut = lineProblem(RecordKind::EndsInsideRecord, path, recordLine);
            cut.number = static_cast<std::uintmax_t>(read);
            report.problems.push_back(std::move(cut));
            break;
        }
        if (table.isFull()) {
            if (surplus++ == 0) firstSurplusLine = recordLine;
            continue;
        }
        (void)table.append(row);
    }
    if (surplus > 0) report.problems.push_back(tooManyRecords(path, firstSurplusLine, surplus));
    return report;
}

std::string MarksFile::fileBytes(const Table& table) {
    std::string bytes;
    for (int row = 1; row <= table.recordCount(); ++row) {
        std::vector<FieldValue> values;
        for (int column = 1; column <= kColumns; ++column) {
            values.emplace_back(table.at(row, column));
        }
        FieldFile::writeLine(bytes, values);
    }
    return bytes;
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

// Whole numbers need no locale; either decimal separator is read in any.
Result<MarksFile::Table::Row> MarksFile::rowFromEntry(const Entry& entry,
                                                      const std::locale& /*loc*/) {
    Table::Row row{};
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const int column = static_cast<int>(i) + 1;
        if (entry[i].find_first_not_of(" \t") == std::string::npos) {
            return entryProblem(RecordKind::EntryEmpty, column);
        }
        const auto value = textToInteger(entry[i]);
        if (!value) {
            return entryProblem(textToSingle(entry[i]) ? RecordKind::EntryOutOfRange
                                                       : RecordKind::EntryNotAWholeNumber,
                                column);
        }
        row[i] = *value;
    }
    return row;
}

}  // namespace klas
