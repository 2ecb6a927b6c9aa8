// Every message that a save, a load and an entry can end in, word for word: the counts with
// their nouns, values that hold what looks like a placeholder, and each kind of outcome.
#include "editor/editor_messages.h"

#include <QDateTime>
#include <QTest>
#include <cerrno>
#include <cstring>

#include "tests/support/window_test_main.h"
#include "widgets/file_text.h"

using namespace klas;

Q_DECLARE_METATYPE(SaveOutcome)

namespace {

const QString kPath = QStringLiteral("/home/t/klas318/k318_info.dat");

SaveOutcome outcomeOf(SaveStatus status) {
    SaveOutcome outcome;
    outcome.status = status;
    return outcome;
}

Problem problemOf(ProblemKind kind, int code = 0) {
    Problem problem = systemProblem(kind, kPath.toStdString(), code);
    problem.number = 5;
    return problem;
}

}  // namespace

class EditorMessagesTest : public QObject {
    Q_OBJECT

private slots:
    void everySaveOutcomeSaysWhatHappened_data();
    void everySaveOutcomeSaysWhatHappened();
    void valuesAreSubstitutedOnce();
    void announcementsCountTheirRecords();
    void everySentenceEndsBeforeTheNextBegins();
    void filesKeptBesideTheDataFileAreToldAtStart();
};

