#ifdef _WIN32
#include <windows.h>

#include "tests/support/child_process_windows.h"
#else
#include <sys/stat.h>
#endif

#include <QFontInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <fstream>

#include "tests/support/message_box_answerer.h"
#include "tests/support/window_test_main.h"
#include "tests/viewer/viewer_support.h"
#include "widgets/announcer.h"
#include "widgets/file_text.h"
#include "widgets/whole_text.h"
#include "widgets/wrapping_button.h"

using namespace klas;
using klas::test::Viewer;

class ViewerWindowTest : public QObject {
    Q_OBJECT

private slots:
    void layoutFollowsTheTable();
    void theDataPathIsShownWholeAtAnyLength();
    void everyCaptionFits();
    void displayListsLinesAndIds_data();
    void displayListsLinesAndIds();
    void secondDisplayOnlySaysSo();
    void displayShowsTheFileAsItWasAtStart_data();
    void displayShowsTheFileAsItWasAtStart();
    void emptyRegisterIsReadOutFromTheStart();
    void missingRegisterEndsTheProgram();
    void missingRegisterMessageBoxIsPlain();
    void aRegisterLeftAsideByAKilledSaveIsFound();
    void unreadableRegisterEndsTheProgram();
    void registerOfExactlyTheBoundIsShown();
    void theViewerHoldsNoFileOpen();
};

void ViewerWindowTest::layoutFollowsTheTable() {
    Viewer v("");
    v.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(v.window.get()));
    QCOMPARE(v.window->objectName(), QStringLiteral("frmBrisquel"));
    QCOMPARE(v.window->windowTitle(), QStringLiteral("Brisquel"));
    QCOMPARE(v.window->size(), QSize(7365 / 15, 4710 / 15));
    QCOMPARE(v.window->minimumSize(), v.window->maximumSize());
    struct Row {
        const char* name;
        const char* kind;
        QRect twips;
    };
    const Row rows[] = {
        {"cmbIDList", "QComboBox", {2160, 600, 1215, 315}},
        {"cmdDisplayClassInfo", "QPushButton", {360, 2640, 1695, 495}},
        {"lblFileName", "QLabel", {120, 4080, 4575, 495}},
        {"cmdExit", "QPushButton", {6480, 4080, 615, 495}},
        {"lstClassInfo", "QListWidget", {2280, 2160, 3375, 1425}},
    };
    for (const Row& row : rows) {
        auto* w = v.window->findChild<QWidget*>(QLatin1String(row.name));
        QVERIFY2(w != nullptr && w->inherits(row.kind), row.name);
        const QRect& t = row.twips;
        QCOMPARE(w->geometry(), QRect(t.x() / 15, t.y() / 15, t.width() / 15, t.height() / 15));
    }
    QCOMPARE(v.window->findChild<QListWidget*>(QStringLiteral("lstClassInfo"))->accessibleName(),
             QStringLiteral("Class Info"));
    auto* combo = v.window->findChild<QComboBox*>(QStringLiteral("cmbIDList"));
    QVERIFY(combo->isEditable());
    QCOMPARE(combo->currentText(), QStringLiteral("ID List"));
    QCOMPARE(combo->count(), 0);
    QCOMPARE(v.window->findChild<QPushButton*>(QStringLiteral("cmdDisplayClassInfo"))->text(),
             QStringLiteral("Display Class Info"));
    QCOMPARE(v.window->findChild<QPushButton*>(QStringLiteral("cmdExit"))->text(),
             QStringLiteral("Exit"));

    // The label names the whole path, and all of it is readable.
    auto* label = v.window->findChild<QLabel*>(QStringLiteral("lblFileName"));
    const QString path =
        QString::fromStdString((v.home.path() / "klas318" / "k318_info.dat").string());
    QCOMPARE(label->accessibleName(),
             QStringLiteral("All information will be read from : ") + path);
    QCOMPARE(withoutBreaks(label->text()), label->accessibleName());
    const QRect needed = label->fontMetrics().boundingRect(
        label->contentsRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, label->text());
    QVERIFY2(needed.height() <= label->height(), qPrintable(label->text()));

    // Focus starts on the ID list; the tab key then goes by tab index, the path's label
    // included, so that a screen reader can read it.
    v.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(v.window.get()));
    QTRY_VERIFY(combo->hasFocus());
    QStringList order;
    for (int i = 0; i < 5; ++i) {
        QWidget* f = QApplication::focusWidget();
        while (f && f->objectName().isEmpty()) f = f->parentWidget();
        order << (f ? f->objectName() : QStringLiteral("<none>"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{"cmbIDList", "cmdDisplayClassInfo", "lblFileName", "cmdExit",
                                 "lstClassInfo"}));
    // It looks as before until focused; then its text can be selected by keyboard.
    QCOMPARE(label->textInteractionFlags(),
             Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    label->setFocus();
    QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(label->selectedText(), label->text());
}

void ViewerWindowTest::everyCaptionFits() {
    Viewer v("");
    v.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(v.window.get()));
    const auto buttons = v.window->findChildren<WrappingButton*>();
    QCOMPARE(buttons.size(), 2);
    for (const WrappingButton* button : buttons) {
        const QRect area = button->captionRect();
        const QRect needed = QFontMetrics(button->font())
                                 .boundingRect(area, WrappingButton::kCaptionFlags, button->text());
        QVERIFY2(area.contains(needed), qPrintable(button->text()));
    }
    auto* combo = v.window->findChild<QComboBox*>(QStringLiteral("cmbIDList"));
    QVERIFY(QFontMetrics(combo->font()).horizontalAdvance(combo->currentText()) <
            combo->lineEdit()->width());
    // On the Windows platform, in the face the run says the system has.
    const QString face = qEnvironmentVariable("KLAS_EXPECTED_FONT");
    if (!face.isEmpty() && QGuiApplication::platformName() == QLatin1String("windows"))
        QCOMPARE(QFontInfo(v.window->font()).family(), face);
}

