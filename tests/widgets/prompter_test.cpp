// The real message boxes behind the windows' questions and messages, answered by keyboard.
#include "widgets/prompter.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "tests/support/window_test_main.h"
#include "tests/support/message_box_answerer.h"

using namespace klas;

class PrompterTest : public QObject {
    Q_OBJECT

private slots:
    void realQuestionHasYesAsDefaultAndNoIcon();
    void realMessageHasOnlyOkAndNoIcon();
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

KLAS_WINDOW_TEST_MAIN(PrompterTest)
#include "prompter_test.moc"
