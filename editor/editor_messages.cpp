#include "editor_messages.h"

#include "file_text.h"
#include "problem_text.h"

namespace klas {

namespace {

// VALUE, bytes of a file, in double quotes, cut short when long: no message quotes a file's
// text without bound.
QString quoted(const std::string& value) {
    constexpr std::size_t kShown = 40;
    if (value.size() <= kShown) return u'"' + fromFileBytes(value) + u'"';
    return QStringLiteral("\"%1...\" (%2 characters)")
        .arg(fromFileBytes(std::string_view(value).substr(0, kShown)))
        .arg(value.size());
}

// The words for any problem a load, a save or an entry can meet.
QString words(const Problem& problem) {
    if (auto file = fileProblemWords(problem)) return *file;
    using K = ProblemKind;
    switch (problem.kind) {
        case K::NotFourParts:
            return QStringLiteral(
                "the line does not hold ID, family name, given name and marks "
                "separated by spaces");
        case K::MarksNotANumber:
            return QStringLiteral("the total marks %1 are not a number").arg(quoted(problem.value));
        case K::ClosingQuoteMissing:
            return QStringLiteral("the closing double quote is missing");
        case K::TextAfterQuote:
            return QStringLiteral("there is text after the closing double quote");
        case K::QuoteInValue:
            return QStringLiteral("a value holds a double quote");
        case K::NumberMissing:
            return QStringLiteral("a number is missing (an empty line, or two commas in a row)");
        case K::NotAWholeNumber:
            return QStringLiteral(
                       "the value %1 is not a whole number from -2147483648 to "
                       "2147483647")
                .arg(quoted(problem.value));
        case K::EndsInsideRecord:
            return QStringLiteral(
                       "the file ends inside a record: it holds %1 of the record's %2 "
                       "numbers")
                .arg(problem.number)
                .arg(kColumns);
        case K::TooManyRecords:
            return QStringLiteral(
                       "the file holds %1 records, more than the %2 that can be held; "
                       "only the first %2 were read")
                .arg(problem.number)
                .arg(kMaxRecords);
        case K::EntryEmpty:
            return QStringLiteral("must not be empty");
        case K::EntryHasSpace:
            return QStringLiteral("must not contain a space");
        case K::EntryHasQuote:
            return QStringLiteral("must not contain a double quote");
        case K::EntryHasLineBreak:
            return QStringLiteral("must not contain a line break");
        case K::EntryNotANumber:
            return QStringLiteral("must be a number, such as 85.5 or 85,5");
        case K::EntryOutOfRange:
            return QStringLiteral("must be a whole number from -2147483648 to 2147483647");
        case K::TableFull:
            return QStringLiteral("the table already holds %1 records").arg(problem.number);
        default:
            return QString();
    }
}

// Up to five problems of a load, a line each, and how many more there are.
QString problemLines(const std::vector<Problem>& problems) {
    QString text;
    const int shown = std::min<int>(static_cast<int>(problems.size()), 5);
    for (int i = 0; i < shown; ++i) {
        const Problem& problem = problems[static_cast<std::size_t>(i)];
        text += problem.line > 0
                    ? QStringLiteral("Line %1: %2\n").arg(problem.line).arg(words(problem))
                    : words(problem) + u'\n';
    }
    if (static_cast<int>(problems.size()) > shown) {
        text += QStringLiteral("... and %1 more.\n").arg(static_cast<int>(problems.size()) - shown);
    }
    return text;
}

}  // namespace

QString startupMessage(const LoadReport& report, const QString& path, int recordsRead) {
    if (!report.whole()) {
        return QStringLiteral("The data file %1 could not be read whole:\n\n").arg(path) +
               problemLines(report.problems) +
               QStringLiteral(
                   "\nThe records that could be read (%1) are shown. Saving is "
                   "refused, so that the records that were not read are not lost.")
                   .arg(recordsRead);
    }
    if (report.missing) {
        return QStringLiteral(
                   "There is no data file yet. It will be created as\n%1\n"
                   "when you first save your updates.")
            .arg(path);
    }
    return QString();
}

QString unmappableEntryMessage(const EditorVariant& variant, int column, char32_t character) {
    return QStringLiteral(
               "The record was not entered: %1 contains \"%2\", which the data file "
               "cannot hold.")
        .arg(fromView(variant.fieldNames[static_cast<std::size_t>(column)]),
             QString::fromUcs4(&character, 1));
}

QString refusedEntryMessage(const EditorVariant& variant, const Problem& problem) {
    if (problem.column < 1 || problem.column > kColumns) {
        return QStringLiteral("The record was not entered: %1.").arg(words(problem));
    }
    return QStringLiteral("The record was not entered: %1 %2.")
        .arg(fromView(variant.fieldNames[static_cast<std::size_t>(problem.column - 1)]),
             words(problem));
}

QString saveMessage(const SaveOutcome& outcome, const QString& path) {
    switch (outcome.status) {
        case SaveStatus::Saved:
        case SaveStatus::SavedNotSynced:
            break;
        case SaveStatus::NotReadWhole:
            return QStringLiteral(
                       "The updates were not saved: the data file %1 could not be read "
                       "whole when the program started, and saving now would lose the "
                       "records that were not read. Mend the file and start the "
                       "program again.")
                .arg(path);
        case SaveStatus::ChangedNotWhole:
            return QStringLiteral(
                       "The updates were not saved: the data file %1 has been changed "
                       "by another program since it was read here, and it cannot be "
                       "read whole now:\n\n%2\nThe records entered are still held; "
                       "save again once the file is mended.")
                .arg(path, problemLines(outcome.problems));
        case SaveStatus::ChangedTooMany:
            return QStringLiteral(
                       "The updates were not saved: the data file %1 has been changed "
                       "by another program since it was read here. It now holds %2 "
                       "records, and with the %3 entered here it would hold more than "
                       "%4.\n\nThe records entered are still held.")
                .arg(path)
                .arg(outcome.recordCount)
                .arg(outcome.entered)
                .arg(kMaxRecords);
        case SaveStatus::Failed:
            return QStringLiteral(
                       "Saving the updates failed: %1\n\nThe records entered are still "
                       "held; save again once the cause is mended.")
                .arg(withPlace(*outcome.problem, words(*outcome.problem)));
    }
    QStringList told;
    if (outcome.changedOnDisk) {
        told << QStringLiteral(
                    "The data file %1 had been changed by another program since it was "
                    "read here. Its records were kept and the %2 records entered here "
                    "were added after them: it now holds %3 records.")
                    .arg(path)
                    .arg(outcome.entered)
                    .arg(outcome.recordCount);
    }
    if (outcome.status == SaveStatus::SavedNotSynced) {
        told << QStringLiteral("The records are saved, but they may not be on disk yet: %1")
                    .arg(withPlace(*outcome.problem, words(*outcome.problem)));
    }
    return told.join(QStringLiteral("\n\n"));
}

}  // namespace klas