void ViewerWindowTest::theDataPathIsShownWholeAtAnyLength() {
    test::TempHome home;
    // Folders under the test's temporary one, of the lengths a user's data folder has: a
    // plain home, a Linux home named by a school's address, a Windows user's temporary
    // folder, and one whose data file's path is 160 characters long.
    const std::filesystem::path named = std::filesystem::path("firstname.lastname") / "klas318";
    const std::size_t used = home.path().native().size() + named.native().size() + 16;
    const std::filesystem::path folders[] = {
        home.path() / "klas318",
        home.path() / "firstname.lastname@school.example" / "klas318",
        home.path() / "Users" / "firstname.lastname" / "AppData" / "Local" / "Temp" /
            "klas-home-123456-1" / "klas318",
        home.path() / std::string(used < 160 ? 160 - used : 1, 'x') / named,
    };
    for (const auto& folder : folders) {
        const std::filesystem::path file = folder / "k318_info.dat";
        test::writeBytes(file, "");
        test::RecordingPrompter prompter;
        ViewerWindow window(prompter, folder);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* label = window.findChild<QLabel*>(QStringLiteral("lblFileName"));
        const QString whole =
            QStringLiteral("All information will be read from : ") + pathText(file);
        // Read whole by a screen reader and shown whole, between the layout's bounds.
        QCOMPARE(label->accessibleName(), whole);
        QCOMPARE(withoutBreaks(label->text()), whole);
        QCOMPARE(label->geometry(), QRect(120 / 15, 4080 / 15, 4575 / 15, 495 / 15));
        const QRect needed = label->fontMetrics().boundingRect(
            label->contentsRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, label->text());
        QVERIFY2(needed.height() <= label->contentsRect().height() &&
                     needed.width() <= label->contentsRect().width(),
                 qPrintable(QStringLiteral("%1 needs %2x%3")
                                .arg(whole)
                                .arg(needed.width())
                                .arg(needed.height())));
        QVERIFY2(label->font().pointSizeF() >= kSmallestPointSize, qPrintable(whole));
        // A path that fits as it is keeps the window's font and its text unbroken.
        if (label->fontMetrics().horizontalAdvance(pathText(file)) <
            label->contentsRect().width() / 2) {
            QCOMPARE(label->text(), whole);
            QCOMPARE(label->font().pointSizeF(), window.font().pointSizeF());
        }
        QVERIFY(prompter.told.isEmpty());
    }
}
void ViewerWindowTest::displayListsLinesAndIds_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("as the register editor writes it")
        << QByteArray("\"512  Smith  Ann  85  \"\r\n\"513  Lee  Bo  70.5  \"\r\n")
        << QStringList{"\"512  Smith  Ann  85  \"", "\"513  Lee  Bo  70.5  \""}
        << QStringList{"\"512", "\"513"};
    QTest::newRow("hand-written, last line without line end")
        << QByteArray("512 Smith Ann 85\r\n513 Lee Bo 70")
        << QStringList{"512 Smith Ann 85", "513 Lee Bo 70"} << QStringList{"512", "513"};
    QTest::newRow("a line without a space is all ID")
        << QByteArray("512\r\n513 Lee\r\n") << QStringList{"512", "513 Lee"}
        << QStringList{"512", "513"};
    QTest::newRow("an empty line adds no ID")
        << QByteArray("512 A\r\n\r\n513 B\r\n") << QStringList{"512 A", "", "513 B"}
        << QStringList{"512", "513"};
    QTest::newRow("a line starting with a space has an empty ID")
        << QByteArray(" x\r\n") << QStringList{" x"} << QStringList{""};
    QTest::newRow("code page") << QByteArray(
                                      "\"514  M\xFC"
                                      "ller  J\xF6rg  1  \"\r\n")
                               << QStringList{QStringLiteral("\"514  Müller  Jörg  1  \"")}
                               << QStringList{"\"514"};
}

