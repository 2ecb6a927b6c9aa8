#pragma once

#include <QAccessible>
#include <QList>
#include <QString>

namespace klas {

// A stretch of a box's text, [start, end) in UTF-16 units.
struct TextSpan {
    int start = 0;
    int end = 0;
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// Where the pieces of TEXT of the kind BOUNDARY start, in order, followed by the text's length:
// characters; words, each a run of letters and marks with the spaces after it (the spaces
// before the first word are a piece of their own);
// sentences, each up to and with the spaces after a ".", "!" or "?" that a space follows; and
// the whole text for a line, a paragraph or no boundary, as a box holds one line.
QList<int> pieceStarts(const QString& text, QAccessible::TextBoundaryType boundary);

// The piece, of those STARTS gives, that holds OFFSET (clamped to the text): at the end, no
// character, and the last piece of the other kinds. Found in logarithmic time.
TextSpan spanAt(const QList<int>& starts, int offset, QAccessible::TextBoundaryType boundary);

// The piece before the one at OFFSET, or after it; empty at the text's start or end.
TextSpan spanBefore(const QList<int>& starts, int offset, QAccessible::TextBoundaryType boundary);
TextSpan spanAfter(const QList<int>& starts, int offset, QAccessible::TextBoundaryType boundary);

// Makes every text box (QLineEdit, the editable part of a combo box too) of the program
// answer screen readers through an interface of our own, which reads every boundary at every
// offset in bounded time: the toolkit's own loops for ever at some of them. Once a program.
void installBoxAccessibility();

}  // namespace klas