void EditorMessagesTest::everySaveOutcomeSaysWhatHappened_data() {
    QTest::addColumn<SaveOutcome>("outcome");
    QTest::addColumn<QString>("message");

    QTest::newRow("saved, nothing else to tell") << outcomeOf(SaveStatus::Saved) << QString();

    SaveOutcome merged = outcomeOf(SaveStatus::Saved);
    merged.changedOnDisk = true;
    merged.entered = 1;
    merged.recordCount = 3;
    QTest::newRow("another program's records kept")
        << merged
        << "The data file " + kPath +
               " had been changed by another program since it was read here. Its records "
               "were kept and the 1 record entered here was added after them: it now holds "
               "3 records.";

    SaveOutcome noneEntered = merged;
    noneEntered.entered = 0;
    QTest::newRow("another program's records kept, none entered here")
        << noneEntered
        << "The data file " + kPath +
               " had been changed by another program since it was read here. Its records "
               "were kept, and no records had been entered here: it now holds 3 records.";

    SaveOutcome leftover = outcomeOf(SaveStatus::Saved);
    leftover.leftoversKept = {"/home/t/klas318/k318_info.dat.kept-1"};
    QTest::newRow("a killed save's records kept")
        << leftover
        << "A save that did not finish had left a file beside the data file " + kPath +
               " with records that the data file does not hold. Nothing was removed: it is "
               "now\n/home/t/klas318/k318_info.dat.kept-1\nCompare with the data file and "
               "enter the records that are missing.";

    SaveOutcome leftovers = outcomeOf(SaveStatus::ChangedTooMany);
    leftovers.leftoversKept = {"/k/a.kept-1", "/k/a.kept-2"};
    leftovers.putBackFrom = std::filesystem::path("/k/.a.x.old");
    leftovers.recordCount = 29;
    leftovers.entered = 2;
    QTest::newRow("a copy put back and two kept, then refused")
        << leftovers
        << "The data file " + kPath +
               " was missing, but a save that did not finish had left a copy of it beside "
               "its place, as\n/k/.a.x.old\nThat copy was put back as the data file. Check "
               "that it holds the records you saved.\n\nA save that did not finish had left "
               "files beside the data file " +
               kPath +
               " with records that the data file does not hold. Nothing was removed: they are "
               "now\n/k/a.kept-1\n/k/a.kept-2\nCompare with the data file and enter the "
               "records that are missing.\n\nThe updates were not saved: the data file " +
               kPath +
               " has been changed by another program since it was read here. It now holds 29 "
               "records, and with the 2 records entered here it would hold more than 30.\n\n"
               "The records entered are still held.";

    SaveOutcome removed = outcomeOf(SaveStatus::Saved);
    removed.wasRemoved = true;
    removed.recordCount = 1;
    QTest::newRow("file removed meanwhile")
        << removed
        << "The data file " + kPath +
               " had been removed since it was read here. It was created again with the 1 "
               "record held here.";

    SaveOutcome during = outcomeOf(SaveStatus::Saved);
    during.mergedDuringSave = 2;
    during.recordCount = 6;
    QTest::newRow("records added while saving")
        << during
        << QStringLiteral(
               "While it was being saved, another program added 2 records to the file; the "
               "file keeps them too and now holds 6 records.");

    SaveOutcome oneDuring = outcomeOf(SaveStatus::Saved);
    oneDuring.mergedDuringSave = 1;
    oneDuring.recordCount = 5;
    QTest::newRow("one record added while saving")
        << oneDuring
        << QStringLiteral(
               "While it was being saved, another program added 1 record to the file; the "
               "file keeps it too and now holds 5 records.");

    SaveOutcome aside = outcomeOf(SaveStatus::Saved);
    aside.keptAside = std::filesystem::path("/home/t/klas318/k318_info.dat.kept-1");
    QTest::newRow("another version kept aside")
        << aside
        << "While it was being saved, another program wrote the data file " + kPath +
               " in a way that could not be merged. The records held here were saved; the "
               "other program's version was kept as\n/home/t/klas318/k318_info.dat.kept-1\n"
               "Compare the two and enter the records that are missing.";

    SaveOutcome unsynced = outcomeOf(SaveStatus::SavedNotSynced);
    unsynced.problem = problemOf(ProblemKind::FolderNotSynced, EIO);
    QTest::newRow("saved, not synced")
        << unsynced
        << "The records are saved, but they may not be on disk yet: " + kPath +
               ": the folder could not be written to disk: " +
               QString::fromLocal8Bit(std::strerror(EIO));

    QTest::newRow("not read whole")
        << outcomeOf(SaveStatus::NotReadWhole)
        << "The updates were not saved: the data file " + kPath +
               " could not be read whole when the program started, and saving now would "
               "lose the records that were not read. Mend the file, then save again.";

    SaveOutcome notWhole = outcomeOf(SaveStatus::ChangedNotWhole);
    Problem bad(RecordKind::NotFourParts, kPath.toStdString());
    bad.line = 2;
    notWhole.problems = {bad};
    QTest::newRow("changed, not whole")
        << notWhole
        << "The updates were not saved: the data file " + kPath +
               " has been changed by another program since it was read here, and it cannot "
               "be read whole now:\n\nLine 2: the line does not hold ID, family name, given "
               "name and marks separated by spaces.\n\nThe records entered are still held; "
               "save again once the file is mended.";

    // Five problems a line each, then how many more: seven make two more; six, one more.
    SaveOutcome manyBad = outcomeOf(SaveStatus::ChangedNotWhole);
    for (int line = 1; line <= 7; ++line) {
        Problem quote(RecordKind::ClosingQuoteMissing, kPath.toStdString());
        quote.line = line;
        manyBad.problems.push_back(quote);
    }
    QTest::newRow("changed, not whole, seven problems")
        << manyBad
        << "The updates were not saved: the data file " + kPath +
               " has been changed by another program since it was read here, and it cannot "
               "be read whole now:\n\nLine 1: the closing double quote is missing.\nLine 2: "
               "the closing double quote is missing.\nLine 3: the closing double quote is "
               "missing.\nLine 4: the closing double quote is missing.\nLine 5: the closing "
               "double quote is missing.\n... and 2 more.\n\nThe records entered are still "
               "held; save again once the file is mended.";
    manyBad.problems.pop_back();
    QTest::newRow("changed, not whole, six problems")
        << manyBad
        << "The updates were not saved: the data file " + kPath +
               " has been changed by another program since it was read here, and it cannot "
               "be read whole now:\n\nLine 1: the closing double quote is missing.\nLine 2: "
               "the closing double quote is missing.\nLine 3: the closing double quote is "
               "missing.\nLine 4: the closing double quote is missing.\nLine 5: the closing "
               "double quote is missing.\n... and 1 more.\n\nThe records entered are still "
               "held; save again once the file is mended.";

    SaveOutcome tooMany = outcomeOf(SaveStatus::ChangedTooMany);
    tooMany.recordCount = 29;
    tooMany.entered = 2;
    QTest::newRow("changed, too many")
        << tooMany
        << "The updates were not saved: the data file " + kPath +
               " has been changed by another program since it was read here. It now holds "
               "29 records, and with the 2 records entered here it would hold more than 30."
               "\n\nThe records entered are still held.";

    SaveOutcome notAppended = outcomeOf(SaveStatus::ChangedNotAppended);
    notAppended.recordCount = 1;
    notAppended.gone = 1;
    notAppended.entered = 1;
    QTest::newRow("changed, not an append: the question")
        << notAppended
        << "The data file " + kPath +
               " has been changed by another program since it was read here, and not only "
               "by adding records: it now holds 1 record, and 1 of the records read here is "
               "no longer in it. 1 record entered here is not saved yet.\n\nSave the file's "
               "records as they are now, followed by the records entered here? No saves "
               "nothing and keeps the entries.";

    // Another computer's save holds the folder's lock file, or had left it.
    const LockHolder holder{"pc-12", "ann", 4242, 1798761600};
    const QString begun = QDateTime::fromSecsSinceEpoch(holder.since)
                              .toLocalTime()
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    SaveOutcome held = outcomeOf(SaveStatus::Failed);
    held.problem = problemOf(ProblemKind::SaveLockTimeout);
    held.problem->holder = holder;
    QTest::newRow("failed, the lock held by another computer's save")
        << held
        << "Saving the updates failed: " + kPath +
               ": another program kept saving into the folder for 5 seconds: the save of ann "
               "on the computer pc-12 (process 4242), begun " +
               begun +
               ". Should that program or computer have stopped in the middle of its save, its "
               "lock is taken over 10 minutes after it began.\n\nThe records entered are still "
               "held; save again once the cause is mended.";
    SaveOutcome takenOver = outcomeOf(SaveStatus::Saved);
    takenOver.lockTakenOverFrom = holder;
    QTest::newRow("saved, the lock of a save that did not finish taken over")
        << takenOver
        << "A save that did not finish had left its lock in the data folder: the save of ann "
           "on the computer pc-12 (process 4242), begun " +
               begun + ". It has ended, and this save took the lock over.";

    // The folder named once, and no advice that would lose the entries.
    SaveOutcome replaced = outcomeOf(SaveStatus::Failed);
    replaced.problem = Problem(ProblemKind::FolderReplaced, "/media/t/STICK/klas318");
    QTest::newRow("failed, the folder is another one")
        << replaced
        << QStringLiteral(
               "Saving the updates failed: the folder /media/t/STICK/klas318 is not the one the "
               "data file was read from: it was removed, or another disk stands in its place (a "
               "USB stick taken out, or another one put in). Nothing was written into it. Put "
               "back the disk that the data file was read from.\n\nThe records entered are still "
               "held; save again once the cause is mended.");

    // Where only the data file's absence tells the folder from another of its name.
    SaveOutcome fileGone = outcomeOf(SaveStatus::Failed);
    fileGone.problem = Problem(ProblemKind::FolderReplaced, "/home/t/klas318");
    fileGone.problem->number = kDataFileGone;
    QTest::newRow("the folder may be another one: a question")
        << fileGone
        << QStringLiteral(
               "The folder /home/t/klas318 no longer holds the data file "
               "/home/t/klas318/k318_info.dat that was read from it, and its disk cannot "
               "tell it from another folder made under the same name. Nothing has been written "
               "into it.\n\nSave the records into this folder as a new data file? No saves "
               "nothing and keeps the entries, to save once the folder that the data file was "
               "read from is back.");

    SaveOutcome namesGone = notAppended;
    namesGone.recordCount = 2;
    namesGone.gone = 3;
    namesGone.goneIds = {"5", "", "7"};
    QTest::newRow("changed, not an append: the question names what would go")
        << namesGone
        << "The data file " + kPath +
               " has been changed by another program since it was read here, and not only "
               "by adding records: it now holds 2 records, and 3 of the records read here are "
               "no longer in it (IDs \"5\", \"\" and \"7\"). 1 record entered here is not "
               "saved yet.\n\nSave the file's records as they are now, followed by the "
               "records entered here? Yes keeps the records that are no longer in it in a file "
               "of their own beside the data file. No saves nothing and keeps the entries.";

    SaveOutcome taken = outcomeOf(SaveStatus::Saved);
    taken.changedOnDisk = true;
    taken.entered = 1;
    taken.recordCount = 2;
    taken.goneIds = {"5"};
    taken.droppedKept = std::filesystem::path("/home/t/klas318/k318_info.dat.kept-1");
    QTest::newRow("taken as it is: what it took out is kept and named")
        << taken
        << "The data file " + kPath +
               " had been changed by another program since it was read here. Its records "
               "were kept and the 1 record entered here was added after them: it now holds "
               "2 records.\n\nThe record read here that the data file no longer held (ID "
               "\"5\") was kept beside it, as\n/home/t/klas318/k318_info.dat.kept-1\nEnter it "
               "again if it should stay in the data file.";

    SaveOutcome failed = outcomeOf(SaveStatus::Failed);
    failed.problem = problemOf(ProblemKind::SaveLockTimeout);
    QTest::newRow("failed")
        << failed
        << "Saving the updates failed: " + kPath +
               ": another program kept saving into the folder for 5 seconds.\n\nThe records "
               "entered are still held; save again once the cause is mended.";

    SaveOutcome notReadBack = outcomeOf(SaveStatus::Failed);
    notReadBack.problem = problemOf(ProblemKind::CannotReadBack, EACCES);
    QTest::newRow("the new file could not be read back")
        << notReadBack
        << "Saving the updates failed: " + kPath +
               ": cannot read the new file back from the disk to check it: " +
               QString::fromLocal8Bit(std::strerror(EACCES)) +
               ". Nothing was replaced.\n\nThe records entered are still held; save again once "
               "the cause is mended.";

    SaveOutcome removedNew = outcomeOf(SaveStatus::Failed);
    removedNew.problem = problemOf(ProblemKind::NewFileRemoved, ENOENT);
    QTest::newRow("failed: the new file removed by another program")
        << removedNew
        << "The updates were not saved: the new file written beside the data file " + kPath +
               " was removed by another program (a virus scanner, perhaps) before it could "
               "take the data file's place. The data file is as it was, and the records "
               "entered are still held: save again, and if this happens each time, exclude "
               "the folder from that program's checks.";
}

