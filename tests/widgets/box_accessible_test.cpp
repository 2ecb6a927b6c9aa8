// What a screen reader reads of a text box, asked as it asks: every boundary kind at every
// offset, against pieces worked out here another way and offsets counted here another way,
// each answer without working the text out again; and the box's events as the bus hears them.
#include "widgets/box_accessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <vector>

#include "platform/desktop/accessible_text.h"
#include "platform/files/data_limits.h"
#include "tests/support/window_test_main.h"
#include "widgets/control_layout.h"

using namespace klas;

namespace {

using Boundary = QAccessible::TextBoundaryType;

// The readers' offset of each UTF-16 index of TEXT, and of its end: where they count code
// points, counted from the text's UTF-8 as GLib counts (a code point is a byte that does not
// continue another; one of four bytes is two UTF-16 units).
QList<int> readerOffsets(const QString& text) {
    QList<int> offsets;
    if (accessibleTextCount() == TextCount::Utf16Units) {
        for (int i = 0; i <= text.size(); ++i) offsets.append(i);
        return offsets;
    }
    int offset = 0;
    for (const char byte : text.toUtf8()) {
        const auto b = static_cast<unsigned char>(byte);
        if ((b & 0xC0) == 0x80) continue;
        offsets.append(offset);
        if (b >= 0xF0) offsets.append(offset);  // the low half of the pair
        ++offset;
    }
    offsets.append(offset);
    return offsets;
}

// The pieces of TEXT of kind BOUNDARY, one after another, found by a pattern, in the
// readers' offsets (OFFSETS). A character is a grapheme cluster, as PCRE's \X has it.
QList<TextSpan> piecesOf(const QString& text, Boundary boundary, const QList<int>& offsets) {
    const QRegularExpression pattern(
        boundary == QAccessible::CharBoundary       ? QStringLiteral(R"(\X)")
        : boundary == QAccessible::WordBoundary     ? QStringLiteral(R"(^\s+|\S+\s*)")
        : boundary == QAccessible::SentenceBoundary ? QStringLiteral(R"(.*?(?:[.!?]\s+(?=\S)|$))")
                                                    : QStringLiteral(R"(.+)"),
        QRegularExpression::DotMatchesEverythingOption);
    QList<TextSpan> pieces;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        if (match.capturedLength() > 0) {
            pieces.append({offsets[match.capturedStart()], offsets[match.capturedEnd()]});
        }
    }
    return pieces;
}

struct Expected {
    TextSpan before, at, after;
};

// What must be read at OFFSET: the piece that holds it (at the end: no character, the last
// piece of the others), and those beside it.
Expected expectedAt(const QList<TextSpan>& pieces, int offset, int length, Boundary boundary) {
    const TextSpan none{0, 0}, end{length, length};
    if (pieces.isEmpty()) return {none, boundary == QAccessible::CharBoundary ? end : none, end};
    // The pieces cover the text one after another: the last that starts at or before OFFSET.
    const auto holding = std::upper_bound(pieces.begin(), pieces.end(), offset,
                                          [](int at, const TextSpan& p) { return at < p.start; });
    const qsizetype index = std::max<qsizetype>(0, holding - pieces.begin() - 1);
    if (boundary == QAccessible::CharBoundary && offset == length) {
        return {pieces.last(), end, end};
    }
    return {index > 0 ? pieces[index - 1] : none, pieces[index],
            index + 1 < pieces.size() ? pieces[index + 1] : end};
}

// The text of SPAN (readers' offsets) of TEXT.
QString textOf(const QString& text, const QList<int>& offsets, TextSpan span) {
    const auto unit = [&](int offset) {
        return static_cast<int>(std::find(offsets.begin(), offsets.end(), offset) -
                                offsets.begin());
    };
    const int start = unit(span.start);
    return text.mid(start, unit(span.end) - start);
}

// What reached the bus, as the relay passed it on.
struct Heard {
    QAccessible::Event type;
    QObject* object;
    int position;  // the change's or the caret's
    int cursor;
    QString text;
};
std::vector<Heard> g_heard;

