// What a screen reader reads of a text box, asked as it asks: every boundary kind at every
// offset, against pieces worked out here another way, each answer in bounded time.
#include "widgets/box_accessible.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

#include "platform/files/data_limits.h"
#include "tests/support/window_test_main.h"

using namespace klas;

namespace {

using Boundary = QAccessible::TextBoundaryType;

// The pieces of TEXT of kind BOUNDARY, one after another, found by a pattern.
QList<TextSpan> piecesOf(const QString& text, Boundary boundary) {
    const int length = static_cast<int>(text.size());
    QList<TextSpan> pieces;
    if (boundary == QAccessible::CharBoundary) {
        for (int i = 0; i < length; ++i) {
            const int size = text[i].isHighSurrogate() && i + 1 < length ? 2 : 1;
            pieces.append({i, i + size});
            i += size - 1;
        }
        return pieces;
    }
    const QRegularExpression pattern(
        boundary == QAccessible::WordBoundary       ? QStringLiteral(R"(^\s+|\S+\s*)")
        : boundary == QAccessible::SentenceBoundary ? QStringLiteral(R"(.*?(?:[.!?]\s+(?=\S)|$))")
                                                    : QStringLiteral(R"(.+)"),
        QRegularExpression::DotMatchesEverythingOption);
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        if (match.capturedLength() > 0) {
            pieces.append(
                {static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedEnd())});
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
        const int length = static_cast<int>(text.size());
        QCOMPARE(textOf->characterCount(), length);
        QCOMPARE(textOf->text(0, length), text);
        QCOMPARE(reader->text(QAccessible::Value), text);
        const bool longText = length > 1000;
        qint64 slowest = 0;
        for (const Boundary boundary :
             {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
              QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary}) {
            const QList<TextSpan> pieces = piecesOf(text, boundary);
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
                    QCOMPARE(at, text.mid(expected.at.start, expected.at.end - expected.at.start));
                    QCOMPARE(before, text.mid(expected.before.start,
                                              expected.before.end - expected.before.start));
                    QCOMPARE(after, text.mid(expected.after.start,
                                             expected.after.end - expected.after.start));
                }
            }
        }
        // Each query, the three of an offset together, well within a screen reader's patience.
        QVERIFY2(slowest < 50'000'000, qPrintable(QString::number(slowest / 1000) + " us"));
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
};

KLAS_WINDOW_TEST_MAIN(BoxAccessibleTest)
#include "box_accessible_test.moc"
