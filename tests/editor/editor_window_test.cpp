#include "editor/editor_window.h"

#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <future>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

#ifdef _WIN32
#include "platform/files/file_calls_windows.h"
#include "tests/support/child_process_windows.h"
#else
#include "platform/files/file_calls_posix.h"
#include "tests/support/save_faults.h"
#endif
#include "platform/desktop/notification.h"
#include "platform/files/save_lock.h"
#include "tests/support/editor_fixture.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/recording_prompter.h"
#include "tests/support/temp_home.h"
#include "tests/support/window_test_main.h"
#include "widgets/announcer.h"
#include "widgets/file_text.h"
#include "widgets/wrapping_button.h"

using namespace klas;
using test::Editor;
using test::qs;
using test::variantNamed;

class EditorWindowTest : public QObject {
    Q_OBJECT

private slots:
    void layoutFollowsTheTables_data();
    void layoutFollowsTheTables();
    void everyCaptionFits_data() { variants(); }
    void everyCaptionFits();
    void tabOrderAndFirstFocus_data();
    void tabOrderAndFirstFocus();
    void everyBoxTakesTheLongestValueAndNoMore_data() { variants(); }
    void everyBoxTakesTheLongestValueAndNoMore();

    void showListsEveryRecordOnceInFileOrder_data() { variants(); }
    void showListsEveryRecordOnceInFileOrder();
    void entrySavedWithoutShowAndDuplicateIds();
    void answeringNoAndExitLeaveTheFileAlone_data() { variants(); }
    void answeringNoAndExitLeaveTheFileAlone();
    void marksEditorAfterSave();
    void textCrossesThroughTheCodePage();

    void missingFileIsToldOnceAndCreatedBySave_data() { variants(); }
    void missingFileIsToldOnceAndCreatedBySave();
#ifndef _WIN32  // cases of POSIX alone
    void missingFileBehindAFolderLinkNamesWhereItWillBe();
#endif
    void aKilledSavesCopyIsPutBackAndNoLeftoverRecordIsLost();
    void partlyReadFileRefusesSave_data();
    void partlyReadFileRefusesSave();
    void refusedEntryKeepsFieldsAndTable_data();
    void refusedEntryKeepsFieldsAndTable();
    void fullTableRefusesTheThirtyFirst();
    void failedSaveKeepsEverything();
    void aFileInTheFoldersPlaceIsNamedAtStartAndAtSave();
#ifndef _WIN32  // cases of POSIX alone
    void aPathTooLongForASaveIsSaidAtStart();
#endif
    void notepadsUtf8IsOfferedToBeReadAsSuch();
    void aFileHeldByAnotherProgramIsSaidInTheSystemsWords();
    void oddThingsInTheFilesPlaceAreLeftAlone();
    void keysPressButtonsAndArrowsStartAtTheFirstItem();
#ifndef _WIN32  // cases of POSIX alone
    void savedButNotSyncedSaysSo();
#endif
    void commandsAreAnnouncedToScreenReaders();
    void roundingWaitingAndWhichWindowAreHeard();
    void aChangeThatIsNotAnAppendIsAskedAbout();
    void anOlderCopyPutBackLosesNoSavedRecordWhateverTheAnswer();
    void filesKeptBesideTheDataFileAreToldOnceAtStart();
    void aSaveShowsTheBusyPointerWhileItRuns();
    void marksEditorKeepsItsBoxesAfterARefusedSave();

    void twoWindowsOnOneFileKeepEachOthersRecords();

private:
    static void variants() {
        QTest::addColumn<QString>("variant");
        QTest::newRow("register") << QStringLiteral("register");
        QTest::newRow("marks") << QStringLiteral("marks");
    }
};

namespace {

// The two windows as they must look, written here again rather than read from the code's
// tables: name, class, caption as Qt holds it, position and size in twips, and for an entry
// field the label a screen reader names it by.
struct Expected {
    const char* name;
    const char* kind;
    const char* caption;
    QRect twips;
    const char* label;
};
const Expected kRegisterWindow[] = {
    {"cmbID", "QComboBox", "", {3600, 2520, 1215, 315}, "List of IDs in Class"},
    {"txtFN", "QLineEdit", "", {1680, 3960, 1815, 495}, "Family Name:"},
    {"lstClassInfo", "QListWidget", "", {2760, 720, 3375, 1230}, "Class Info"},
    {"cmdShowClassInfo",
     "QPushButton",
     "Show Class Info && Update Combo Box",
     {840, 1080, 1695, 495},
     nullptr},
    {"lstFN", "QLabel", "Family Name:", {480, 3960, 1095, 375}, nullptr},
    {"txtGN", "QLineEdit", "", {5520, 3960, 1815, 495}, "Given Name:"},
    {"lblGN", "QLabel", "Given Name:", {4200, 3960, 1095, 375}, nullptr},
    {"cmdExit", "QPushButton", "Exit", {6960, 6600, 735, 495}, nullptr},
    {"cmdRecordEntry", "QPushButton", "Record Entry", {2760, 5640, 2535, 495}, nullptr},
    {"txtMarks", "QLineEdit", "", {4080, 4800, 1815, 495}, "Total Marks:"},
    {"lblMarks", "QLabel", "Total Marks:", {2640, 4920, 1095, 375}, nullptr},
    {"lblClassID", "QLabel", "List of IDs in Class", {3480, 2160, 1455, 255}, nullptr},
    {"cmdSave", "QPushButton", "Save Updates", {3360, 6360, 1335, 495}, nullptr},
};
const Expected kMarksWindow[] = {
    {"cmbID", "QComboBox", "", {5160, 2760, 1215, 315}, "List of IDs in Class"},
    {"txtAsg1", "QLineEdit", "", {1920, 3000, 1815, 495}, "Assignment  # 1:"},
    {"lstClassInfo", "QListWidget", "", {2760, 720, 3375, 1230}, "Class Info"},
    {"cmdShowClassInfo",
     "QPushButton",
     "Show Class Info && Update Combo Box",
     {840, 1080, 1695, 495},
     nullptr},
    {"lstAsg1", "QLabel", "Assignment  # 1:", {480, 3120, 1335, 375}, nullptr},
    {"txtAsg2", "QLineEdit", "", {1920, 3840, 1815, 495}, "Assignment  # 2:"},
    {"lblAsg2", "QLabel", "Assignment  # 2:", {360, 3840, 1335, 375}, nullptr},
    {"cmdExit", "QPushButton", "Exit", {6960, 6600, 735, 495}, nullptr},
    {"cmdRecordEntry", "QPushButton", "Record Entry", {2760, 5640, 2535, 495}, nullptr},
    {"txtAsg3", "QLineEdit", "", {1920, 4680, 1815, 495}, "Assignment  # 3:"},
    {"lblAsg3", "QLabel", "Assignment  # 3:", {480, 4800, 1335, 375}, nullptr},
    {"lblClassID", "QLabel", "List of IDs in Class", {5040, 2400, 1455, 255}, nullptr},
    {"cmdSave", "QPushButton", "Save Updates", {3360, 6360, 1335, 495}, nullptr},
};

}  // namespace

void EditorWindowTest::layoutFollowsTheTables_data() {
    QTest::addColumn<QString>("variant");
    QTest::addColumn<int>("index");
    for (const char* v : {"register", "marks"}) {
        const std::size_t rows = QLatin1String(v) == QLatin1String("register")
                                     ? std::size(kRegisterWindow)
                                     : std::size(kMarksWindow);
        for (std::size_t i = 0; i < rows; ++i) {
            const Expected& row = QLatin1String(v) == QLatin1String("register") ? kRegisterWindow[i]
                                                                                : kMarksWindow[i];
            QTest::newRow(
                qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(v), QLatin1String(row.name))))
                << QString::fromLatin1(v) << int(i);
        }
    }
}