void EditorMessagesTest::everySaveOutcomeSaysWhatHappened() {
    QFETCH(SaveOutcome, outcome);
    QFETCH(QString, message);
    QCOMPARE(saveMessage(outcome, kPath), message);
}

void EditorMessagesTest::valuesAreSubstitutedOnce() {
    // A path or a value that holds "%1" is shown as it is, not filled in again.
    const QString path = QStringLiteral("/home/t/%1%2/k318_info.dat");
    SaveOutcome merged;
    merged.changedOnDisk = true;
    merged.entered = 2;
    merged.recordCount = 4;
    QCOMPARE(saveMessage(merged, path),
             "The data file " + path +
                 " had been changed by another program since it was read here. Its records "
                 "were kept and the 2 records entered here were added after them: it now "
                 "holds 4 records.");

    LoadReport report;
    Problem marks(RecordKind::MarksNotANumber, path.toStdString());
    marks.line = 1;
    marks.value = std::string(50, '%') + "1";
    report.problems = {marks};
    const QString told = startupMessage(report, path, path, 0);
    QVERIFY2(told.contains("Line 1: the total marks \"" + QString(40, u'%') +
                           "...\" (51 characters) are not a number"),
             qPrintable(told));
    Problem shortValue = marks;
    shortValue.value = "%1";
    report.problems = {shortValue};
    QVERIFY(startupMessage(report, path, path, 0).contains("the total marks \"%1\""));
    // Forty characters are quoted whole; from forty-one on, their start and how many.
    struct Edge {
        int length;
        QString quoted;
    };
    for (const Edge& edge : {Edge{40, '"' + QString(40, u'x') + '"'},
                             Edge{41, '"' + QString(40, u'x') + "...\" (41 characters)"}}) {
        Problem atEdge = marks;
        atEdge.value = std::string(static_cast<std::size_t>(edge.length), 'x');
        report.problems = {atEdge};
        const QString edgeTold = startupMessage(report, path, path, 0);
        QVERIFY2(edgeTold.contains("the total marks " + edge.quoted + " are not a number"),
                 qPrintable(edgeTold));
    }
    // The same for a long line of Notepad's UTF-8, and for an ID that looks like a placeholder.
    Problem utf8(RecordKind::Utf8Text, path.toStdString());
    utf8.line = 1;
    utf8.value = "%1" + std::string(48, 'x') + "\xC3\xBC";
    report.problems = {utf8};
    QVERIFY2(utf8Question(report, path)
                 .contains("holds \"%1" + QString(38, u'x') + "...\" (51 characters)"),
             qPrintable(utf8Question(report, path)));
    QCOMPARE(enteredAnnouncement(1, QStringLiteral("%2")),
             QStringLiteral("Record 1, ID %2, entered, not saved yet."));
}

