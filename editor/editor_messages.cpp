#include "editor/editor_messages.h"

#include "records/record_kind.h"
#include "widgets/file_text.h"
#include "widgets/problem_text.h"

namespace klas {

namespace {

// How many characters of a file's text a message quotes at most: none quotes it without bound.
constexpr qsizetype kShown = 40;

// TEXT, the start of a value of LENGTH characters in all, in double quotes, cut short when
// longer than kShown.
QString quotedText(QStringView text, qsizetype length) {
    if (length <= kShown) return u'"' + text.toString() + u'"';
    // One pass of substitution, so that a "%1" in the value stays as it is.
    return QStringLiteral("\"%1...\" (%2 characters)")
        .arg(text.left(kShown).toString(), QString::number(length));
}

// VALUE, bytes of a file, quoted; only what is shown of it is decoded.
QString quoted(const std::string& value) {
    const auto shown = std::string_view(value).substr(0, static_cast<std::size_t>(kShown));
    return quotedText(fromFileBytes(shown), static_cast<qsizetype>(value.size()));
}

// VALUE, UTF-8 text of a file, quoted.
QString quotedUtf8(const std::string& value) {
    const QString text = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    return quotedText(text, text.size());
}

// "ID "5"", "IDs "5" and "7"", "IDs "1", "2" and "3"": the IDs (bytes of a file), quoted.
QString idList(const std::vector<std::string>& ids) {
    QStringList each;
    for (const std::string& id : ids) each << quoted(id);
    if (each.size() == 1) return QStringLiteral("ID ") + each.front();
    const QString last = each.takeLast();
    return QStringLiteral("IDs %1 and %2").arg(each.join(QStringLiteral(", ")), last);
}

QString statusMessage(const SaveOutcome& outcome, const QString& path);
QString loadMessage(const LoadReport& report, const QString& path, const QString& created,
                    int recordsRead);

// How to save a file as these programs read it, for the kinds of a file saved otherwise.
const char* const kAsText =
    "the file as 8-bit text (\"ANSI\" or \"Western (Windows-1252)\" in the text "
    "editor's choice of encoding)";

// The words for any problem a load, a save or an entry can meet.
QString words(const Problem& problem) {
    const auto kind = problem.kind.as<RecordKind>();
    if (!kind) return fileProblemWords(problem).value_or(QString());
    using K = RecordKind;
    switch (*kind) {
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
                .arg(QString::number(problem.number), QString::number(kColumns));
        case K::TooManyRecords:
            return QStringLiteral(
                       "the file holds %1, more than the %2 that can be held; only the "
                       "first %2 were read")
                .arg(counted(static_cast<int>(problem.number), "record", "records"),
                     QString::number(kMaxRecords));
        case K::ByteOrderMark:
            return QStringLiteral(
                       "the file begins with a UTF-8 byte-order mark, three bytes that a "
                       "text editor does not show: it was saved as UTF-8 text. Save %1.")
                .arg(QLatin1String(kAsText));
        case K::Utf16Text:
            return QStringLiteral(
                       "the file is saved as Unicode (UTF-16) text, two bytes a "
                       "character, which these programs do not read. Save %1.")
                .arg(QLatin1String(kAsText));
        case K::EndOfFileMark:
            return QStringLiteral(
                       "the file ends with a Ctrl-Z, an end-of-file mark of old DOS "
                       "programs that a text editor does not show. Remove it, or save %1.")
                .arg(QLatin1String(kAsText));
        case K::NulByte:
            return QStringLiteral(
                       "the line holds a NUL byte (character 0), which a text editor does "
                       "not show and a text file does not hold. Remove it, and save %1.")
                .arg(QLatin1String(kAsText));
        case K::ZeroedFile:
            return QStringLiteral(
                "the file holds nothing but NUL bytes (character 0): its content was lost "
                "by the disk or stick it is stored on, as a device that fails or is pulled "
                "out while a file is written leaves it. It was not edited by hand. Copy it "
                "back from a backup, or look for a copy beside it.");
        case K::Utf8Text:
            return QStringLiteral(
                       "the file is saved as UTF-8 text, as Notepad saves it: the line %1 "
                       "reads here as %2. Save %3.")
                .arg(quotedUtf8(problem.value), quoted(problem.value), QLatin1String(kAsText));
        case K::NotInCodePage:
            return QStringLiteral(
                       "read as UTF-8 text, the line holds %1, which 8-bit text (Windows-1252) "
                       "cannot hold. Change it in a text editor, then save %2.")
                .arg(quotedUtf8(problem.value), QLatin1String(kAsText));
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
        case K::EntryNotAWholeNumber:
            return QStringLiteral("must be a whole number, such as 85");
        case K::EntryOutOfRange:
            return QStringLiteral("must be a whole number from -2147483648 to 2147483647");
        case K::TableFull:
            return QStringLiteral("the table already holds %1")
                .arg(counted(static_cast<int>(problem.number), "record", "records"));
    }
    return QString();
}

// TEXT as a sentence that another follows: with its full stop.
QString sentence(const QString& text) {
    if (text.isEmpty() || text.endsWith(u'.') || text.endsWith(u'?') || text.endsWith(u'!')) {
        return text;
    }
    return text + u'.';
}

// Up to five problems of a load, a line each, and how many more there are.
QString problemLines(const std::vector<Problem>& problems) {
    QString text;
    const int shown = std::min<int>(static_cast<int>(problems.size()), 5);
    for (int i = 0; i < shown; ++i) {
        const Problem& problem = problems[static_cast<std::size_t>(i)];
        text += sentence(problem.line > 0 ? QStringLiteral("Line %1: %2")
                                                .arg(QString::number(problem.line), words(problem))
                                          : words(problem)) +
                u'\n';
    }
    if (static_cast<int>(problems.size()) > shown) {
        text += QStringLiteral("... and %1 more.\n").arg(static_cast<int>(problems.size()) - shown);
    }
    return text;
}

// What a save that wrote the file adds to say: another program's records merged, the file
// created again, another version kept aside, a sync that may not have reached the disk.
QString savedMessage(const SaveOutcome& outcome, const QString& path) {
    QStringList told;
    if (outcome.wasRemoved) {
        told << QStringLiteral(
                    "The data file %1 had been removed since it was read here. It was "
                    "created again with the %2 held here.")
                    .arg(path, counted(outcome.recordCount, "record", "records"));
    } else if (outcome.changedOnDisk && outcome.entered == 0) {
        told << QStringLiteral(
                    "The data file %1 had been changed by another program since it was "
                    "read here. Its records were kept, and no records had been entered "
                    "here: it now holds %2.")
                    .arg(path, counted(outcome.recordCount, "record", "records"));
    } else if (outcome.changedOnDisk) {
        told << QStringLiteral(
                    "The data file %1 had been changed by another program since it was "
                    "read here. Its records were kept and the %2 entered here %3 added "
                    "after them: it now holds %4.")
                    .arg(path, counted(outcome.entered, "record", "records"),
                         outcome.entered == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                         counted(outcome.recordCount, "record", "records"));
    }
    if (outcome.droppedKept) {
        const bool one = outcome.goneIds.size() == 1;
        told << QStringLiteral(
                    "%1 read here that the data file no longer held (%2) %3 kept beside it, "
                    "as\n%4\nEnter %5 again if %6 should stay in the data file.")
                    .arg(one ? QStringLiteral("The record")
                             : QStringLiteral("The %1 records").arg(outcome.goneIds.size()),
                         idList(outcome.goneIds),
                         one ? QStringLiteral("was") : QStringLiteral("were"),
                         pathText(*outcome.droppedKept),
                         one ? QStringLiteral("it") : QStringLiteral("them"),
                         one ? QStringLiteral("it") : QStringLiteral("they"));
    }
    if (outcome.mergedDuringSave > 0) {
        told << QStringLiteral(
                    "While it was being saved, another program added %1 to the file; the "
                    "file keeps %2 too and now holds %3.")
                    .arg(counted(outcome.mergedDuringSave, "record", "records"),
                         outcome.mergedDuringSave == 1 ? QStringLiteral("it")
                                                       : QStringLiteral("them"),
                         counted(outcome.recordCount, "record", "records"));
    }
    if (outcome.keptAside) {
        told << QStringLiteral(
                    "While it was being saved, another program wrote the data file %1 "
                    "in a way that could not be merged. The records held here were saved; "
                    "the other program's version was kept as\n%2\nCompare the two and "
                    "enter the records that are missing.")
                    .arg(path, pathText(*outcome.keptAside));
    }
    if (outcome.status == SaveStatus::SavedNotSynced) {
        told << QStringLiteral("The records are saved, but they may not be on disk yet: %1")
                    .arg(withPlace(*outcome.problem, words(*outcome.problem)));
    }
    return told.join(QStringLiteral("\n\n"));
}

QString putBackWords(const QString& path, const QString& from) {
    return QStringLiteral(
               "The data file %1 was missing, but a save that did not finish had left a "
               "copy of it beside its place, as\n%2\nThat copy was put back as the data "
               "file. Check that it holds the records you saved.")
        .arg(path, from);
}

// The files kept beside the data file PATH, still waiting to be looked at: how many, where,
// and what to do with them.
QString keptCopiesWords(const std::vector<std::filesystem::path>& kept, const QString& path) {
    const std::size_t named = 5;  // that many names, then how many more
    if (kept.size() == 1) {
        return QStringLiteral(
                   "A file kept beside the data file %1 is waiting to be looked at:\n%2\nIt "
                   "holds records that a save kept rather than lose them. Compare it with the "
                   "data file, enter the records that are missing, then remove it.")
            .arg(path, pathText(kept.front()));
    }
    QStringList names;
    for (std::size_t i = 0; i < kept.size() && i < named; ++i) {
        names << pathText(kept[i].filename());
    }
    if (kept.size() > named) {
        names << QStringLiteral("and %1 more").arg(kept.size() - named);
    }
    return QStringLiteral(
               "%1 files kept beside the data file %2 are waiting to be looked at, in the "
               "folder\n%3\n%4\nEach holds records that a save kept rather than lose them. "
               "Compare each with the data file, enter the records that are missing, then "
               "remove it.")
        .arg(QString::number(kept.size()), path, pathText(kept.front().parent_path()),
             names.join(QStringLiteral(", ")));
}

// What the clean-up of killed saves did that the user must know: a copy put back, records
// kept aside; empty when nothing.
QString leftoversMessage(const SaveOutcome& outcome, const QString& path) {
    QStringList told;
    if (outcome.lockTakenOverFrom) {
        told << QStringLiteral(
                    "A save that did not finish had left its lock in the data folder: %1. "
                    "It has ended, and this save took the lock over.")
                    .arg(lockHolderWords(*outcome.lockTakenOverFrom));
    }
    if (outcome.putBackFrom) told << putBackWords(path, pathText(*outcome.putBackFrom));
    if (!outcome.leftoversKept.empty()) {
        QStringList names;
        for (const auto& name : outcome.leftoversKept) names << pathText(name);
        told << QStringLiteral(
                    "A save that did not finish had left %1 beside the data file %2 with "
                    "records that the data file does not hold. Nothing was removed: %3 "
                    "now\n%4\nCompare with the data file and enter the records that are missing.")
                    .arg(outcome.leftoversKept.size() == 1 ? QStringLiteral("a file")
                                                           : QStringLiteral("files"),
                         path,
                         outcome.leftoversKept.size() == 1 ? QStringLiteral("it is")
                                                           : QStringLiteral("they are"),
                         names.join(u'\n'));
    }
    return told.join(QStringLiteral("\n\n"));
}

// SAVED and the words about leftovers, as one message.
QString withLeftovers(const QString& saved, const SaveOutcome& outcome, const QString& path) {
    const QString leftovers = leftoversMessage(outcome, path);
    if (leftovers.isEmpty()) return saved;
    if (saved.isEmpty()) return leftovers;
    return leftovers + QStringLiteral("\n\n") + saved;
}

}  // namespace

QString counted(int n, const char* singular, const char* plural) {
    return QString::number(n) + u' ' + QLatin1String(n == 1 ? singular : plural);
}

QString startupMessage(const LoadReport& report, const QString& path, const QString& created,
                       int recordsRead) {
    QStringList told;
    if (report.putBackFrom) told << putBackWords(path, pathText(*report.putBackFrom));
    if (const QString problems = loadMessage(report, path, created, recordsRead);
        !problems.isEmpty()) {
        told << problems;
    }
    if (report.cannotSave) {
        told << QStringLiteral("The data file %1 cannot be saved: %2.")
                    .arg(path, words(*report.cannotSave));
    }
    if (!report.keptCopies.empty()) told << keptCopiesWords(report.keptCopies, path);
    return told.join(QStringLiteral("\n\n"));
}

namespace {

QString loadMessage(const LoadReport& report, const QString& path, const QString& created,
                    int recordsRead) {
    if (!report.whole()) {
        return QStringLiteral("The data file %1 could not be read whole:\n\n").arg(path) +
               problemLines(report.problems) +
               QStringLiteral(
                   "\nThe records that could be read (%1) are shown. Saving is "
                   "refused, so that the records that were not read are not lost.")
                   .arg(recordsRead);
    }
    if (report.missing && report.missing->kind == AnyProblemKind(ProblemKind::FolderIsAFile)) {
        return QStringLiteral(
                   "There is no data file yet, and it cannot be created: %1. Move or rename "
                   "that file, then save your updates.")
            .arg(words(*report.missing));
    }
    if (report.missing) {
        return QStringLiteral(
                   "There is no data file yet. It will be created as\n%1\n"
                   "when you first save your updates.")
            .arg(created);
    }
    return QString();
}

}  // namespace

bool offersUtf8(const LoadReport& report) {
    bool utf8 = false;
    for (const Problem& problem : report.problems) {
        const auto kind = problem.kind.as<RecordKind>();
        if (kind == RecordKind::Utf8Text) {
            utf8 = true;
        } else if (kind != RecordKind::ByteOrderMark) {
            return false;
        }
    }
    return utf8;
}

QString utf8Question(const LoadReport& report, const QString& path) {
    const Problem& problem = report.problems.front();
    return QStringLiteral(
               "The data file %1 is saved as UTF-8 text, as Notepad saves it: line %2 holds %3, "
               "which would read here as %4.\n\nRead the file as UTF-8 text? Yes reads it so, "
               "and your next save writes it as 8-bit text (Windows-1252), as these programs "
               "keep it. No reads it as it stands, and refuses saving, so that the file is left "
               "as it is.")
        .arg(path, QString::number(problem.line), quotedUtf8(problem.value), quoted(problem.value));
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
    return withLeftovers(statusMessage(outcome, path), outcome, path);
}

namespace {

QString statusMessage(const SaveOutcome& outcome, const QString& path) {
    switch (outcome.status) {
        case SaveStatus::Saved:
        case SaveStatus::SavedNotSynced:
            return savedMessage(outcome, path);
        case SaveStatus::NotReadWhole:
            return QStringLiteral(
                       "The updates were not saved: the data file %1 could not be read "
                       "whole when the program started, and saving now would lose the "
                       "records that were not read. Mend the file, then save again.")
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
                       "by another program since it was read here. It now holds %2, "
                       "and with the %3 entered here it would hold more than %4.\n\n"
                       "The records entered are still held.")
                .arg(path, counted(outcome.recordCount, "record", "records"),
                     counted(outcome.entered, "record", "records"), QString::number(kMaxRecords));
        case SaveStatus::ChangedNotAppended: {
            // What a Yes would take out of the file is named, and kept.
            const bool named = !outcome.goneIds.empty();
            const bool one = outcome.goneIds.size() == 1;
            return QStringLiteral(
                       "The data file %1 has been changed by another program since it was "
                       "read here, and not only by adding records: it now holds %2, and "
                       "%3 of the records read here %4 no longer in it%5. %6 entered here "
                       "%7 not saved yet.\n\nSave the file's records as they are now, "
                       "followed by the records entered here? %8No saves nothing and keeps "
                       "the entries.")
                .arg(path, counted(outcome.recordCount, "record", "records"),
                     QString::number(outcome.gone),
                     outcome.gone == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                     named ? QStringLiteral(" (%1)").arg(idList(outcome.goneIds)) : QString(),
                     counted(outcome.entered, "record", "records"),
                     outcome.entered == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                     !named ? QString()
                     : one  ? QStringLiteral("Yes keeps the record that is no longer in it in "
                                              "a file of its own beside the data file. ")
                            : QStringLiteral("Yes keeps the records that are no longer in it "
                                              "in a file of their own beside the data file. "));
        }
        case SaveStatus::Failed:
            if (outcome.folderWithoutItsFile()) {
                return QStringLiteral(
                           "The folder %1 no longer holds the data file %2 that was read "
                           "from it, and its disk cannot tell it from another folder made "
                           "under the same name. Nothing has been written into it.\n\nSave "
                           "the records into this folder as a new data file? No saves nothing "
                           "and keeps the entries, to save once the folder that the data file "
                           "was read from is back.")
                    .arg(pathText(outcome.problem->path), path);
            }
            if (outcome.problem->kind == AnyProblemKind(ProblemKind::NewFileRemoved)) {
                return QStringLiteral(
                           "The updates were not saved: the new file written beside the data "
                           "file %1 was removed by another program (a virus scanner, perhaps) "
                           "before it could take the data file's place. The data file is as "
                           "it was, and the records entered are still held: save again, and "
                           "if this happens each time, exclude the folder from that program's "
                           "checks.")
                    .arg(path);
            }
            return QStringLiteral(
                       "Saving the updates failed: %1\n\nThe records entered are still "
                       "held; save again once the cause is mended.")
                .arg(sentence(withPlace(*outcome.problem, words(*outcome.problem))));
    }
    return QString();
}

}  // namespace