void EditorWindowTest::layoutFollowsTheTables() {
    QFETCH(QString, variant);
    QFETCH(int, index);
    const bool isRegister = variant == QLatin1String("register");
    const Expected& item = isRegister ? kRegisterWindow[index] : kMarksWindow[index];
    Editor e(*variantNamed(variant));

    QCOMPARE(e.window->objectName(),
             isRegister ? QStringLiteral("frmQuorvel1") : QStringLiteral("frmQuorvel2"));
    QCOMPARE(e.window->windowTitle(),
             isRegister ? QStringLiteral("Quorvel 1") : QStringLiteral("Quorvel 2"));
    QCOMPARE(e.window->size(), QSize(8160 / 15, 7425 / 15));
    QCOMPARE(e.window->minimumSize(), e.window->maximumSize());  // not resizable

    QWidget* w = e.control(QLatin1String(item.name));
    QVERIFY2(w->inherits(item.kind), w->metaObject()->className());
    const QRect& t = item.twips;
    QCOMPARE(w->geometry(), QRect(t.x() / 15, t.y() / 15, t.width() / 15, t.height() / 15));
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        QCOMPARE(button->text(), QLatin1String(item.caption));  // "&&" is how Qt shows one "&"
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        QCOMPARE(label->text(), QLatin1String(item.caption));
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QVERIFY(combo->isEditable());
        QCOMPARE(combo->currentText(), QString());
        QCOMPARE(combo->count(), 0);
    }
    if (item.label != nullptr) QCOMPARE(w->accessibleName(), QLatin1String(item.label));
    // Nothing more than the table: each control of the window is one of its rows.
    const auto& rows = isRegister ? std::span<const Expected>(kRegisterWindow)
                                  : std::span<const Expected>(kMarksWindow);
    for (QWidget* child : e.window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->objectName() == QLatin1String("announcer")) continue;  // outside the window
        QVERIFY2(std::any_of(rows.begin(), rows.end(),
                             [&](const Expected& r) { return child->objectName() == r.name; }),
                 qPrintable(child->objectName()));
    }
}

void EditorWindowTest::everyBoxTakesTheLongestValueAndNoMore() {
    QFETCH(QString, variant);
    Editor e(*variantNamed(variant));
    // A paste of one character more than a record's column holds keeps what it can hold.
    const QString tooLong(kMaxEntryLength + 1, u'7');
    QStringList texts;
    for (std::size_t i = 0; i < e.variant.entryFields.size(); ++i) texts << tooLong;
    test::setEntryTexts(*e.window, e.variant, texts);
    for (const QString& text : e.fieldTexts()) QCOMPARE(text.size(), kMaxEntryLength);
}

void EditorWindowTest::everyCaptionFits() {
    QFETCH(QString, variant);
    Editor e(*variantNamed(variant));
    for (const ControlSpec& item : e.variant.layout) {
        QWidget* w = e.control(qs(item.name));
        const QFontMetrics metrics(w->font());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // One line, whole: a wrapped line would fall outside the label's height.
            QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width(),
                     qPrintable(label->text()));
            QVERIFY(metrics.height() <= label->height());
        } else if (auto* button = qobject_cast<WrappingButton*>(w)) {
            const QRect area = button->captionRect();
            const QRect needed =
                metrics.boundingRect(area, WrappingButton::kCaptionFlags, button->text());
            QVERIFY2(area.contains(needed), qPrintable(button->text()));
        }
    }
    // The longest line of the screenshots' records fits the list box.
    auto* list = e.control<QListWidget>(QStringLiteral("lstClassInfo"));
    QVERIFY(QFontMetrics(list->font())
                .horizontalAdvance(QStringLiteral("514  Okonkwo-Baptiste  Chidinma  77")) <
            list->viewport()->width());
    QCOMPARE(e.window->font().pointSize(), 8);
    // On the Windows platform, in the face the run says the system has (Tahoma, under Wine 10
    // with its fonts), not in a stand-in.
    const QString face = qEnvironmentVariable("KLAS_EXPECTED_FONT");
    if (!face.isEmpty() && QGuiApplication::platformName() == QLatin1String("windows"))
        QCOMPARE(QFontInfo(e.window->font()).family(), face);
}

void EditorWindowTest::tabOrderAndFirstFocus_data() {
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("register") << QStringLiteral("register")
                              << QStringList{
                                     "cmbID",  "txtFN",   "lstClassInfo",   "cmdShowClassInfo",
                                     "txtGN",  "cmdExit", "cmdRecordEntry", "txtMarks",
                                     "cmdSave"};
    QTest::newRow("marks") << QStringLiteral("marks")
                           << QStringList{
                                  "cmbID",   "txtAsg1", "lstClassInfo",   "cmdShowClassInfo",
                                  "txtAsg2", "cmdExit", "cmdRecordEntry", "txtAsg3",
                                  "cmdSave"};
}