void EditorMessagesTest::announcementsCountTheirRecords() {
    // A save that waits names the one it waits for, when its lock file tells.
    QCOMPARE(waitingAnnouncement(), QStringLiteral("Waiting for another save to finish..."));
    const LockHolder holder{"pc-12", "ann", 4242, 1798761600};
    QCOMPARE(waitingAnnouncement(holder),
             "Waiting for the save of ann on the computer pc-12 (process 4242), begun " +
                 QDateTime::fromSecsSinceEpoch(holder.since)
                     .toLocalTime()
                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                 " to finish...");
    QCOMPARE(enteredAnnouncement(4, QStringLiteral("512")),
             QStringLiteral("Record 4, ID 512, entered, not saved yet."));
    QCOMPARE(enteredAnnouncement(2, QStringLiteral("7"),
                                 {roundedAnnouncement(kMarksEditor, 1, QStringLiteral("85.5"),
                                                      QStringLiteral("86"))}),
             QStringLiteral("Record 2, ID 7, entered, not saved yet. The mark of assignment 1 "
                            "85.5 was rounded to 86, as the marks file keeps whole numbers."));
    QCOMPARE(windowDescription(kPath, 1), kPath + QStringLiteral(", 1 record"));
    QCOMPARE(listedAnnouncement(4), QStringLiteral("4 records listed."));
    QCOMPARE(listedAnnouncement(1), QStringLiteral("1 record listed."));
    QCOMPARE(listedAnnouncement(0), QStringLiteral("0 records listed."));
    QCOMPARE(savedAnnouncement(1, kPath), "1 record saved to " + kPath + ".");
}