QString enteredAnnouncement(int row, const QString& id, const QStringList& rounded) {
    QString sentence =
        QStringLiteral("Record %1, ID %2, entered, not saved yet.").arg(QString::number(row), id);
    for (const QString& rounding : rounded) sentence += u' ' + rounding;
    return sentence;
}

QString roundedAnnouncement(const EditorVariant& variant, int column, const QString& typed,
                            const QString& kept) {
    // "The mark of assignment 1" begins a sentence, as the field names do.
    return QStringLiteral("%1 %2 was rounded to %3, as the marks file keeps whole numbers.")
        .arg(fromView(variant.fieldNames[static_cast<std::size_t>(column)]), typed, kept);
}

QString waitingAnnouncement(const std::optional<LockHolder>& holder) {
    if (!holder) return QStringLiteral("Waiting for another save to finish...");
    return QStringLiteral("Waiting for %1 to finish...").arg(lockHolderWords(*holder));
}

QString waitEndedAnnouncement() { return QStringLiteral("The other save has finished."); }

QString windowDescription(const QString& path, int records) {
    return QStringLiteral("%1, %2").arg(path, counted(records, "record", "records"));
}

QString listedAnnouncement(int records) {
    return counted(records, "record", "records") + QStringLiteral(" listed.");
}

QString savedAnnouncement(int records, const QString& path) {
    return QStringLiteral("%1 saved to %2.").arg(counted(records, "record", "records"), path);
}

}  // namespace klas