void ViewerWindowTest::displayListsLinesAndIds() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, ids);
    Viewer v(bytes.toStdString());
    QVERIFY(!v.window->startupFailure());
    QCOMPARE(v.lines(), QStringList());
    v.display();
    QCOMPARE(v.lines(), lines);
    QCOMPARE(v.ids(), ids);
    auto* combo = v.window->findChild<QComboBox*>(QStringLiteral("cmbIDList"));
    QCOMPARE(combo->currentText(), QStringLiteral("ID List"));
    // Named for a screen reader by the same words, whatever it then shows.
    QCOMPARE(combo->accessibleName(), QStringLiteral("ID List"));
    // What Display did, heard though the window says nothing of it.
    const QString heard = v.window->findChild<Announcer*>(QStringLiteral("announcer"))->said();
    QCOMPARE(heard,
             QString::number(lines.size()) + (lines.size() == 1 ? QStringLiteral(" line shown.")
                                                                : QStringLiteral(" lines shown.")));
    QVERIFY(v.prompter.told.isEmpty());
}

void ViewerWindowTest::displayShowsTheFileAsItWasAtStart_data() {
    // What another program does to the register between the viewer's start and Display.
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("inPlace");  // into the same file, or appended to it
    QTest::newRow("rewritten in place, shorter") << QByteArray("\"9  Z  Z  1  \"\r\n") << true;
    QTest::newRow("rewritten in place, longer")
        << QByteArray("\"7  Y  Y  1  \"\r\n\"8  Y  Y  1  \"\r\n\"9  Y  Y  1  \"\r\n") << true;
    QTest::newRow("appended to") << QByteArray("\"3  New  One  1  \"\r\n") << false;
}

void ViewerWindowTest::displayShowsTheFileAsItWasAtStart() {
    QFETCH(QByteArray, written);
    QFETCH(bool, inPlace);
    // Larger than one read of the disk, so that the file is not read whole by chance.
    const std::string name(40000, 'A');
    Viewer v("\"1  " + name + "  B  1  \"\r\n\"2  " + name + "  D  1  \"\r\n");
    QVERIFY(!v.window->startupFailure());
    const auto path = v.home.path() / "klas318" / "k318_info.dat";
    {
        // The same file, not a new one renamed into its place.
        std::ofstream out(path, std::ios::binary | (inPlace ? std::ios::trunc : std::ios::app));
        out << written.toStdString();
    }
    v.display();
    const QString shownName = QString::fromStdString(name);
    QCOMPARE(v.lines(),
             (QStringList{"\"1  " + shownName + "  B  1  \"", "\"2  " + shownName + "  D  1  \""}));
    QCOMPARE(v.ids(), (QStringList{"\"1", "\"2"}));
    v.display();
    QCOMPARE(v.prompter.told, QStringList{"Class info already shown."});
    QCOMPARE(v.lines().size(), 2);
}

