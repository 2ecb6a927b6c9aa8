// A list box's lines as a screen reader finds them: the current line is focused while the
// list has the focus and only then, and the arrow keys go on from it when the focus is back.
#include <QAccessible>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "platform/desktop/accessible_text.h"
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

    // Where screen readers review the objects' text, a list box is a list of its lines: no
    // table, a list item for each line with its text and place, the selection of lines, and
    // the lines of now after the list is filled anew.
    void linesAreAListNotATable() {
        QWidget window;
        const Controls controls = buildWindow(&window, "frmTest", "Test", 1600, 2000, kLayout);
        auto* list = findControl<QListWidget>(controls, "lstLines");
        list->addItems({QStringLiteral("512  80"), QStringLiteral("513  70"),
                        QStringLiteral("514  Zo\u00eb")});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(reader->role(), QAccessible::List);
        if (!controlsReviewedWhole()) {
            QVERIFY(reader->tableInterface() != nullptr);  // the toolkit's own, for UIA
            return;
        }
        QVERIFY(reader->tableInterface() == nullptr);
        QCOMPARE(reader->childCount(), 3);
        for (int row = 0; row < 3; ++row) {
            QAccessibleInterface* line = reader->child(row);
            QVERIFY(line != nullptr && line->isValid());
            QCOMPARE(line->role(), QAccessible::ListItem);
            QCOMPARE(line->text(QAccessible::Name), list->item(row)->text());
            QCOMPARE(line->parent(), reader);
            QCOMPARE(reader->indexOfChild(line), row);
            QCOMPARE(line->childCount(), 0);
            QVERIFY(line->tableCellInterface() == nullptr);
            QVERIFY(!line->rect().isEmpty() && reader->rect().contains(line->rect()));
            QVERIFY(!line->state().invisible);
            QCOMPARE(reader->child(row), line);  // the same object each time it is asked for
        }
        QVERIFY(reader->child(3) == nullptr);
        QCOMPARE(reader->childAt(reader->child(1)->rect().center().x(),
                                 reader->child(1)->rect().center().y()),
                 reader->child(1));

        list->setCurrentRow(1);
        QVERIFY(reader->child(1)->state().selected);
        QVERIFY(!reader->child(0)->state().selected && !reader->child(2)->state().selected);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        QAccessibleSelectionInterface* chosen = reader->selectionInterface();
        QVERIFY(chosen != nullptr);
        QCOMPARE(chosen->selectedItemCount(), 1);
        QCOMPARE(chosen->selectedItems(), QList<QAccessibleInterface*>{reader->child(1)});
        QVERIFY(chosen->select(reader->child(2)));
        QCOMPARE(list->currentRow(), 2);
        QVERIFY(chosen->isSelected(reader->child(2)) && !chosen->isSelected(reader->child(1)));
#endif

        // Filled anew with fewer lines: the lines are the new ones.
        QAccessibleInterface* old = reader->child(0);
        list->clear();
        QVERIFY(!old->isValid());
        list->addItems({QStringLiteral("600  1"), QStringLiteral("601  2")});
        QCOMPARE(reader->childCount(), 2);
        QCOMPARE(reader->child(0)->text(QAccessible::Name), QStringLiteral("600  1"));
        QCOMPARE(reader->child(1)->text(QAccessible::Name), QStringLiteral("601  2"));
        QVERIFY(reader->child(2) == nullptr);
    }
};

KLAS_WINDOW_TEST_MAIN(ListBoxTest)
#include "list_box_test.moc"