void EditorMessagesTest::everySentenceEndsBeforeTheNextBegins() {
    // Words of a problem that end without a full stop get one before the next sentence; those
    // that end with one keep it alone.
    LoadReport report;
    report.problems = {tooManyRecords(kPath.toStdString(), 31, 1)};
    QCOMPARE(startupMessage(report, kPath, kPath, 30),
             "The data file " + kPath +
                 " could not be read whole:\n\nLine 31: the file holds 31 records, more than the "
                 "30 that can be held; only the first 30 were read.\n\nThe records that could be "
                 "read (30) are shown. Saving is refused, so that the records that were not read "
                 "are not lost.");
    Problem large = problemOf(ProblemKind::TooLarge);
    large.number = 2048;
    report.problems = {large};
    QVERIFY2(startupMessage(report, kPath, kPath, 0)
                 .contains(QStringLiteral("that a file of 30 records can take.\n\nThe records")),
             qPrintable(startupMessage(report, kPath, kPath, 0)));
    Problem zeroed(RecordKind::ZeroedFile, kPath.toStdString());
    report.problems = {zeroed};
    QVERIFY2(startupMessage(report, kPath, kPath, 0)
                 .contains(QStringLiteral("look for a copy beside it.\n\nThe records")),
             qPrintable(startupMessage(report, kPath, kPath, 0)));
    SaveOutcome failed = outcomeOf(SaveStatus::Failed);
    failed.problem = Problem(ProblemKind::FolderIsAFile, "/home/t/klas318");
    QCOMPARE(saveMessage(failed, kPath),
             QStringLiteral("Saving the updates failed: /home/t/klas318 is a file, not a "
                            "folder.\n\nThe records entered are still held; save again once "
                            "the cause is mended."));
    failed.problem = large;
    QCOMPARE(saveMessage(failed, kPath),
             "Saving the updates failed: " + kPath +
                 ": it is larger than the 2048 bytes that a file of 30 records can take.\n\nThe "
                 "records entered are still held; save again once the cause is mended.");
}

void EditorMessagesTest::filesKeptBesideTheDataFileAreToldAtStart() {
    LoadReport report;
    report.keptCopies = {"/home/t/klas318/k318_info.dat.kept-1"};
    QCOMPARE(startupMessage(report, kPath, kPath, 3),
             "A file kept beside the data file " + kPath +
                 " is waiting to be looked at:\n/home/t/klas318/k318_info.dat.kept-1\nIt holds "
                 "records that a save kept rather than lose them. Compare it with the data file, "
                 "enter the records that are missing, then remove it.");
    report.keptCopies.clear();
    for (int n = 1; n <= 7; ++n) {
        report.keptCopies.push_back("/home/t/klas318/k318_info.dat.kept-" + std::to_string(n));
    }
    QCOMPARE(startupMessage(report, kPath, kPath, 3),
             "7 files kept beside the data file " + kPath +
                 " are waiting to be looked at, in the folder\n/home/t/klas318\n"
                 "k318_info.dat.kept-1, k318_info.dat.kept-2, k318_info.dat.kept-3, "
                 "k318_info.dat.kept-4, k318_info.dat.kept-5, and 2 more\nEach holds records "
                 "that a save kept rather than lose them. Compare each with the data file, enter "
                 "the records that are missing, then remove it.");
    // After what the load found, in the same message.
    report.missing = Problem(ProblemKind::CannotOpen, kPath.toStdString());
    QVERIFY(startupMessage(report, kPath, kPath, 0)
                .startsWith(QStringLiteral("There is no data file yet.")));
    QVERIFY(startupMessage(report, kPath, kPath, 0).endsWith(QStringLiteral("then remove it.")));
}

KLAS_WINDOW_TEST_MAIN(EditorMessagesTest)
#include "editor_messages_test.moc"