void EditorWindowTest::tabOrderAndFirstFocus() {
    QFETCH(QString, variant);
    QFETCH(QStringList, order);
    Editor e(*variantNamed(variant));
    e.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(e.window.get()));
    QTRY_VERIFY(e.cmbID()->hasFocus());
    QStringList visited;
    for (int i = 0; i < order.size(); ++i) {
        QWidget* focused = QApplication::focusWidget();
        // The combo box's line edit holds focus on behalf of the combo box.
        while (focused != nullptr && focused->objectName().isEmpty())
            focused = focused->parentWidget();
        visited << (focused ? focused->objectName() : QStringLiteral("<none>"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, order);
}

void EditorWindowTest::showListsEveryRecordOnceInFileOrder() {
    QFETCH(QString, variant);
    const bool reg = variant == QLatin1String("register");
    {
        Editor empty(*variantNamed(variant), std::string());
        empty.click("cmdShowClassInfo");
        QCOMPARE(empty.listLines(), QStringList());
        QCOMPARE(empty.idItems(), QStringList());
        QVERIFY(empty.prompter.told.isEmpty());
    }
    Editor e(*variantNamed(variant), reg ? "\"512  Smith  Ann  85  \"\r\n513 Lee Bo 070.50\r\n"
                                         : "512,80,75,90\r\n513,1,2,3\r\n");
    QCOMPARE(e.listLines(), QStringList());  // nothing is listed before Show
    e.click("cmdShowClassInfo");
    e.click("cmdShowClassInfo");
    const QStringList lines = reg ? QStringList{"512  Smith  Ann  85", "513  Lee  Bo  70.5"}
                                  : QStringList{"512  80  75  90", "513  1  2  3"};
    QCOMPARE(e.listLines(), lines);
    QCOMPARE(e.idItems(), (QStringList{"512", "513"}));
    QCOMPARE(e.cmbID()->currentText(), QString());  // the list fills, the edit text stays
    QVERIFY(e.prompter.told.isEmpty());
}

void EditorWindowTest::entrySavedWithoutShowAndDuplicateIds() {
    const std::string old = "\"512  Smith  Ann  85  \"\r\n";
    Editor e(kRegisterEditor, old);
    e.enter({"512", "Smyth", "Anne", "85.50"});
    QCOMPARE(e.fieldTexts(), (QStringList{"512", "Smyth", "Anne", "85.50"}));  // kept on screen
    QCOMPARE(e.listLines(), QStringList());  // shows only at the next Show
    e.click("cmdSave");
    QCOMPARE(e.prompter.questions,
             QStringList{"Confirm Saving Request|Are you sure you want to save your updates?"});
    QCOMPARE(e.bytes(), old + "\"512  Smyth  Anne  85.5  \"\r\n");
    e.click("cmdShowClassInfo");
    QCOMPARE(e.listLines(), (QStringList{"512  Smith  Ann  85", "512  Smyth  Anne  85.5"}));
    QCOMPARE(e.idItems(), (QStringList{"512", "512"}));
    // The table keeps its rows: a later entry is saved after them all.
    e.enter({"", "Lee", "Bo", "1"});
    e.click("cmdSave");
    QCOMPARE(e.bytes(), old + "\"512  Smyth  Anne  85.5  \"\r\n\"  Lee  Bo  1  \"\r\n");
    QVERIFY(e.prompter.told.isEmpty());
}

void EditorWindowTest::answeringNoAndExitLeaveTheFileAlone() {
    QFETCH(QString, variant);
    const bool reg = variant == QLatin1String("register");
    const std::string old = reg ? "512 Smith Ann 85\r\n" : "512,80,75,90\r\n";
    Editor e(*variantNamed(variant), old);
    e.enter({"600", reg ? "Kay" : "1", reg ? "Al" : "2", "3"});
    e.prompter.answers = {false};
    e.click("cmdSave");
    QCOMPARE(e.prompter.questions.size(), 1);
    QCOMPARE(e.bytes(), old);
    e.click("cmdExit");
    QCOMPARE(e.programEnds, 1);
    QVERIFY(!e.window->isVisible());
    QCOMPARE(e.bytes(), old);
    QCOMPARE(e.prompter.questions.size(), 1);  // Exit asks nothing
    QCOMPARE(test::folderListing(e.file.parent_path()), e.file.filename().string() + "\n");
}

void EditorWindowTest::marksEditorAfterSave() {
    Editor e(kMarksEditor, "512,80,75,90\r\n");
    e.click("cmdShowClassInfo");
    e.enter({"513", "84.5", "85.5", "-2"});
    e.click("cmdSave");
    QCOMPARE(e.bytes(), "512,80,75,90\r\n513,84,86,-2\r\n");
    QCOMPARE(e.idItems(), QStringList());
    QCOMPARE(e.fieldTexts(), (QStringList{"513", "", "", ""}));
    QCOMPARE(e.listLines(), QStringList{"512  80  75  90"});  // as of the last Show

    // The register editor leaves its window as it was.
    Editor r(kRegisterEditor, std::string());
    r.click("cmdShowClassInfo");
    r.enter({"1", "A", "B", "2"});
    r.click("cmdSave");
    QCOMPARE(r.fieldTexts(), (QStringList{"1", "A", "B", "2"}));
}

void EditorWindowTest::textCrossesThroughTheCodePage() {
    Editor e(kRegisterEditor, "\"512  M\xFCller  Zo\xEB  85  \"\r\n");
    e.click("cmdShowClassInfo");
    QCOMPARE(e.listLines(), QStringList{QStringLiteral("512  Müller  Zoë  85")});
    e.enter({QStringLiteral("513"), QStringLiteral("Lefèvre"), QStringLiteral("Élodie"),
             QStringLiteral("90")});
    e.enter({QStringLiteral("514"), QStringLiteral("Ωmega"), QStringLiteral("X"),
             QStringLiteral("90")});
    QCOMPARE(e.prompter.told.size(), 1);
    QVERIFY2(e.prompter.told[0].contains(QStringLiteral("family name")) &&
                 e.prompter.told[0].contains(QStringLiteral("Ω")),
             qPrintable(e.prompter.told[0]));
    e.click("cmdSave");
    QCOMPARE(e.bytes(),
             "\"512  M\xFCller  Zo\xEB  85  \"\r\n\"513  Lef\xE8vre  \xC9lodie  90  \"\r\n");
}

void EditorWindowTest::missingFileIsToldOnceAndCreatedBySave() {
    QFETCH(QString, variant);
    const bool reg = variant == QLatin1String("register");
    Editor e(*variantNamed(variant));
    QTRY_COMPARE(e.prompter.told.size(), 1);
    QVERIFY2(e.prompter.told[0].contains(QString::fromStdString(e.file.string())),
             qPrintable(e.prompter.told[0]));
    QCOMPARE(e.prompter.titles[0], qs(e.variant.caption));
    e.window->hide();
    e.window->show();
    QCoreApplication::processEvents();
    QCOMPARE(e.prompter.told.size(), 1);  // once only
    QVERIFY(!std::filesystem::exists(e.file.parent_path()));

    e.enter({"512", reg ? "Smith" : "80", reg ? "Ann" : "75", reg ? "85" : "90"});
    e.click("cmdSave");
    QCOMPARE(e.bytes(), reg ? "\"512  Smith  Ann  85  \"\r\n" : "512,80,75,90\r\n");
    QCOMPARE(e.prompter.told.size(), 1);
}

#ifndef _WIN32
// A link to a folder not made yet is followed here; Windows gives no such link's target.
void EditorWindowTest::missingFileBehindAFolderLinkNamesWhereItWillBe() {
    // A data folder that is a link to a folder not made yet, in a synced place, say.
    test::TempHome home;
    const auto target = home.path() / "Sync" / "klas";
    std::filesystem::create_directories(home.path() / "Sync");
    std::filesystem::create_directory_symlink(target, home.path() / "klas318");
    test::RecordingPrompter prompter;
    EditorWindow window(kRegisterEditor, prompter, std::locale::classic(), home.dataFolder());
    window.show();
    QTRY_COMPARE(prompter.told.size(), 1);
    QCOMPARE(prompter.told[0],
             QStringLiteral("There is no data file yet. It will be created as\n%1\nwhen you "
                            "first save your updates.")
                 .arg(QString::fromStdString((target / "k318_info.dat").string())));
    test::enterRecord(window, kRegisterEditor, {"1", "A", "B", "1"});
    test::clickButton(window, "cmdSave");
    QCOMPARE(test::fileBytes(target / "k318_info.dat"), "\"1  A  B  1  \"\r\n");
}
#endif

void EditorWindowTest::aKilledSavesCopyIsPutBackAndNoLeftoverRecordIsLost() {
    const std::string a = "\"1  Ann  Lee  70  \"\r\n", b = "\"2  Bo  Kay  80  \"\r\n";
    const std::string c = "\"3  Cy  Ma  90  \"\r\n";
    const std::string copy = ".k318_info.dat.a1b2c3d4.tmp";
#ifdef _WIN32
    {
        // The register only beside its place, as a save killed in the middle of a replacement
        // in two steps left it (the old replacement by ReplaceFileW).
        const std::string old = ".k318_info.dat.a1b2c3d4.old";
        Editor e(kRegisterEditor, std::nullopt, {{old, a + b}});
        QTRY_COMPARE(e.prompter.told.size(), 1);
        QCOMPARE(e.prompter.told[0],
                 "The data file " + pathText(e.file) +
                     " was missing, but a save that did not finish had left a copy of it beside "
                     "its place, as\n" +
                     pathText(e.file.parent_path() / old) +
                     "\nThat copy was put back as the data file. Check that it holds the "
                     "records you saved.");
        QCOMPARE(e.bytes(), a + b);
        e.click("cmdShowClassInfo");
        QCOMPARE(e.listLines().size(), 2);
        QCOMPARE(test::folderListing(e.file.parent_path()), "k318_info.dat\n");
    }
#endif
    // A backup copied back over the register while a killed save's newer version lies beside
    // it: the save keeps that version where the user sees it, and says so.
    Editor e(kRegisterEditor, a, {{copy, a + b + c}});
    e.enter({"4", "Di", "Ng", "60"});
    e.click("cmdSave");
    QCOMPARE(e.bytes(), a + "\"4  Di  Ng  60  \"\r\n");
    const auto kept = e.file.parent_path() / "k318_info.dat.kept-1";
    QCOMPARE(test::fileBytes(kept), a + b + c);
    QCOMPARE(e.prompter.told.size(), 1);
    QVERIFY2(e.prompter.told[0].contains(pathText(kept)), qPrintable(e.prompter.told[0]));
    QCOMPARE(test::folderListing(e.file.parent_path()), "k318_info.dat\nk318_info.dat.kept-1\n");
}

void EditorWindowTest::partlyReadFileRefusesSave_data() {
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("said");
    QByteArray many;
    for (int i = 1; i <= 35; ++i) many += "\"" + QByteArray::number(i) + "  F  G  1  \"\r\n";
    QTest::newRow("register of 35 records") << "register" << many << 30 << "Line 31";
    QTest::newRow("register with a bad line")
        << "register" << QByteArray("\"1  A  B  1  \"\r\n\"2  A  1  \"\r\n") << 1 << "Line 2";
    QTest::newRow("register marks quoting code page bytes")
        << "register" << QByteArray("\"1  A  B  vi\xE8r  \"\r\n") << 0
        << QStringLiteral("Line 1: the total marks \"vièr\" are not a number");
    // A long value is cut: no message quotes a file's text without bound.
    QTest::newRow("register marks of 5000 characters")
        << "register" << QByteArray("\"1  A  B  " + QByteArray(5000, 'x') + "  \"\r\n") << 0
        << QStringLiteral("Line 1: the total marks \"") + QString(40, u'x') +
               QStringLiteral("...\" (5000 characters) are not a number");
    QTest::newRow("marks cut short")
        << "marks" << QByteArray("1,2,3,4\r\n5,6\r\n") << 1 << "Line 2";
    // Lines counted as a text editor shows them, whatever their ends.
    QTest::newRow("register with bare LF line ends")
        << "register" << QByteArray("\"1  A  B  1  \"\n\"2  A  B  1  \"\n\"3  A  1  \"\n") << 2
        << "Line 3: the line does not hold";
    QTest::newRow("register with bare CR line ends")
        << "register" << QByteArray("\"1  A  B  1  \"\r\"2  A  1  \"\r") << 1
        << "Line 2: the line does not hold";
    // Bytes that a text editor does not show, named in words.
    const auto bytes = [](const char* text, std::size_t size) {
        return QByteArray(text, qsizetype(size));
    };
    QTest::newRow("UTF-8 byte-order mark")
        << "register" << QByteArray("\xEF\xBB\xBF\"1  A  B  1  \"\r\n") << 1
        << "Line 1: the file begins with a UTF-8 byte-order mark, three bytes that a text "
           "editor does not show: it was saved as UTF-8 text. Save the file as 8-bit text "
           "(\"ANSI\" or \"Western (Windows-1252)\" in the text editor's choice of encoding).";
    QTest::newRow("UTF-16 with its mark") << "register"
                                          << bytes(
                                                 "\xFF\xFE\"\0"
                                                 "1\0 \0 \0A\0\r\0\n\0",
                                                 16)
                                          << 0 << "the file is saved as Unicode (UTF-16) text";
    QTest::newRow("UTF-16 without a mark") << "marks"
                                           << bytes(
                                                  "1\0,\0"
                                                  "2\0,\0"
                                                  "3\0,\0"
                                                  "4\0\r\0\n\0",
                                                  18)
                                           << 0 << "the file is saved as Unicode (UTF-16) text";
    QTest::newRow("Ctrl-Z at the end") << "register" << QByteArray("\"1  A  B  1  \"\r\n\x1A") << 1
                                       << "Line 2: the file ends with a Ctrl-Z";
    QTest::newRow("marks with a Ctrl-Z") << "marks" << QByteArray("1,2,3,4\r\n\x1A\x1A") << 1
                                         << "Line 2: the file ends with a Ctrl-Z";
    QTest::newRow("NUL byte") << "register"
                              << bytes("\"1  A  B  1  \"\r\n\"2  A\0  B  1  \"\r\n", 32) << 2
                              << "Line 2: the line holds a NUL byte (character 0)";
    // What a stick that failed while the file was written leaves: named as the device's doing.
    QTest::newRow("nothing but NUL bytes")
        << "register" << QByteArray(4096, '\0') << 0
        << "the file holds nothing but NUL bytes (character 0): its content was lost by the "
           "disk or stick it is stored on";
}

void EditorWindowTest::partlyReadFileRefusesSave() {
    QFETCH(QString, variant);
    QFETCH(QByteArray, bytes);
    QFETCH(int, shown);
    QFETCH(QString, said);
    const std::string old = bytes.toStdString();
    Editor e(*variantNamed(variant), old);
    QTRY_COMPARE(e.prompter.told.size(), 1);
    QVERIFY2(e.prompter.told[0].contains(said) &&
                 e.prompter.told[0].contains(QString::fromStdString(e.file.string())),
             qPrintable(e.prompter.told[0]));
    QVERIFY(!e.window->holdsWholeFile());
    e.click("cmdShowClassInfo");
    QCOMPARE(e.listLines().size(), shown);
    e.click("cmdSave");
    QCOMPARE(e.prompter.told.size(), 2);
    QVERIFY2(e.prompter.told[1].contains(QStringLiteral("not saved")),
             qPrintable(e.prompter.told[1]));
    QCOMPARE(e.bytes(), old);
}

void EditorWindowTest::refusedEntryKeepsFieldsAndTable_data() {
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("said");
    QTest::newRow("register ID with a space")
        << "register" << QStringList{"5 1", "A", "B", "1"} << "The ID must not contain a space";
    QTest::newRow("register empty family name")
        << "register" << QStringList{"5", "", "B", "1"} << "The family name must not be empty";
    QTest::newRow("register quote in given name")
        << "register" << QStringList{"5", "A", "B\"", "1"}
        << "The given name must not contain a double quote";
    QTest::newRow("register marks not a number")
        << "register" << QStringList{"5", "A", "B", "x"}
        << "The total marks must be a number, such as 85.5 or 85,5";
    QTest::newRow("register empty marks")
        << "register" << QStringList{"5", "A", "B", ""}
        << "The total marks must be a number, such as 85.5 or 85,5";
    QTest::newRow("marks empty ID")
        << "marks" << QStringList{"", "1", "2", "3"} << "The ID must not be empty";
    QTest::newRow("marks not a number") << "marks" << QStringList{"5", "1", "two", "3"}
                                        << "assignment 2 must be a whole number, such as 85";
    QTest::newRow("marks out of range") << "marks" << QStringList{"5", "1", "2", "3000000000"}
                                        << "assignment 3 must be a whole number";
}

void EditorWindowTest::refusedEntryKeepsFieldsAndTable() {
    QFETCH(QString, variant);
    QFETCH(QStringList, fields);
    QFETCH(QString, said);
    Editor e(*variantNamed(variant), std::string());
    e.enter(fields);
    QCOMPARE(e.prompter.told.size(), 1);
    QVERIFY2(e.prompter.told[0].contains(said), qPrintable(e.prompter.told[0]));
    QCOMPARE(e.fieldTexts(), fields);
    // The message's OK returns to the box at fault, its text selected to be typed over.
    const QStringList names{"The ID",       "The family name", "The given name", "The total marks",
                            "assignment 1", "assignment 2",    "assignment 3"};
    int column = 0;
    for (int i = 0; i < names.size(); ++i) {
        if (said.contains(names[i])) column = i < 4 ? i : i - 3;
    }
    QLineEdit* atFault = column == 0 ? e.cmbID()->lineEdit()
                                     : e.control<QLineEdit>(qs(e.variant.entryFields[column]));
    QTRY_VERIFY(atFault->hasFocus());
    QCOMPARE(atFault->selectedText(), fields[column]);
    e.click("cmdShowClassInfo");
    QCOMPARE(e.listLines(), QStringList());
    e.click("cmdSave");
    QCOMPARE(e.bytes(), "");
}

void EditorWindowTest::fullTableRefusesTheThirtyFirst() {
    std::string full;
    for (int i = 1; i <= 30; ++i) full += std::to_string(i) + ",1,2,3\r\n";
    Editor e(kMarksEditor, full);
    e.enter({"31", "1", "2", "3"});
    QCOMPARE(e.prompter.told.size(), 1);
    QVERIFY2(e.prompter.told[0].contains(QStringLiteral("30 records")),
             qPrintable(e.prompter.told[0]));
    QCOMPARE(e.fieldTexts(), (QStringList{"31", "1", "2", "3"}));
    e.click("cmdSave");
    QCOMPARE(e.bytes(), full);
    e.click("cmdShowClassInfo");
    QCOMPARE(e.listLines().size(), 30);
}

void EditorWindowTest::failedSaveKeepsEverything() {
    Editor e(kMarksEditor);  // no folder yet
    QTRY_COMPARE(e.prompter.told.size(), 1);
    test::writeBytes(e.home.path() / "klas318", "x");  // a file where the folder must go
    e.click("cmdShowClassInfo");
    e.enter({"512", "80", "75", "90"});
    e.click("cmdSave");
    QCOMPARE(e.prompter.told.size(), 2);
    QVERIFY2(e.prompter.told[1].contains(pathText(e.home.path() / "klas318") +
                                         QStringLiteral(" is a file, not a folder")),
             qPrintable(e.prompter.told[1]));
    QCOMPARE(e.fieldTexts(), (QStringList{"512", "80", "75", "90"}));  // nothing cleared
    QCOMPARE(test::fileBytes(e.home.path() / "klas318"), "x");

    std::filesystem::remove(e.home.path() / "klas318");
    e.enter({"513", "1", "2", "3"});
    e.click("cmdSave");
    QCOMPARE(e.bytes(), "512,80,75,90\r\n513,1,2,3\r\n");
    QCOMPARE(e.prompter.told.size(), 2);
}

void EditorWindowTest::aFileInTheFoldersPlaceIsNamedAtStartAndAtSave() {
    // A data folder in a home of a user named Jörg too: the path is named as the system
    // spells it, whatever its letters.
    for (const QString& under : {QString(), QStringLiteral("Jörg")}) {
        test::TempHome home;
        const auto folder = home.path() / under.toStdU16String() / "klas318";
        const QString named =
            QDir::toNativeSeparators(QString::fromStdString(home.path().string()) +
                                     (under.isEmpty() ? QString() : "/" + under) + "/klas318");
        test::writeBytes(folder, "a file where the folder must go");
        test::RecordingPrompter prompter;
        EditorWindow window(kRegisterEditor, prompter, std::locale::classic(), folder);
        window.show();
        QTRY_COMPARE(prompter.told.size(), 1);
        QCOMPARE(prompter.told[0], "There is no data file yet, and it cannot be created: " + named +
                                       " is a file, not a folder. Move or rename that file, then "
                                       "save your updates.");
        test::enterRecord(window, kRegisterEditor, {"1", "A", "B", "1"});
        test::clickButton(window, "cmdSave");
        QCOMPARE(prompter.told.size(), 2);
        QCOMPARE(prompter.told[1], "Saving the updates failed: " + named +
                                       " is a file, not a folder.\n\nThe records entered are still "
                                       "held; save again once the cause is mended.");
        // Once it is moved, the same window saves, as a first save.
        std::filesystem::remove(folder);
        test::clickButton(window, "cmdSave");
        QCOMPARE(test::fileBytes(folder / "k318_info.dat"), "\"1  A  B  1  \"\r\n");
        QCOMPARE(prompter.told.size(), 2);
    }
}

void EditorWindowTest::notepadsUtf8IsOfferedToBeReadAsSuch() {
    // As Notepad on Windows 10 and 11 saves it: UTF-8 without a byte-order mark.
    const std::string utf8 = "\"1  Lee  Ann  70  \"\r\n\"2  M\xC3\xBCller  Zo\xC3\xAB  85  \"\r\n";
    const QString question = QStringLiteral(
        "The data file %1 is saved as UTF-8 text, as Notepad saves it: line 2 "
        "holds \"\"2  Müller  Zoë  85  \"\", which would read here as \"\"2  "
        "MÃ¼ller  ZoÃ«  85  \"\".\n\nRead the file as UTF-8 text? Yes reads it "
        "so, and your next save writes it as 8-bit text (Windows-1252), as these "
        "programs keep it. No reads it as it stands, and refuses saving, so that "
        "the file is left as it is.");
    {
        // Yes: read as UTF-8, and written back as 8-bit text by the next save.
        Editor e(kRegisterEditor, utf8);
        QTRY_COMPARE(e.prompter.questions.size(), 1);
        QCOMPARE(e.prompter.questions[0], "Quorvel 1|" + question.arg(pathText(e.file)));
        QCOMPARE(e.prompter.told.size(), 0);
        e.click("cmdShowClassInfo");
        QCOMPARE(e.listLines(), (QStringList{"1  Lee  Ann  70", "2  Müller  Zoë  85"}));
        e.enter({"3", "Åsa", "Ek", "60"});
        e.click("cmdSave");
        QCOMPARE(e.bytes(),
                 "\"1  Lee  Ann  70  \"\r\n\"2  M\xFCller  Zo\xEB  85  \"\r\n"
                 "\"3  \xC5sa  Ek  60  \"\r\n");
        QCOMPARE(e.prompter.told.size(), 0);
    }
    {
        // No: the file is left as it is, saving refused.
        Editor e(kRegisterEditor, utf8, {}, {false});
        QTRY_COMPARE(e.prompter.questions.size(), 1);
        e.click("cmdShowClassInfo");
        QCOMPARE(e.listLines().value(1), QStringLiteral("2  MÃ¼ller  ZoÃ«  85"));
        e.enter({"3", "Asa", "Ek", "60"});
        e.click("cmdSave");
        QCOMPARE(e.bytes(), utf8);
        QCOMPARE(e.prompter.told.size(), 1);
        QVERIFY2(e.prompter.told[0].startsWith("The updates were not saved"),
                 qPrintable(e.prompter.told[0]));
    }
    {
        // Yes, but a name holds a letter that 8-bit text cannot: named, and nothing saved.
        const std::string polish = "\"1  \xC5\x81ukasz  Nowak  70  \"\r\n";
        Editor e(kRegisterEditor, polish);
        QTRY_COMPARE(e.prompter.told.size(), 1);
        QVERIFY2(e.prompter.told[0].contains(
                     "Line 1: read as UTF-8 text, the line holds \"Ł\", which 8-bit text "
                     "(Windows-1252) cannot hold."),
                 qPrintable(e.prompter.told[0]));
        e.enter({"3", "Asa", "Ek", "60"});
        e.click("cmdSave");
        QCOMPARE(e.bytes(), polish);
    }
}

#ifndef _WIN32
// A path of 4,066 bytes is a case of POSIX's limit.
void EditorWindowTest::aPathTooLongForASaveIsSaidAtStart() {
    // A home of 4,066 bytes: the data file's path fits the system's 4,095, a new file's not.
    test::TempHome home;
    std::string longHome = home.path().string();
    while (longHome.size() + 201 < 4066) longHome += "/" + std::string(200, 'h');
    longHome += "/" + std::string(4066 - longHome.size() - 1, 'h');
    std::filesystem::create_directories(longHome);
    const QString path = QString::fromStdString(longHome + "/klas318/k318_info.dat");
    test::RecordingPrompter prompter;
    {
        EditorWindow window(kRegisterEditor, prompter, std::locale::classic(),
                            std::filesystem::path(longHome) / "klas318");
        window.show();
        QTRY_COMPARE(prompter.told.size(), 1);
    }
    QCOMPARE(prompter.told[0],
             "There is no data file yet. It will be created as\n" + path +
                 "\nwhen you first save your updates.\n\nThe data file " + path +
                 " cannot be saved: its path is 4088 bytes long, too long for a save to write a "
                 "new file beside it within the system's limit of 4095 bytes. Move the data "
                 "folder to a shorter path.");
}
#endif

void EditorWindowTest::aFileHeldByAnotherProgramIsSaidInTheSystemsWords() {
    Editor e(kRegisterEditor, "\"1  A  B  1  \"\r\n");
    e.enter({"2", "C", "D", "2"});
#ifdef _WIN32
    // Held by a program that shares it with no one, for longer than a save waits.
    HANDLE held =
        ::CreateFileW(e.file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    QVERIFY(held != INVALID_HANDLE_VALUE);
    const QString reason = QString::fromStdWString(test::windowsWords(ERROR_SHARING_VIOLATION));
#else
    // A file that the system will not open, for root too.
    static const FileCalls refusing = [] {
        FileCalls calls = systemFileCalls();
        calls.open = [](const char* path, int flags, mode_t mode) {
            if (std::string_view(path).ends_with("/k318_info.dat")) return errno = EACCES, -1;
            return systemFileCalls().open(path, flags, mode);
        };
        return calls;
    }();
    std::optional<FileCallsOverride> held(std::in_place, refusing);
    const QString reason = QString::fromLocal8Bit(std::strerror(EACCES));
#endif
    e.click("cmdSave");
#ifdef _WIN32
    ::CloseHandle(held);
#else
    held.reset();
#endif
    QCOMPARE(e.prompter.told.size(), 1);
    // A sentence of its own, whether the system's words end with a full stop or not.
    const QString stop = reason.endsWith(u'.') ? QString() : QStringLiteral(".");
    QCOMPARE(e.prompter.told[0], "Saving the updates failed: " + pathText(e.file) +
                                     ": cannot open: " + reason + stop +
                                     "\n\nThe records entered are still held; save again "
                                     "once the cause is mended.");
    e.click("cmdSave");
    QCOMPARE(e.bytes(), "\"1  A  B  1  \"\r\n\"2  C  D  2  \"\r\n");
}

void EditorWindowTest::oddThingsInTheFilesPlaceAreLeftAlone() {
#ifdef _WIN32
    for (const bool fifo : {false}) {  // no FIFOs in a Windows folder
#else
    for (const bool fifo : {true, false}) {
#endif
        test::TempHome home;
        const auto file = home.path() / "klas318" / "k318_info.dat";
        std::filesystem::create_directories(file.parent_path());
        if (fifo) {
#ifndef _WIN32
            QCOMPARE(::mkfifo(file.c_str(), 0644), 0);  // no writer: an open could wait forever
#endif
        } else {
            test::writeBytes(file, "");
            std::filesystem::resize_file(file, std::uintmax_t{2} << 30);
        }
        test::RecordingPrompter prompter;
        EditorWindow window(kRegisterEditor, prompter, std::locale::classic(), home.dataFolder());
        window.show();
        QTRY_COMPARE(prompter.told.size(), 1);
        QVERIFY2(prompter.told[0].contains(fifo ? QStringLiteral("FIFO")
                                                : QStringLiteral("larger than the 3932400 bytes")),
                 qPrintable(prompter.told[0]));
        QVERIFY(!window.holdsWholeFile());
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdSave")),
                          Qt::LeftButton);
        QCOMPARE(prompter.told.size(), 2);
        QVERIFY2(prompter.told[1].contains(QStringLiteral("not saved")),
                 qPrintable(prompter.told[1]));
        const auto status = std::filesystem::symlink_status(file);
        QVERIFY(fifo ? std::filesystem::is_fifo(status)
                     : std::filesystem::file_size(file) == std::uintmax_t{2} << 30);
    }
}

void EditorWindowTest::keysPressButtonsAndArrowsStartAtTheFirstItem() {
    Editor e(kRegisterEditor, "\"512  Smith  Ann  85  \"\r\n\"513  Lee  Bo  7  \"\r\n");
    e.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(e.window.get()));
    auto press = [&](const char* button, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        auto* b = e.control<QPushButton>(QLatin1String(button));
        b->setFocus();
        QTest::keyClick(b, key, modifiers);
    };
    e.setField(0, QStringLiteral("typed"));
    press("cmdShowClassInfo", Qt::Key_Return);
    QCOMPARE(e.idItems(), (QStringList{"512", "513"}));
    QCOMPARE(e.cmbID()->currentText(), QStringLiteral("typed"));  // left as the user left it

    // The first Down gives the first item, in the ID list and in the list box.
    e.cmbID()->setFocus();
    QTest::keyClick(e.cmbID(), Qt::Key_Down);
    QCOMPARE(e.cmbID()->currentText(), QStringLiteral("512"));
    auto* list = e.control<QListWidget>(QStringLiteral("lstClassInfo"));
    list->setFocus(Qt::TabFocusReason);
    QCOMPARE(list->currentRow(), -1);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentRow(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentRow(), 1);

    // Enter, keypad Enter and Space each press the focused button once.
    e.setField(1, QStringLiteral("Kay"));
    e.setField(2, QStringLiteral("Al"));
    e.setField(3, QStringLiteral("1"));
    press("cmdRecordEntry", Qt::Key_Enter, Qt::KeypadModifier);
    press("cmdRecordEntry", Qt::Key_Space);
    press("cmdSave", Qt::Key_Return);
    QCOMPARE(e.prompter.questions.size(), 1);
    QCOMPARE(e.bytes(),
             "\"512  Smith  Ann  85  \"\r\n\"513  Lee  Bo  7  \"\r\n"
             "\"512  Kay  Al  1  \"\r\n\"512  Kay  Al  1  \"\r\n");
    press("cmdExit", Qt::Key_Return);
    QCOMPARE(e.programEnds, 1);
}

#ifndef _WIN32
// Windows syncs no folder: its replacement of the file is whole when it returns.
void EditorWindowTest::savedButNotSyncedSaysSo() {
    Editor e(kMarksEditor, "1,1,1,1\r\n");
    e.enter({"2", "5", "5", "5"});
    {
        FileCallsOverride faulty(test::folderSyncFails());
        e.click("cmdSave");
    }
    QCOMPARE(e.prompter.told.size(), 1);
    QVERIFY2(e.prompter.told[0].startsWith(QStringLiteral("The records are saved, but they may not "
                                                          "be on disk yet")) &&
                 e.prompter.told[0].contains(QString::fromLocal8Bit(std::strerror(EIO))),
             qPrintable(e.prompter.told[0]));
    QCOMPARE(e.bytes(), "1,1,1,1\r\n2,5,5,5\r\n");
    QCOMPARE(e.fieldTexts(), (QStringList{"2", "", "", ""}));  // saved: the boxes are emptied
}
#endif

void EditorWindowTest::twoWindowsOnOneFileKeepEachOthersRecords() {
    // The second save finds the file changed: the first window's record stays, its own follows.
    test::TempHome home;
    const auto file = home.path() / "klas318" / "k318_assg_info.dat";
    test::writeBytes(file, "1,1,1,1\r\n");
    test::RecordingPrompter prompter;
    EditorWindow first(kMarksEditor, prompter, std::locale::classic(), home.dataFolder());
    EditorWindow second(kMarksEditor, prompter, std::locale::classic(), home.dataFolder());
    auto enterAndSave = [](EditorWindow& w, const QString& id) {
        test::enterRecord(w, kMarksEditor, {id, "5", "5", "5"});
        test::clickButton(w, "cmdSave");
    };
    enterAndSave(first, QStringLiteral("2"));
    QCOMPARE(test::fileBytes(file), "1,1,1,1\r\n2,5,5,5\r\n");
    enterAndSave(second, QStringLiteral("3"));
    QCOMPARE(test::fileBytes(file), "1,1,1,1\r\n2,5,5,5\r\n3,5,5,5\r\n");
    QCOMPARE(prompter.told.size(), 1);
    QVERIFY2(prompter.told[0].contains(QStringLiteral("changed by another program")) &&
                 prompter.told[0].contains(QStringLiteral("it now holds 3 records")),
             qPrintable(prompter.told[0]));
    // The second window now holds the file as it is: a further save adds only its new record.
    enterAndSave(second, QStringLiteral("4"));
    QCOMPARE(test::fileBytes(file), "1,1,1,1\r\n2,5,5,5\r\n3,5,5,5\r\n4,5,5,5\r\n");
    QCOMPARE(prompter.told.size(), 1);
}

namespace {

// The sentences an editor tells its screen readers, one after another, through the system's
// notifications (as on Windows) while it lives.
QStringList* g_heard = nullptr;
struct HeardSentences {
    QStringList shown;
    NotificationCall system;
    explicit HeardSentences(Announcer*) {
        g_heard = &shown;
        system = setNotificationCall([](void*, const std::u16string& sentence, NotificationOrder) {
            *g_heard << QString::fromStdU16String(sentence);
            return true;
        });
    }
    ~HeardSentences() {
        setNotificationCall(system);
        g_heard = nullptr;
    }
    HeardSentences(const HeardSentences&) = delete;
    HeardSentences& operator=(const HeardSentences&) = delete;
};

}  // namespace

void EditorWindowTest::roundingWaitingAndWhichWindowAreHeard() {
    Editor e(kMarksEditor, "512,80,75,90\r\n");
    HeardSentences heard(e.control<Announcer>(QStringLiteral("announcer")));
    QCOMPARE(e.window->accessibleDescription(), pathText(e.file) + ", 1 record");
    // Marks with a fraction, rounded as the marks file keeps whole numbers.
    e.enter({"7", "85.5", "70", "90,5"});
    QCOMPARE(heard.shown,
             QStringList{"Record 2, ID 7, entered, not saved yet. The mark of assignment 1 85.5 "
                         "was rounded to 86, as the marks file keeps whole numbers. The mark of "
                         "assignment 3 90,5 was rounded to 90, as the marks file keeps whole "
                         "numbers."});
    QCOMPARE(e.window->accessibleDescription(), pathText(e.file) + ", 2 records");
    // Another program's save holds the folder for a second: the wait is heard, and its end.
    std::promise<void> held;
    std::thread other([&] {
        auto lock = FolderLock::take(e.file.parent_path(), std::chrono::milliseconds(0));
        held.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    });
    held.get_future().wait();
    e.click("cmdSave");
    other.join();
    QCOMPARE(heard.shown.size(), 4);
#ifdef _WIN32
    QCOMPARE(heard.shown[1], "Waiting for another save to finish...");
#else
    // The save waited for is named by its lock file: this process's other thread.
    const QString waiting = heard.shown[1];
    QVERIFY2(
        waiting.startsWith("Waiting for the save of ") &&
            waiting.contains(
                QStringLiteral(" (process %1), begun ").arg(QCoreApplication::applicationPid())) &&
            waiting.endsWith(" to finish..."),
        qPrintable(waiting));
#endif
    QCOMPARE(heard.shown.mid(2), (QStringList{"The other save has finished.",
                                              "2 records saved to " + pathText(e.file) + "."}));
    QCOMPARE(e.bytes(), "512,80,75,90\r\n7,86,70,90\r\n");
}

namespace {

// The notifications raised for the window's screen readers, through the seam of the call that
// Windows' UI Automation delivers (Wine delivers none to a client): where raised, and how.
struct Raised {
    void* window;
    QString sentence;
    NotificationOrder order;
};
QList<Raised> g_raised;
bool g_systemHasNotifications = true;
bool recordNotification(void* window, const std::u16string& sentence, NotificationOrder order) {
    g_raised << Raised{window, QString::fromStdU16String(sentence), order};
    return g_systemHasNotifications;
}

}  // namespace

void EditorWindowTest::commandsAreAnnouncedToScreenReaders() {
    // Where the system has notifications (Windows), and where screen readers hear the
    // window's notification widget instead.
    for (const bool systemHasThem : {true, false}) {
        g_raised.clear();
        g_systemHasNotifications = systemHasThem;
        const NotificationCall system = setNotificationCall(recordNotification);
        struct Restore {
            NotificationCall call;
            ~Restore() { setNotificationCall(call); }
        } restore{system};
        Editor e(kRegisterEditor, "\"1  A  B  1  \"\r\n\"2  C  D  1  \"\r\n");
        auto* announcer = e.control<Announcer>(QStringLiteral("announcer"));
        // The screen shows nothing of it: it lies outside the window's client area.
        QVERIFY(!announcer->geometry().intersects(e.window->rect()));
        QVERIFY(announcer->width() * announcer->height() <= 1);
        QCOMPARE(announcer->focusPolicy(), Qt::NoFocus);
        // Shown anew with each sentence, as a screen reader presents a notification.
        QStringList shown;
        struct Watch : QObject {
            QStringList* shown;
            bool eventFilter(QObject* o, QEvent* ev) override {
                if (ev->type() == QEvent::Show) *shown << static_cast<Announcer*>(o)->said();
                return false;
            }
        } watch;
        watch.shown = &shown;
        announcer->installEventFilter(&watch);
        e.click("cmdShowClassInfo");
        test::setEntryTexts(*e.window, kRegisterEditor, {"3", "E", "F", "1"});
        e.click("cmdRecordEntry");
        e.click("cmdSave");
        e.click("cmdShowClassInfo");
        e.click("cmdShowClassInfo");
        const QStringList sentences{
            "2 records listed.", "Record 3, ID 3, entered, not saved yet.",
            QStringLiteral("3 records saved to %1.").arg(QString::fromStdString(e.file.string())),
            "3 records listed.", "3 records listed."};
        // Raised on the program's window itself, each to be said in turn (a "saved" followed
        // at once by another sentence is not dropped).
        QStringList raised;
        for (const Raised& r : std::as_const(g_raised)) {
            QCOMPARE(r.window, reinterpret_cast<void*>(e.window->winId()));
            QCOMPARE(r.order, NotificationOrder::EachInTurn);
            raised << r.sentence;
        }
        QCOMPARE(raised, sentences);
        // The widget is shown only where the system has no notifications: elsewhere it would
        // be an element of the window that a reader's review reads as if it were on screen.
        QCOMPARE(shown, systemHasThem ? QStringList() : sentences);
        QCOMPARE(announcer->isHidden(), systemHasThem);
        QCOMPARE(announcer->said(), sentences.last());
        QVERIFY(e.prompter.told.isEmpty());
        QCOMPARE(e.bytes(), "\"1  A  B  1  \"\r\n\"2  C  D  1  \"\r\n\"3  E  F  1  \"\r\n");
    }
}

void EditorWindowTest::aChangeThatIsNotAnAppendIsAskedAbout() {
    for (const bool yes : {true, false}) {
        Editor e(kRegisterEditor, "\"1  A  B  1  \"\r\n\"2  C  D  1  \"\r\n");
        e.enter({"3", "E", "F", "1"});
        test::writeBytes(e.file, "\"9  Z  Z  1  \"\r\n");  // emptied and rewritten by hand
        e.prompter.answers = {true, yes};
        e.click("cmdSave");
        const QString path = QString::fromStdString(e.file.string());
        QCOMPARE(e.prompter.questions.size(), 2);
        QCOMPARE(e.prompter.questions[1],
                 QStringLiteral("Quorvel 1|The data file %1 has been changed by another program "
                                "since it was read here, and not only by adding records: it "
                                "now holds 1 record, and 2 of the records read here are no "
                                "longer in it (IDs \"1\" and \"2\"). 1 record entered here is "
                                "not saved yet.\n\nSave the file's records as they are now, "
                                "followed by the records entered here? Yes keeps the records "
                                "that are no longer in it in a file of their own beside the "
                                "data file. No saves nothing and keeps the entries.")
                     .arg(path));
        QCOMPARE(e.bytes(),
                 yes ? "\"9  Z  Z  1  \"\r\n\"3  E  F  1  \"\r\n" : "\"9  Z  Z  1  \"\r\n");
        QCOMPARE(e.prompter.told.size(), yes ? 1 : 0);  // Yes: the merge is told
        if (yes) {
            // The records that the hand edit took out are kept, and named.
            QCOMPARE(test::fileBytes(path.toStdString() + ".kept-1"),
                     "\"1  A  B  1  \"\r\n\"2  C  D  1  \"\r\n");
            QVERIFY2(e.prompter.told[0].endsWith(
                         QStringLiteral("The 2 records read here that the data file no longer "
                                        "held (IDs \"1\" and \"2\") were kept beside it, as\n"
                                        "%1.kept-1\nEnter them again if they should stay in "
                                        "the data file.")
                             .arg(path)),
                     qPrintable(e.prompter.told[0]));
        }
        e.click("cmdShowClassInfo");
        QCOMPARE(e.listLines().size(), yes ? 2 : 3);
    }
}

void EditorWindowTest::anOlderCopyPutBackLosesNoSavedRecordWhateverTheAnswer() {
    // A sync client puts back its older copy of the file, which lacks the record this window
    // saved last: the question names it, and neither answer loses it.
    const std::string four =
        "\"1  A  B  1  \"\r\n\"2  C  D  1  \"\r\n\"3  E  F  1  \"\r\n\"4  G  H  1  \"\r\n";
    const std::string fifth = "\"5  I  J  1  \"\r\n";
    const std::string sixth = "\"6  K  L  1  \"\r\n";
    for (const bool yes : {true, false}) {
        Editor e(kRegisterEditor, four);
        const QString path = QString::fromStdString(e.file.string());
        e.enter({"5", "I", "J", "1"});
        e.click("cmdSave");
        QCOMPARE(e.bytes(), four + fifth);
        QVERIFY(e.prompter.told.isEmpty());
        test::writeBytes(e.file, four);  // the sync client's copy
        e.enter({"6", "K", "L", "1"});
        e.prompter.answers = {true, yes};
        e.click("cmdSave");
        QCOMPARE(e.prompter.questions.size(), 3);
        QCOMPARE(e.prompter.questions[2],
                 QStringLiteral("Quorvel 1|The data file %1 has been changed by another program "
                                "since it was read here, and not only by adding records: it "
                                "now holds 4 records, and 1 of the records read here is no "
                                "longer in it (ID \"5\"). 1 record entered here is not saved "
                                "yet.\n\nSave the file's records as they are now, followed by "
                                "the records entered here? Yes keeps the record that is no "
                                "longer in it in a file of its own beside the data file. No "
                                "saves nothing and keeps the entries.")
                     .arg(path));
        if (!yes) {
            // No: nothing written, record 5 still held here with the entry, and the next
            // save asks again.
            QCOMPARE(e.bytes(), four);
            QCOMPARE(test::folderListing(e.file.parent_path()), "k318_info.dat\n");
            QVERIFY(e.prompter.told.isEmpty());
            e.click("cmdShowClassInfo");
            QCOMPARE(e.listLines().size(), 6);
            e.prompter.answers = {true, true};
            e.click("cmdSave");
            QCOMPARE(e.prompter.questions.size(), 5);
            QCOMPARE(e.prompter.questions[4], e.prompter.questions[2]);
        }
        // Yes: the file as the sync client left it, with the entry; record 5 beside it.
        QCOMPARE(e.bytes(), four + sixth);
        QCOMPARE(test::folderListing(e.file.parent_path()),
                 "k318_info.dat\nk318_info.dat.kept-1\n");
        QCOMPARE(test::fileBytes(path.toStdString() + ".kept-1"), fifth);
        QCOMPARE(e.prompter.told.size(), 1);
        QVERIFY2(e.prompter.told[0].contains(
                     QStringLiteral("The record read here that the data file no longer held "
                                    "(ID \"5\") was kept beside it, as\n%1.kept-1\nEnter it "
                                    "again if it should stay in the data file.")
                         .arg(path)),
                 qPrintable(e.prompter.told[0]));
    }
}

void EditorWindowTest::filesKeptBesideTheDataFileAreToldOnceAtStart() {
    const std::string one = "\"1  A  B  1  \"\r\n";
    Editor e(kRegisterEditor, one,
             {{"k318_info.dat.kept-1", one},
              {"k318_info.dat.kept-3", one},
              {"k318_assg_info.dat.kept-1", "1,1,1,1\r\n"}});
    QTRY_COMPARE(e.prompter.told.size(), 1);
    const QString folder = QString::fromStdString(e.file.parent_path().string());
    QCOMPARE(e.prompter.told[0],
             "2 files kept beside the data file " + QString::fromStdString(e.file.string()) +
                 " are waiting to be looked at, in the folder\n" + folder +
                 "\nk318_info.dat.kept-1, k318_info.dat.kept-3\nEach holds records that a save "
                 "kept rather than lose them. Compare each with the data file, enter the records "
                 "that are missing, then remove it.");
    // Once: a save says nothing of them again.
    e.enter({"2", "C", "D", "1"});
    e.click("cmdSave");
    QCOMPARE(e.prompter.told.size(), 1);
    QCOMPARE(e.bytes(), one + "\"2  C  D  1  \"\r\n");
}

namespace {

// The pointer's shape each time the save opens a file, as the user sees it meanwhile.
QList<int> g_pointerWhileSaving;
void notePointer() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    g_pointerWhileSaving << (cursor != nullptr ? int(cursor->shape()) : -1);
}
#ifdef _WIN32
HANDLE openNotingThePointer(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                            DWORD flags) {
    notePointer();
    return systemFileCalls().createFile(path, access, share, disposition, flags);
}
#else
int openNotingThePointer(const char* path, int flags, mode_t mode) {
    notePointer();
    return systemFileCalls().open(path, flags, mode);
}
#endif

}  // namespace

