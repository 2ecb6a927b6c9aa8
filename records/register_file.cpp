#include "records/register_file.h"

#include "platform/numbers/locale_numbers.h"
#include "records/field_file.h"

namespace klas {

namespace {

constexpr std::string_view kSeparator = "  ";

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Why TEXT cannot be stored as an ID or name, if it cannot.
std::optional<RecordKind> unstorable(std::string_view text, bool mayBeEmpty) {
    if (text.empty() && !mayBeEmpty) return RecordKind::EntryEmpty;
    if (text.find(' ') != std::string_view::npos) return RecordKind::EntryHasSpace;
    if (text.find('"') != std::string_view::npos) return RecordKind::EntryHasQuote;
    if (text.find_first_of("\r\n") != std::string_view::npos) return RecordKind::EntryHasLineBreak;
    return std::nullopt;
}

// The four parts of a stored line, split at spaces; nothing when fewer than four.
std::optional<RegisterFile::Entry> split(std::string_view line) {
    std::optional<RegisterFile::Entry> parts(std::in_place);
    std::string_view rest = line;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        (*parts)[i].assign(rest.data(), space);
        rest = trimSpaces(rest.substr(space));
    }
    (*parts)[3].assign(rest.data(), rest.size());
    return parts;
}

}  // namespace

LoadReport RegisterFile::parse(const std::filesystem::path& path, std::string bytes, Table& table,
                               const std::locale& loc) {
    LoadReport report;
    if (!checkTextForm(path, bytes, report)) return report;
    FieldFile file = FieldFile::overBytes(path, std::move(bytes));
    const NumberFormat format = NumberFormat::of(loc);
    auto problem = [&](RecordKind kind, std::string_view value = {}) {
        report.problems.push_back(lineProblem(kind, path, file.valueLine(), value));
    };
    int surplus = 0;
    int firstSurplusLine = 0;
    while (!file.atEnd()) {
        const auto value = file.readTextView();
        if (!value) break;  // cannot happen before atEnd; kept for safety
        if (file.valueFault() == FieldFile::Fault::UnclosedQuote) {
            // The value ran to the end of the file, whatever lines it swallowed.
            problem(RecordKind::ClosingQuoteMissing);
            continue;
        }
        auto parts = split(*value);
        if (!parts) {
            problem(RecordKind::NotFourParts);
            continue;
        }
        auto marks = normaliseSingle((*parts)[3], format);
        if (!marks) {
            problem(RecordKind::MarksNotANumber, (*parts)[3]);
            continue;
        }
        // Kept as read, but a save would write a line that reads back otherwise.
        if (file.valueFault() == FieldFile::Fault::TextAfterQuote) {
            problem(RecordKind::TextAfterQuote);
        } else if (value->find('"') != std::string_view::npos) {
            problem(RecordKind::QuoteInValue, *value);
        }
        if (table.isFull()) {
            if (surplus++ == 0) firstSurplusLine = file.valueLine();
            continue;
        }
        (*parts)[3] = std::move(*marks);
        (void)table.append(std::move(*parts));
    }
    if (surplus > 0) report.problems.push_back(tooManyRecords(path, firstSurplusLine, surplus));
    return report;
}

std::string RegisterFile::fileBytes(const Table& table) {
    // Sized at once: the largest register is megabytes.
    std::size_t size = 0;
    for (int row = 1; row <= table.recordCount(); ++row) {
        size += 4;  // the quotes and the line end
        for (int column = 1; column <= kColumns; ++column) {
            size += table.at(row, column).size() + kSeparator.size();
        }
    }
    std::string bytes;
    bytes.reserve(size);
    for (int row = 1; row <= table.recordCount(); ++row) {
        std::string line;
        for (int column = 1; column <= kColumns; ++column) {
            line += table.at(row, column);
            line += kSeparator;
        }
        FieldFile::writeLine(bytes, {std::move(line)});
    }
    return bytes;
}

std::string RegisterFile::displayText(const Table& table, int row) {
    std::string text = table.at(row, 1);
    for (int column = 2; column <= kColumns; ++column) {
        text += kSeparator;
        text += table.at(row, column);
    }
    return text;
}

std::string RegisterFile::idText(const Table& table, int row) { return table.at(row, 1); }

Result<RegisterFile::Table::Row> RegisterFile::rowFromEntry(const Entry& entry,
                                                            const std::locale& loc) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (const auto kind = unstorable(entry[i], i == 0)) {
            return entryProblem(*kind, static_cast<int>(i) + 1);
        }
    }
    auto marks = normaliseSingle(entry[3], NumberFormat::of(loc));
    if (!marks) return entryProblem(RecordKind::EntryNotANumber, kColumns);  // the marks
    return Table::Row{entry[0], entry[1], entry[2], std::move(*marks)};
}

}  // namespace klas