void ViewerWindowTest::secondDisplayOnlySaysSo() {
    Viewer v("512 A\r\n513 B\r\n");
    v.display();
    v.display();
    QCOMPARE(v.lines(), (QStringList{"512 A", "513 B"}));
    QCOMPARE(v.ids(), (QStringList{"512", "513"}));
    QCOMPARE(v.prompter.told, QStringList{"Class info already shown."});
    QCOMPARE(v.prompter.titles, QStringList{"Information Message"});
}

void ViewerWindowTest::emptyRegisterIsReadOutFromTheStart() {
    Viewer v("");
    v.display();
    QCOMPARE(v.prompter.told, QStringList{"Class info already shown."});
    QCOMPARE(v.lines(), QStringList());
    QCOMPARE(v.ids(), QStringList());
}

void ViewerWindowTest::missingRegisterEndsTheProgram() {
    Viewer v;
    QCOMPARE(v.prompter.told, QStringList{"Input File does not exist. Program will termiante."});
    QCOMPARE(v.prompter.titles, QStringList{QString()});  // the program's name, no title of its own
    QCOMPARE(v.window->startupFailure(), std::optional<int>(1));
}

void ViewerWindowTest::aRegisterLeftAsideByAKilledSaveIsFound() {
    Viewer v(std::nullopt, false);
    const auto folder = v.home.path() / "klas318";
#ifdef _WIN32
    // The old version aside and none in its place, as a replacement in two steps killed in
    // between left it: it is put back, and said.
    const auto aside = folder / ".k318_info.dat.abcdefgh.old";
    test::writeBytes(aside, "\"512  A  B  1  \"\r\n");
    v.open();
    QCOMPARE(
        v.prompter.told,
        QStringList{"The register file was missing, but a save that did not finish had "
                    "left a copy of it beside its place, as\n" +
                    pathText(aside.string()) + "\nThat copy was put back as the register file."});
    QCOMPARE(v.window->startupFailure(), std::nullopt);
    v.display();
    QCOMPARE(v.lines(), QStringList{"\"512  A  B  1  \""});
    QCOMPARE(test::folderListing(folder), "k318_info.dat\n");
#else
    // A new version that a kill left is no register: the viewer leaves it for the next save.
    test::writeBytes(folder / ".k318_info.dat.abcdefgh.tmp", "\"512  A  B  1  \"\r\n");
    v.open();
    QCOMPARE(v.prompter.told, QStringList{"Input File does not exist. Program will termiante."});
    QCOMPARE(test::folderListing(folder), ".k318_info.dat.abcdefgh.tmp\n");
#endif
}

void ViewerWindowTest::missingRegisterMessageBoxIsPlain() {
    QApplication::setApplicationName(QStringLiteral("Brisquel"));
    QString text, title;
    bool plain = false;
    test::MessageBoxAnswerer answerer(Qt::Key_Return, [&](QMessageBox* box) {
        text = box->text();
        title = box->windowTitle();
        plain = box->icon() == QMessageBox::NoIcon && box->buttons().size() == 1 &&
                box->button(QMessageBox::Ok) != nullptr;
    });
    MessageBoxPrompter prompter;
    prompter.tell(nullptr, QString(),
                  QStringLiteral("Input File does not exist. Program will termiante."));
    QCOMPARE(text, QStringLiteral("Input File does not exist. Program will termiante."));
    QCOMPARE(title, QStringLiteral("Brisquel"));
    QVERIFY(plain);
}

void ViewerWindowTest::registerOfExactlyTheBoundIsShown() {
    // The largest register the editor can write is read; one byte more is not (below).
    Viewer v(std::nullopt, false);
    const auto path = v.home.path() / "klas318" / "k318_info.dat";
    test::writeBytes(path, "512 A\r\n");
    std::filesystem::resize_file(path, kMaxRegisterBytes);  // then zeros
    v.open();
    QVERIFY(!v.window->startupFailure());
    v.display();
    QCOMPARE(v.lines().size(), 2);
    QCOMPARE(v.lines()[0], QStringLiteral("512 A"));
    QCOMPARE(v.lines()[1].size(), qsizetype(kMaxRegisterBytes - 7));
    QVERIFY(v.prompter.told.isEmpty());
}

