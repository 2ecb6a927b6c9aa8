// The real message boxes behind the windows' questions and messages, answered by keyboard.
#include "widgets/prompter.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "tests/support/message_box_answerer.h"
#include "tests/support/window_test_main.h"
#include "widgets/whole_text.h"

using namespace klas;

class PrompterTest : public QObject {
    Q_OBJECT

private slots:
    void realQuestionHasYesAsDefaultAndNoIcon();
    void realMessageHasOnlyOkAndNoIcon();
    void aLongPathInAMessageIsShownWhole();
    void theFocusGoesStraightToTheGivenControlAfterOk();
};

void PrompterTest::realQuestionHasYesAsDefaultAndNoIcon() {
    for (const bool yes : {true, false}) {
        QString text, title;
        bool noIcon = false, defaultIsYes = false, twoButtons = false;
        test::MessageBoxAnswerer answerer(
            yes ? Qt::Key_Return : Qt::Key_Escape, [&](QMessageBox* box) {
                text = box->text();
                title = box->windowTitle();
                noIcon = box->icon() == QMessageBox::NoIcon;
                defaultIsYes = box->defaultButton() == box->button(QMessageBox::Yes);
                twoButtons = box->buttons().size() == 2 && box->button(QMessageBox::No) != nullptr;
            });
        MessageBoxPrompter prompter;
        QCOMPARE(prompter.askYesNo(nullptr, QStringLiteral("Confirm Saving Request"),
                                   QStringLiteral("Are you sure you want to save your updates?")),
                 yes);
        QCOMPARE(text, QStringLiteral("Are you sure you want to save your updates?"));
        QCOMPARE(title, QStringLiteral("Confirm Saving Request"));
        QVERIFY(noIcon);
        QVERIFY(defaultIsYes);
        QVERIFY(twoButtons);
    }
}

void PrompterTest::realMessageHasOnlyOkAndNoIcon() {
    QString text, title;
    bool noIcon = false, onlyOk = false;
    test::MessageBoxAnswerer answerer(Qt::Key_Return, [&](QMessageBox* box) {
        text = box->text();
        title = box->windowTitle();
        noIcon = box->icon() == QMessageBox::NoIcon;
        onlyOk = box->buttons().size() == 1 && box->button(QMessageBox::Ok) != nullptr;
    });
    MessageBoxPrompter prompter;
    prompter.tell(nullptr, QStringLiteral("Information Message"),
                  QStringLiteral("Class info already shown."));
    QCOMPARE(text, QStringLiteral("Class info already shown."));
    QCOMPARE(title, QStringLiteral("Information Message"));
    QVERIFY(noIcon);
    QVERIFY(onlyOk);
}

void PrompterTest::aLongPathInAMessageIsShownWhole() {
    // Paths of a Linux home named by a school's address and of a Windows user's temporary
    // folder, deeper than any line of a message box is wide; and one that fits.
    const QString paths[] = {
        QStringLiteral("/home/firstname.lastname@school.example/Documents/Schuljahr-2026-2027/"
                       "Klasse-318-Nachmittag/klas318/k318_info.dat"),
        QStringLiteral("C:\\Users\\firstname.lastname\\AppData\\Local\\Temp\\"
                       "klas-home-123456-1\\firstname.lastname@school.example\\klas318\\"
                       "k318_info.dat"),
        QStringLiteral("C:\\klas318\\k318_info.dat"),
    };
    for (const QString& path : paths) {
        const QString text = QStringLiteral(
                                 "The data file %1 cannot be read: it is locked.\n\n"
                                 "Program will terminate.")
                                 .arg(path);
        QString shown, read;
        bool whole = false;
        test::MessageBoxAnswerer answerer(Qt::Key_Return, [&](QMessageBox* box) {
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            shown = label->text();
            read = label->accessibleName();
            const QRect needed = label->fontMetrics().boundingRect(
                label->contentsRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
            whole = needed.width() <= label->contentsRect().width() &&
                    needed.height() <= label->contentsRect().height();
        });
        MessageBoxPrompter prompter;
        prompter.tell(nullptr, QString(), text);
        QVERIFY2(whole, qPrintable(shown));
        QCOMPARE(withoutBreaks(shown), text);
        QCOMPARE(read, text);                         // a screen reader reads the text as it is
        if (path.size() < 30) QCOMPARE(shown, text);  // nothing broken that fits
    }
}

void PrompterTest::theFocusGoesStraightToTheGivenControlAfterOk() {
    // A window whose button was pressed (the focus on it) and refused what a box holds.
    QWidget window;
    window.setObjectName(QStringLiteral("frmQuorvel1"));
    auto* button = new QPushButton(QStringLiteral("Record Entry"), &window);
    button->setObjectName(QStringLiteral("cmdRecordEntry"));
    auto* box = new QLineEdit(&window);
    box->setObjectName(QStringLiteral("txtMarks"));
    box->move(0, 40);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(button->hasFocus());
    // Every control of the window that takes the focus from then on, in order.
    struct Watch : QObject {
        QWidget* window = nullptr;
        QStringList focused;
        bool eventFilter(QObject* o, QEvent* ev) override {
            if (ev->type() == QEvent::FocusIn && o->isWidgetType() &&
                static_cast<QWidget*>(o)->window() == window)
                focused << o->objectName();
            return false;
        }
    } watch;
    watch.window = &window;
    qApp->installEventFilter(&watch);
    bool boxHadTheKeys = false;
    test::MessageBoxAnswerer answerer(Qt::Key_Return, [&](QMessageBox* message) {
        boxHadTheKeys = QApplication::activeWindow() == message;
        // As Windows does, the window under the box takes the keys back as the box closes
        // (the offscreen platform leaves that to the test).
        QObject::connect(message, &QDialog::finished, &window, [&window] {
            window.activateWindow();
            QCoreApplication::processEvents();
        });
    });
    MessageBoxPrompter prompter;
    prompter.tellThenFocus(&window, QStringLiteral("Quorvel 1"),
                           QStringLiteral("Total Marks must be a number."), box);
    QTRY_VERIFY(box->hasFocus());
    QTest::qWait(100);  // any later focus change of the window's own
    qApp->removeEventFilter(&watch);
    QVERIFY(boxHadTheKeys);
    QCOMPARE(watch.focused, QStringList{QStringLiteral("txtMarks")});
    QVERIFY(box->hasFocus());
}

KLAS_WINDOW_TEST_MAIN(PrompterTest)
#include "prompter_test.moc"