void EditorWindowTest::aSaveShowsTheBusyPointerWhileItRuns() {
    Editor e(kRegisterEditor, "");
    e.enter({"1", "A", "B", "1"});
    FileCalls noting = systemFileCalls();
#ifdef _WIN32
    noting.createFile = openNotingThePointer;
#else
    noting.open = openNotingThePointer;
#endif
    g_pointerWhileSaving.clear();
    {
        FileCallsOverride seam(noting);
        e.click("cmdSave");
    }
    QCOMPARE(e.bytes(), "\"1  A  B  1  \"\r\n");
    QVERIFY(!g_pointerWhileSaving.isEmpty());
    QCOMPARE(g_pointerWhileSaving.first(), int(Qt::WaitCursor));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);  // and back after it
}

void EditorWindowTest::marksEditorKeepsItsBoxesAfterARefusedSave() {
    // Only a save that wrote empties the boxes: after a refusal they hold what was typed.
    Editor e(kMarksEditor, "512,80,75,90\r\n");
    e.click("cmdShowClassInfo");
    e.enter({"513", "1", "2", "3"});
    test::writeBytes(e.file, "512,80,75,90\r\n5,6\r\n");  // another program cut it short
    e.click("cmdSave");
    QCOMPARE(e.prompter.told.size(), 1);
    QVERIFY2(e.prompter.told[0].contains(QStringLiteral("not saved")),
             qPrintable(e.prompter.told[0]));
    QCOMPARE(e.fieldTexts(), (QStringList{"513", "1", "2", "3"}));
    QCOMPARE(e.idItems(), QStringList{"512"});
    QCOMPARE(e.bytes(), "512,80,75,90\r\n5,6\r\n");
}

KLAS_WINDOW_TEST_MAIN(EditorWindowTest)
#include "editor_window_test.moc"