void ViewerWindowTest::unreadableRegisterEndsTheProgram() {
    Viewer v(std::nullopt, false);
    std::filesystem::create_directories(v.home.path() / "klas318" / "k318_info.dat" / "x");
    // A folder in the file's place does not count as the file.
    v.open();
    QCOMPARE(v.window->startupFailure(), std::optional<int>(1));
    QCOMPARE(v.prompter.told.size(), 1);

    // A FIFO without a writer, an endless device and a file larger than any register: each
    // said at once, and the program ends. Windows has neither FIFOs nor devices in a folder.
#ifdef _WIN32
    for (const char* what : {"larger"}) {
#else
    for (const char* what : {"FIFO", "device", "larger"}) {
#endif
        Viewer odd(std::nullopt, false);
        const auto path = odd.home.path() / "klas318" / "k318_info.dat";
        std::filesystem::create_directories(path.parent_path());
        if (what == std::string_view("FIFO")) {
#ifndef _WIN32
            QCOMPARE(::mkfifo(path.c_str(), 0644), 0);
#endif
        } else if (what == std::string_view("device")) {
            std::filesystem::create_symlink("/dev/zero", path);
        } else {
            test::writeBytes(path, "");
            std::filesystem::resize_file(path, kMaxRegisterBytes + 1);
        }
        odd.open();
        QCOMPARE(odd.window->startupFailure(), std::optional<int>(1));
        QVERIFY2(odd.prompter.told.value(0).contains(QLatin1String(what)),
                 qPrintable(odd.prompter.told.value(0)));
    }

    // A file that may not be read: the system's reason.
    Viewer locked("512 A\r\n", false);
    const auto path = locked.home.path() / "klas318" / "k318_info.dat";
#ifdef _WIN32
    // Held by another program that shares it with no one.
    HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    QVERIFY(held != INVALID_HANDLE_VALUE);
    // Windows' own words for it, in the user's language.
    const QString reason = QString::fromStdWString(test::windowsWords(ERROR_SHARING_VIOLATION));
#else
    // Root reads anything, so only as a user.
    if (::geteuid() == 0) return;
    ::chmod(path.c_str(), 0);
    const QString reason = QString::fromLocal8Bit(std::strerror(EACCES));
#endif
    locked.open();
#ifdef _WIN32
    ::CloseHandle(held);
#endif
    QCOMPARE(locked.window->startupFailure(), std::optional<int>(1));
    QVERIFY2(locked.prompter.told.value(0).contains(QStringLiteral(": ") + reason + u'\n'),
             qPrintable(locked.prompter.told.value(0)));
}

void ViewerWindowTest::theViewerHoldsNoFileOpen() {
#ifdef _WIN32
    // Whether the viewer holds the register: then no one may have it to themselves, and no
    // save may replace it.
    auto openDescriptors = [] {
        HANDLE alone = ::CreateFileW(test::dataFile("k318_info.dat").c_str(), GENERIC_READ, 0,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        if (alone == INVALID_HANDLE_VALUE) return 1;
        ::CloseHandle(alone);
        return 0;
    };
#else
    auto openDescriptors = [] {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (std::filesystem::read_symlink(entry.path(), ec).filename() == "k318_info.dat") ++n;
        }
        return n;
    };
#endif
    {
        Viewer v("512 A\r\n");
        v.window->show();
        QCOMPARE(openDescriptors(), 0);
        v.display();
        QCOMPARE(v.lines(), QStringList{"512 A"});
        QCOMPARE(openDescriptors(), 0);
        v.window->close();  // the window's close control
        QCOMPARE(openDescriptors(), 0);
        QVERIFY(v.ends.isEmpty());
    }
    Viewer v("512 A\r\n");
    v.window->show();
    QTest::mouseClick(v.window->findChild<QPushButton*>(QStringLiteral("cmdExit")), Qt::LeftButton);
    QCOMPARE(v.ends, QList<int>{0});
    QVERIFY(!v.window->isVisible());
    QCOMPARE(openDescriptors(), 0);
    QVERIFY(v.prompter.told.isEmpty());
}

KLAS_WINDOW_TEST_MAIN(ViewerWindowTest)
#include "viewer_window_test.moc"
