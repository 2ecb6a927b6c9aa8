#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "editor/editor_variant.h"
#include "records/load_report.h"
#include "records/save_outcome.h"

namespace klas {

// Every message of the editor windows, made here from the problems and outcomes below them:
// fixed English, as the programs have no configuration. PATH is the data file as shown.

// "1 record", "2 records": N with its noun.
QString counted(int n, const char* singular, const char* plural);

// What the window tells once it is first shown, after its load; empty when all is well.
// CREATED is where a missing file will be created, its links followed.
QString startupMessage(const LoadReport& report, const QString& path, const QString& created,
                       int recordsRead);

// True when all that keeps REPORT's file from reading whole is that it is UTF-8 text (and a
// byte-order mark): the window offers to read it so.
bool offersUtf8(const LoadReport& report);

// The question whether to read such a file as UTF-8 text.
QString utf8Question(const LoadReport& report, const QString& path);

// Why an entry was not taken: a character the files cannot hold in field COLUMN (0 to 3)...
QString unmappableEntryMessage(const EditorVariant& variant, int column, char32_t character);

// ...or the problem that the record store found with it.
QString refusedEntryMessage(const EditorVariant& variant, const Problem& problem);

// What a confirmed save tells; empty when it saved and there is nothing to tell. For
// ChangedNotAppended, the question whether to take the file as it is now; for a folder without
// its data file, whether to save into it.
QString saveMessage(const SaveOutcome& outcome, const QString& path);

// What a screen reader hears after a command, which the window does not show: the record of
// ROW with ID entered, and each mark that was ROUNDED...
QString enteredAnnouncement(int row, const QString& id, const QStringList& rounded = {});
// ...a mark TYPED in field COLUMN (1 to 3) that the marks file KEPT rounded...
QString roundedAnnouncement(const EditorVariant& variant, int column, const QString& typed,
                            const QString& kept);
// ...a save that waits for another one, and the end of that wait...
QString waitingAnnouncement(const std::optional<LockHolder>& holder = std::nullopt);
QString waitEndedAnnouncement();
QString listedAnnouncement(int records);
QString savedAnnouncement(int records, const QString& path);

// What tells two windows of the same editor apart: the data file and how many records it is
// to hold.
QString windowDescription(const QString& path, int records);

}  // namespace klas
