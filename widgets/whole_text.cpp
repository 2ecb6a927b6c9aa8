/*
 * Fits a text into a label of fixed size by adding places to wrap and by shrinking the font.
 * showWhole tries one font size after another, and for each breaks the text anew and measures it,
 * since the widths change with the font. The label's own text may thus hold invisible characters,
 * which withoutBreaks takes out.
 */
#include "widgets/whole_text.h"

#include <QFontMetrics>
#include <QLabel>

namespace klas {

namespace {

constexpr QChar kBreak = QChar(0x200B);  // ZERO WIDTH SPACE: a line may break there

bool isSeparator(QChar c) { return c == u'\\' || c == u'/'; }

bool fits(const QLabel* label, const QString& shown) {
    const QRect room = label->contentsRect();
    const QRect needed = label->fontMetrics().boundingRect(
        room, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
    // The width counts too: a word that cannot wrap sticks out sideways without adding height.
    return needed.height() <= room.height() && needed.width() <= room.width();
}

}  // namespace

QString breakableAtFolders(const QString& text, const QFontMetrics& metrics, int width) {
    QString out;
    out.reserve(text.size() + text.size() / 4);
    // A folder's name wider than a line itself may break anywhere.
    const auto appendPiece = [&](const QString& piece) {
        if (metrics.horizontalAdvance(piece) <= width) {
            out += piece;
            return;
        }
        for (const QChar c : piece) out += QString(c) + kBreak;
    };
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !text[end].isSpace()) ++end;
        const QString word = text.mid(start, end - start);
        if (metrics.horizontalAdvance(word) > width) {
            QString piece;
            for (const QChar c : word) {
                piece += c;
                if (!isSeparator(c)) continue;
                appendPiece(piece);
                out += kBreak;
                piece.clear();
            }
            appendPiece(piece);
        } else {
            out += word;
        }
        while (end < text.size() && text[end].isSpace()) out += text[end++];
        start = end;
    }
    return out;
}

QString withoutBreaks(QString text) { return text.remove(kBreak); }

bool showWhole(QLabel* label, const QString& text) {
    label->setAccessibleName(text);
    label->setToolTip(text);
    // Not the label's font, which an earlier call may have shrunk.
    QFont font = label->window()->font();
    // A font sized in pixels reports -1 points.
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : 8.0;
    // Half a point at a time: the largest font in which it all fits.
    for (double points = size; points >= kSmallestPointSize; points -= 0.5) {
        font.setPointSizeF(points);
        label->setFont(font);
        // Only after setFont do the label's metrics match this size.
        const QString shown =
            breakableAtFolders(text, label->fontMetrics(), label->contentsRect().width());
        label->setText(shown);
        if (fits(label, shown)) return true;
    }
    return false;
}

}  // namespace klas