void hear(QAccessibleEvent* event) {
    Heard heard{event->type(), event->object(), -1, -1, {}};
    if (event->type() == QAccessible::TextInserted) {
        const auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        heard.position = e->changePosition();
        heard.cursor = e->cursorPosition();
        heard.text = e->textInserted();
    } else if (event->type() == QAccessible::TextRemoved) {
        const auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        heard.position = e->changePosition();
        heard.cursor = e->cursorPosition();
        heard.text = e->textRemoved();
    } else if (event->type() == QAccessible::TextCaretMoved) {
        heard.cursor = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
    } else if (event->type() == QAccessible::TextSelectionChanged) {
        const auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
        heard.position = e->selectionStart();
        heard.cursor = e->selectionEnd();
    }
    g_heard.push_back(heard);
}

}  // namespace

class BoxAccessibleTest : public QObject {
    Q_OBJECT

private slots:
    void everyBoundaryAtEveryOffsetIsReadWhole_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("one character") << QStringLiteral("A");
        QTest::newRow("a word") << QStringLiteral("Smith");
        QTest::newRow("accents") << QStringLiteral("Müller Zoë Élodie");
        QTest::newRow("decimal comma") << QStringLiteral("85,5");
        QTest::newRow("decimal period") << QStringLiteral("85.5");
        QTest::newRow("spaces at the ends") << QStringLiteral("  Ann  Lee ");
        QTest::newRow("sentences") << QStringLiteral("Mr. Lee. Ann!  85.5? x");
        QTest::newRow("beyond the first plane") << QStringLiteral("a\U0001F600b");
        QTest::newRow("a name beyond the first plane")
            << QStringLiteral("\U0001D504nn \U0001F600x");
        QTest::newRow("combining marks") << QStringLiteral("Zoe\u0308 Lee\u0301\u0323 n\u0303");
        QTest::newRow("a mark on a letter beyond the first plane")
            << QStringLiteral("\U0001D504\u0308 x. \U0001F600\U0001D504");
        QTest::newRow("the longest value") << QString(kMaxEntryLength, u'x');
        QTest::newRow("a long value of words")
            << QStringLiteral("Ann Lee. ").repeated(kMaxEntryLength / 9);
    }

    void everyBoundaryAtEveryOffsetIsReadWhole() {
        QFETCH(QString, text);
        installBoxAccessibility();
        QLineEdit box;
        box.setMaxLength(kMaxEntryLength);
        box.setText(text);
        QCOMPARE(box.text(), text);
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&box);
        QVERIFY(reader != nullptr);
        QAccessibleTextInterface* textOf = reader->textInterface();
        QVERIFY(textOf != nullptr);
        const QList<int> offsets = readerOffsets(text);
        const int length = offsets.last();
        QCOMPARE(textOf->characterCount(), length);
        QCOMPARE(textOf->text(0, length), text);
        QCOMPARE(reader->text(QAccessible::Value), text);
        const bool longText = length > 1000;
        const long long runsBefore = pieceStartsRuns();
        qint64 slowest = 0;
        for (const Boundary boundary :
             {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
              QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary}) {
            const QList<TextSpan> pieces = piecesOf(text, boundary, offsets);
            for (int offset = 0; offset <= length; ++offset) {
                const Expected expected = expectedAt(pieces, offset, length, boundary);
                int start = -1, end = -1;
                QElapsedTimer took;
                took.start();
                const QString at = textOf->textAtOffset(offset, boundary, &start, &end);
                const QString before = textOf->textBeforeOffset(offset, boundary, &start, &end);
                const TextSpan beforeSpan{start, end};
                const QString after = textOf->textAfterOffset(offset, boundary, &start, &end);
                const TextSpan afterSpan{start, end};
                slowest = std::max(slowest, took.nsecsElapsed());
                (void)textOf->textAtOffset(offset, boundary, &start, &end);
                const TextSpan atSpan{start, end};
                const auto where = [&] {
                    return qPrintable(
                        QStringLiteral("boundary %1, offset %2").arg(int(boundary)).arg(offset));
                };
                // Compared in one go, so that 200,000 offsets of a long text stay quick.
                if (!(atSpan == expected.at && beforeSpan == expected.before &&
                      afterSpan == expected.after)) {
                    QFAIL(qPrintable(QStringLiteral("%1: at [%2,%3) before [%4,%5) after [%6,%7)")
                                         .arg(where())
                                         .arg(atSpan.start)
                                         .arg(atSpan.end)
                                         .arg(beforeSpan.start)
                                         .arg(beforeSpan.end)
                                         .arg(afterSpan.start)
                                         .arg(afterSpan.end)));
                }
                if (!longText || offset % 997 == 0 || offset == length) {
                    QCOMPARE(at, ::textOf(text, offsets, expected.at));
                    QCOMPARE(before, ::textOf(text, offsets, expected.before));
                    QCOMPARE(after, ::textOf(text, offsets, expected.after));
                }
            }
        }
        // The pieces of each kind worked out once for the unchanged text, every question then
        // answered from them (in logarithmic time); no answer near a screen reader's patience
        // even on a loaded machine.
        QVERIFY2(pieceStartsRuns() - runsBefore <= 6,
                 qPrintable(QString::number(pieceStartsRuns() - runsBefore) + " runs"));
        QVERIFY2(slowest < 1'000'000'000, qPrintable(QString::number(slowest / 1000) + " us"));
    }

    // A name as screen readers ask for it letter by letter: each character whole, the last
    // one too, in the readers' count (code points on AT-SPI).
    void lettersBeyondTheFirstPlaneAndMarksAreReadWhole() {
        installBoxAccessibility();
        const bool codePoints = accessibleTextCount() == TextCount::CodePoints;
        QLineEdit box(QStringLiteral("\U0001D504nn \U0001F600x"));
        QAccessibleTextInterface* textOf =
            QAccessible::queryAccessibleInterface(&box)->textInterface();
        QCOMPARE(textOf->characterCount(), codePoints ? 6 : 8);
        int start = -1, end = -1;
        QCOMPARE(textOf->textAtOffset(codePoints ? 5 : 7, QAccessible::CharBoundary, &start, &end),
                 QStringLiteral("x"));
        QCOMPARE(textOf->textAtOffset(0, QAccessible::CharBoundary, &start, &end),
                 QStringLiteral("\U0001D504"));
        QCOMPARE((QList<int>{start, end}), (QList<int>{0, codePoints ? 1 : 2}));
        QCOMPARE(textOf->text(codePoints ? 4 : 5, codePoints ? 6 : 8),
                 QStringLiteral("\U0001F600x"));

        box.setText(QStringLiteral("Zoe\u0308"));
        QCOMPARE(textOf->characterCount(), 4);
        QCOMPARE(textOf->textAtOffset(2, QAccessible::CharBoundary, &start, &end),
                 QStringLiteral("e\u0308"));
        QCOMPARE((QList<int>{start, end}), (QList<int>{2, 4}));
        QCOMPARE(textOf->textAfterOffset(1, QAccessible::CharBoundary, &start, &end),
                 QStringLiteral("e\u0308"));
        QCOMPARE(textOf->textBeforeOffset(4, QAccessible::CharBoundary, &start, &end),
                 QStringLiteral("e\u0308"));
        QCOMPARE(textOf->textAtOffset(0, QAccessible::WordBoundary, &start, &end),
                 QStringLiteral("Zoe\u0308"));
    }

    // Caret and selection as the readers count: after a letter beyond the first plane, the
    // box's positions are one more than theirs.
    void caretAndSelectionAreCountedAsReadersCount() {
        installBoxAccessibility();
        const int wide = accessibleTextCount() == TextCount::CodePoints ? 1 : 2;
        QLineEdit box(QStringLiteral("\U0001F600ab"));
        QAccessibleTextInterface* textOf =
            QAccessible::queryAccessibleInterface(&box)->textInterface();
        box.setCursorPosition(3);
        QCOMPARE(textOf->cursorPosition(), wide + 1);
        textOf->setCursorPosition(wide);
        QCOMPARE(box.cursorPosition(), 2);
        textOf->setSelection(0, wide, wide + 2);
        QCOMPARE(box.selectedText(), QStringLiteral("ab"));
        int start = -1, end = -1;
        textOf->selection(0, &start, &end);
        QCOMPARE((QList<int>{start, end}), (QList<int>{wide, wide + 2}));
        textOf->setSelection(0, 0, 1);
        QCOMPARE(box.selectedText(), wide == 1 ? QStringLiteral("\U0001F600") : QString());
        textOf->setCursorPosition(99);
        QCOMPARE(box.cursorPosition(), 4);
    }

    // What the bus is told: a box's events in the readers' count, an editable combo box's
    // focus on its edit (named as the combo box is), nothing of a label's text, the rest as
    // it came.
    void eventsReachTheBusAsReadersCount() {
        installBoxAccessibility();
        const int wide = accessibleTextCount() == TextCount::CodePoints ? 1 : 2;
        QLineEdit box(QStringLiteral("\U0001D504nn \U0001F600x"));
        g_heard.clear();
        QAccessibleTextInsertEvent insert(&box, 7, QStringLiteral("x"));  // UTF-16 indexes
        insert.setCursorPosition(8);
        relayAccessibleEvent(&insert, hear);
        QAccessibleTextRemoveEvent remove(&box, 5, QStringLiteral("\U0001F600"));
        relayAccessibleEvent(&remove, hear);
        box.setCursorPosition(8);
        QAccessibleTextCursorEvent caret(&box, 8);
        relayAccessibleEvent(&caret, hear);
        QAccessibleTextSelectionEvent selected(&box, 5, 8);
        relayAccessibleEvent(&selected, hear);
        QCOMPARE(g_heard.size(), std::size_t{4});
        QCOMPARE(g_heard[0].type, QAccessible::TextInserted);
        QCOMPARE((QList<int>{g_heard[0].position, g_heard[0].cursor}),
                 (QList<int>{3 + 2 * wide, 4 + 2 * wide}));
        QCOMPARE(g_heard[0].text, QStringLiteral("x"));
        QCOMPARE(g_heard[1].position, 3 + wide);
        QCOMPARE(g_heard[1].text, QStringLiteral("\U0001F600"));
        QCOMPARE(g_heard[2].cursor, 4 + 2 * wide);
        QCOMPARE((QList<int>{g_heard[3].position, g_heard[3].cursor}),
                 (QList<int>{3 + wide, 4 + 2 * wide}));
        for (const Heard& heard : g_heard) QCOMPARE(heard.object, &box);

        QWidget window;
        auto* combo = new QComboBox(&window);
        combo->setEditable(true);
        combo->setAccessibleName(QStringLiteral("List of IDs in Class"));
        auto* label = new QLabel(QStringLiteral("All information"), &window);
        auto* button = new QPushButton(QStringLiteral("Exit"), &window);
        g_heard.clear();
        QAccessibleEvent focus(combo, QAccessible::Focus);
        relayAccessibleEvent(&focus, hear);
        QAccessibleTextInsertEvent labelText(label, 0, QStringLiteral("All information"));
        relayAccessibleEvent(&labelText, hear);
        QAccessibleTextCursorEvent labelCaret(label, 3);
        relayAccessibleEvent(&labelCaret, hear);
        QAccessibleEvent buttonFocus(button, QAccessible::Focus);
        relayAccessibleEvent(&buttonFocus, hear);
        QAccessibleEvent named(button, QAccessible::NameChanged);
        relayAccessibleEvent(&named, hear);
        QCOMPARE(g_heard.size(), std::size_t{3});
        QCOMPARE(g_heard[0].type, QAccessible::Focus);
        // The focus is where the caret and text are: the combo box that holds them (AT-SPI),
        // or the toolkit's own combo box's edit.
        QCOMPARE(g_heard[0].object,
                 controlsReviewedWhole() ? static_cast<QObject*>(combo) : combo->lineEdit());
        QCOMPARE((QList<QObject*>{g_heard[1].object, g_heard[2].object}),
                 (QList<QObject*>{button, button}));
        QCOMPARE(g_heard[2].type, QAccessible::NameChanged);
        // Where the focus is on the edit, it is named as its combo box is; where the combo box
        // reads the edit's text, only the combo box is named.
        QCOMPARE(QAccessible::queryAccessibleInterface(combo->lineEdit())->text(QAccessible::Name),
                 controlsReviewedWhole() ? QString() : QStringLiteral("List of IDs in Class"));
        // A box of its own name keeps it.
        box.setAccessibleName(QStringLiteral("Family Name:"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&box)->text(QAccessible::Name),
                 QStringLiteral("Family Name:"));
    }

    // An editable combo box is one object where screen readers review the objects' text: its
    // edit's text, caret, selection and edits, counted as the boxes count, and its events.
    void aComboBoxHoldsItsEditsText() {
        using K = ControlKind;
        static constexpr ControlSpec kLayout[] = {
            {"lblID", K::Label, "List of IDs in Class", 0, 0, 1500, 300, 2},
            {"cmbID", K::ComboBox, "", 0, 400, 1500, 315, 0, "lblID"},
            {"cmdGo", K::Button, "Go", 0, 800, 600, 300, 1},
        };
        QWidget window;
        const Controls controls = buildWindow(&window, "frmTest", "Test", 1600, 1200, kLayout);
        auto* combo = findControl<QComboBox>(controls, "cmbID");
        combo->addItems({QStringLiteral("512"), QStringLiteral("513")});
        combo->setEditText(QStringLiteral("\U0001D504x5"));
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(combo);
        QCOMPARE(reader->role(), QAccessible::ComboBox);
        const auto labels = reader->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0].first->object(), findControl<QLabel>(controls, "lblID"));
        if (!controlsReviewedWhole()) {
            // The toolkit's own, which UI Automation's readers know: the text is its edit's.
            QVERIFY(reader->textInterface() == nullptr);
            return;
        }
        QAccessibleTextInterface* textOf = reader->textInterface();
        QAccessibleEditableTextInterface* editOf = reader->editableTextInterface();
        QVERIFY(textOf != nullptr && editOf != nullptr);
        QVERIFY(reader->state().editable);
        QVERIFY(reader->state().focusable);
        QCOMPARE(reader->text(QAccessible::Value), QStringLiteral("\U0001D504x5"));
        QCOMPARE(reader->text(QAccessible::Name), QString());  // named by its label
        // Its children are the list of items and the edit, which has not the focus: the
        // combo box has it.
        QCOMPARE(reader->childCount(), 2);
        QCOMPARE(reader->child(0)->object(), static_cast<QObject*>(combo->view()));
        QCOMPARE(reader->indexOfChild(reader->child(0)), 0);
        QCOMPARE(reader->child(0)->childCount(), 2);
        QCOMPARE(reader->child(1)->object(), combo->lineEdit());
        QCOMPARE(reader->indexOfChild(reader->child(1)), 1);
        QCOMPARE(reader->child(1)->parent(), reader);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        combo->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(combo->hasFocus());
        QVERIFY(reader->state().focused);
        QVERIFY(!reader->child(1)->state().focused && !reader->child(1)->state().focusable);

        QCOMPARE(textOf->characterCount(), 3);  // a letter beyond the first plane is one
        QCOMPARE(textOf->text(0, 3), QStringLiteral("\U0001D504x5"));
        int start = -1, end = -1;
        QCOMPARE(textOf->textAtOffset(1, QAccessible::CharBoundary, &start, &end),
                 QStringLiteral("x"));
        QCOMPARE((QList<int>{start, end}), (QList<int>{1, 2}));
        QCOMPARE(textOf->textAtOffset(0, QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("\U0001D504x5"));
        combo->lineEdit()->setCursorPosition(2);  // after the pair
        QCOMPARE(textOf->cursorPosition(), 1);
        textOf->setCursorPosition(2);
        QCOMPARE(combo->lineEdit()->cursorPosition(), 3);
        textOf->setSelection(0, 1, 3);
        QCOMPARE(combo->lineEdit()->selectedText(), QStringLiteral("x5"));
        QCOMPARE(textOf->selectionCount(), 1);
        editOf->replaceText(0, 1, QStringLiteral("5"));
        editOf->insertText(3, QStringLiteral("2"));
        QCOMPARE(combo->currentText(), QStringLiteral("5x52"));
        reader->setText(QAccessible::Value, QStringLiteral("513"));
        QCOMPARE(combo->currentText(), QStringLiteral("513"));

        // The edit's caret and text events are the combo box's, in the readers' count.
        combo->setEditText(QStringLiteral("\U0001D504x5"));
        g_heard.clear();
        QAccessibleTextCursorEvent caret(combo->lineEdit(), 3);
        relayAccessibleEvent(&caret, hear);
        QAccessibleTextInsertEvent typed(combo->lineEdit(), 2, QStringLiteral("x"));
        typed.setCursorPosition(3);
        relayAccessibleEvent(&typed, hear);
        QCOMPARE(g_heard.size(), std::size_t{2});
        QCOMPARE((QList<QObject*>{g_heard[0].object, g_heard[1].object}),
                 (QList<QObject*>{combo, combo}));
        QCOMPARE(g_heard[0].cursor, 2);
        QCOMPARE((QList<int>{g_heard[1].position, g_heard[1].cursor}), (QList<int>{1, 2}));
        // A text put in whole (Down chose an item) is told as the combo box's and the edit's.
        g_heard.clear();
        QAccessibleTextUpdateEvent chosen(combo->lineEdit(), 0, QStringLiteral("\U0001D504x5"),
                                          QStringLiteral("512"));
        relayAccessibleEvent(&chosen, hear);
        QCOMPARE(g_heard.size(), std::size_t{2});
        QCOMPARE((QList<QObject*>{g_heard[0].object, g_heard[1].object}),
                 (QList<QObject*>{combo, combo->lineEdit()}));
        QCOMPARE((QList<QAccessible::Event>{g_heard[0].type, g_heard[1].type}),
                 (QList<QAccessible::Event>{QAccessible::TextUpdated, QAccessible::TextUpdated}));
        // A box of its own keeps its events.
        QLineEdit box(QStringLiteral("Lee"));
        g_heard.clear();
        QAccessibleTextCursorEvent boxCaret(&box, 1);
        relayAccessibleEvent(&boxCaret, hear);
        QCOMPARE(g_heard.size(), std::size_t{1});
        QCOMPARE(g_heard[0].object, &box);
    }

    void caretSelectionAndEditsAreTheBoxs() {
        installBoxAccessibility();
        QLineEdit box(QStringLiteral("Müller"));
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&box);
        QAccessibleTextInterface* textOf = reader->textInterface();
        QCOMPARE(reader->role(), QAccessible::EditableText);
        QVERIFY(reader->state().editable);
        box.setCursorPosition(2);
        QCOMPARE(textOf->cursorPosition(), 2);
        textOf->setCursorPosition(99);
        QCOMPARE(box.cursorPosition(), 6);
        QCOMPARE(textOf->selectionCount(), 0);
        textOf->setSelection(0, 1, 4);
        int start = -1, end = -1;
        textOf->selection(0, &start, &end);
        QCOMPARE(box.selectedText(), QStringLiteral("üll"));
        QCOMPARE((QList<int>{start, end}), (QList<int>{1, 4}));
        textOf->removeSelection(0);
        QCOMPARE(textOf->selectionCount(), 0);
        QAccessibleEditableTextInterface* editOf = reader->editableTextInterface();
        QVERIFY(editOf != nullptr);
        editOf->replaceText(1, 2, QStringLiteral("u"));
        editOf->insertText(6, QStringLiteral("s"));
        editOf->deleteText(0, 1);
        QCOMPARE(box.text(), QStringLiteral("ullers"));
    }

    // A labelled box is named by its label: through the labelled-by relation alone where
    // screen readers read that (a review then reads the label once), by name too elsewhere.
    void aLabelledBoxIsNamedByItsLabel() {
        installBoxAccessibility();
        QWidget window;
        auto* label = new QLabel(QStringLiteral("Family Name:"), &window);
        auto* box = new QLineEdit(&window);
        box->setAccessibleName(label->text());
        label->setBuddy(box);
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(box);
        const auto labels = reader->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0].first->object(), label);
        QCOMPARE(reader->text(QAccessible::Name),
                 boxesNamedByTheirLabel() ? QString() : QStringLiteral("Family Name:"));
    }

    void aNewTextOfTheSameLengthIsReadAnew() {
        // A letter typed over a selected one, or a value set in its place, leaves the length
        // as it was: what is read is still the text the box holds now.
        installBoxAccessibility();
        QLineEdit box(QStringLiteral("Ann Lee"));
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&box);
        QAccessibleTextInterface* textOf = reader->textInterface();
        QAccessibleEditableTextInterface* editOf = reader->editableTextInterface();
        int start = -1, end = -1;
        QCOMPARE(textOf->textAtOffset(0, QAccessible::WordBoundary, &start, &end),
                 QStringLiteral("Ann "));
        editOf->replaceText(0, 1, QStringLiteral("D"));
        QCOMPARE(box.text(), QStringLiteral("Dnn Lee"));
        QCOMPARE(textOf->textAtOffset(0, QAccessible::WordBoundary, &start, &end),
                 QStringLiteral("Dnn "));
        box.setText(QStringLiteral("Bo Kaye"));
        QCOMPARE(textOf->textAtOffset(0, QAccessible::WordBoundary, &start, &end),
                 QStringLiteral("Bo "));
        QCOMPARE((QList<int>{start, end}), (QList<int>{0, 3}));
        QCOMPARE(textOf->textAtOffset(4, QAccessible::CharBoundary, &start, &end),
                 QStringLiteral("a"));
    }
};

KLAS_WINDOW_TEST_MAIN(BoxAccessibleTest)
#include "box_accessible_test.moc"
