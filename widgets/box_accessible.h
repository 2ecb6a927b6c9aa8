#pragma once

#include <QAccessible>
#include <QList>
#include <QString>

#include "platform/desktop/accessible_text.h"

namespace klas {

// A stretch of a box's text, [start, end) in UTF-16 units.
struct TextSpan {
    int start = 0;
    int end = 0;
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// Where the pieces of TEXT of the kind BOUNDARY start (UTF-16 indexes), in order, followed by
// the text's length: characters, each a letter with the marks that go with it (a grapheme
// cluster: "e" and a combining diaeresis are one "ë", a letter beyond the first plane one
// character of two units); words, each a run of characters other than spaces with the spaces
// after it (the spaces before the first word are a piece of their own), so that "Smith-Jones"
// and "85,5" are read as one word; sentences, each up to and with the spaces after a ".", "!"
// or "?" that a space follows; and the whole text for a line, a paragraph or no boundary, as
// a box holds one line.
QList<int> pieceStarts(const QString& text, QAccessible::TextBoundaryType boundary);

// How many times pieceStarts has run in this program: the boxes work out the pieces of a text
// once for each boundary kind, however often a screen reader asks about it.
long long pieceStartsRuns();

// The piece, of those STARTS gives, that holds OFFSET (clamped to the text): at the end, no
// character, and the last piece of the other kinds. Found in logarithmic time.
TextSpan spanAt(const QList<int>& starts, int offset, QAccessible::TextBoundaryType boundary);

// The piece before the one at OFFSET, or after it; empty at the text's start or end.
TextSpan spanBefore(const QList<int>& starts, int offset, QAccessible::TextBoundaryType boundary);
TextSpan spanAfter(const QList<int>& starts, int offset, QAccessible::TextBoundaryType boundary);

// The offsets of one text as screen readers count them (COUNT: code points or UTF-16 units)
// and as QString indexes them, each way in at most logarithmic time.
class TextCounter {
public:
    TextCounter() = default;
    TextCounter(const QString& text, TextCount count);

    // The text's length in the readers' count.
    int length() const { return m_length; }
    // The readers' offset of the UTF-16 index UNIT, and the index of their OFFSET, clamped.
    int offsetOf(int unit) const;
    int unitOf(int offset) const;

private:
    QList<int> m_units;   // the index of each offset and of the end; empty where they agree
    QList<int> m_halves;  // counted in UTF-16 units: the second halves of pairs
    int m_length = 0;
};

// Makes every text box (QLineEdit, the editable part of a combo box too) of the program
// answer screen readers through an interface of our own, which reads every boundary at every
// offset in bounded time (the toolkit's own loops for ever at some of them) and counts as the
// system's screen readers count. Where they count code points, the boxes' events are told in
// them too (see relayAccessibleEvent). Once a program.
void installBoxAccessibility();

// Passes EVENT on to ONWARD as screen readers must hear it: a box's text offsets in their
// count; the focus of an editable combo box on its edit, which holds the caret and the text
// (a screen reader drops the caret and text events of anything but the focus); and nothing of
// a text event of an object without a text interface (a message box's label), which the
// accessibility bus can only refuse.
void relayAccessibleEvent(QAccessibleEvent* event, QAccessible::UpdateHandler onward);

}  // namespace klas
