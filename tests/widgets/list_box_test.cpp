// A list box's lines as a screen reader finds them: the current line is focused while the
// list has the focus and only then, and the arrow keys go on from it when the focus is back.
#include <QAccessible>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "tests/support/window_test_main.h"
#include "widgets/control_layout.h"

using namespace klas;

namespace {

using K = ControlKind;
constexpr ControlSpec kLayout[] = {
    {"lstLines", K::ListBox, "", 0, 0, 1500, 1500, 0, {}, "Lines"},
    {"cmdGo", K::Button, "Go", 0, 1600, 600, 300, 1},
};

bool lineFocused(QListWidget* list, int row) {
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(list)->child(row);
    return line != nullptr && line->state().focused;
}

}  // namespace

class ListBoxTest : public QObject {
    Q_OBJECT

private slots:
    void onlyTheFocusedListsLineIsFocused() {
        QWidget window;
        const Controls controls = buildWindow(&window, "frmTest", "Test", 1600, 2000, kLayout);
        auto* list = findControl<QListWidget>(controls, "lstLines");
        auto* go = findControl<QPushButton>(controls, "cmdGo");
        list->addItems({QStringLiteral("512  80"), QStringLiteral("513  70")});
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(lineFocused(list, 0));

        go->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(go->hasFocus());
        QVERIFY(!lineFocused(list, 0));
        QVERIFY(!lineFocused(list, 1));
        QCOMPARE(list->selectedItems().size(), 1);  // the line chosen stays chosen

        list->setFocus(Qt::BacktabFocusReason);
        QTRY_VERIFY(list->hasFocus());
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(lineFocused(list, 0));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 1);

        // Lines put anew while the focus is elsewhere: the first Down goes to the first.
        go->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(go->hasFocus());
        list->clear();
        list->addItems({QStringLiteral("514  60"), QStringLiteral("515  50")});
        list->setFocus(Qt::BacktabFocusReason);
        QTRY_VERIFY(list->hasFocus());
        QVERIFY(!lineFocused(list, 0) && !lineFocused(list, 1));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 0);
    }
};

KLAS_WINDOW_TEST_MAIN(ListBoxTest)
#include "list_box_test.moc"
