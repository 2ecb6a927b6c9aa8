#include "widgets/box_accessible.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <algorithm>
#include <array>
#include <iterator>

namespace klas {

namespace {

using Boundary = QAccessible::TextBoundaryType;

bool isSpace(QChar c) { return c.isSpace(); }

// True when a sentence ends before AT: a ".", "!" or "?", then spaces, then AT, no space.
bool sentenceEndsBefore(const QString& text, int at) {
    if (at < text.size() && isSpace(text[at])) return false;
    int k = at;
    while (k > 0 && isSpace(text[k - 1])) --k;
    if (k == at || k == 0) return false;
    const QChar mark = text[k - 1];
    return mark == u'.' || mark == u'!' || mark == u'?';
}

constexpr Boundary kBoundaries[] = {QAccessible::CharBoundary,     QAccessible::WordBoundary,
                                    QAccessible::SentenceBoundary, QAccessible::ParagraphBoundary,
                                    QAccessible::LineBoundary,     QAccessible::NoBoundary};

}  // namespace

QList<int> pieceStarts(const QString& text, Boundary boundary) {
    const int length = static_cast<int>(text.size());
    QList<int> starts;
    for (int i = 0; i < length; ++i) {
        bool startsHere = i == 0;
        switch (boundary) {
            case QAccessible::CharBoundary:
                // A letter beyond the first 65,536 is two units, and one character.
                startsHere = !(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate());
                break;
            case QAccessible::WordBoundary:
                // A word runs to the next one's start, with the spaces after it, as screen
                // readers take a word (Orca speaks what a Ctrl+Right passed over).
                startsHere = startsHere || (!isSpace(text[i]) && isSpace(text[i - 1]));
                break;
            case QAccessible::SentenceBoundary:
                startsHere = startsHere || sentenceEndsBefore(text, i);
                break;
            case QAccessible::ParagraphBoundary:
            case QAccessible::LineBoundary:
            case QAccessible::NoBoundary:
                break;
        }
        if (startsHere) starts.append(i);
    }
    starts.append(length);
    return starts;
}

TextSpan spanAt(const QList<int>& starts, int offset, Boundary boundary) {
    const int length = starts.last();
    offset = std::clamp(offset, 0, length);
    if (starts.size() == 1 || (boundary == QAccessible::CharBoundary && offset == length)) {
        return {length, length};
    }
    // The piece that holds OFFSET, or the last one at the end.
    const auto next =
        std::upper_bound(starts.begin(), starts.end() - 1, std::min(offset, length - 1));
    return {*(next - 1), *next};
}

TextSpan spanBefore(const QList<int>& starts, int offset, Boundary boundary) {
    const TextSpan at = spanAt(starts, offset, boundary);
    if (at.start == 0) return {0, 0};
    return spanAt(starts, at.start - 1, boundary);
}

TextSpan spanAfter(const QList<int>& starts, int offset, Boundary boundary) {
    const int length = starts.last();
    const TextSpan at = spanAt(starts, offset, boundary);
    if (at.end >= length) return {length, length};
    return spanAt(starts, at.end, boundary);
}

namespace {

// A text box as a screen reader sees it: its text, caret and selection, read by our own
// boundaries.
class BoxAccessible : public QAccessibleWidget,
                      public QAccessibleTextInterface,
                      public QAccessibleEditableTextInterface {
public:
    explicit BoxAccessible(QLineEdit* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = !box()->isReadOnly();
        state.readOnly = box()->isReadOnly();
        state.passwordEdit = box()->echoMode() != QLineEdit::Normal;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text which) const override {
        if (which == QAccessible::Value) return shown();
        return QAccessibleWidget::text(which);
    }

    void setText(QAccessible::Text which, const QString& text) override {
        if (which == QAccessible::Value) {
            box()->setText(text);
        } else {
            QAccessibleWidget::setText(which, text);
        }
    }

    // The selection: a box has one at most.
    void selection(int index, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (index != 0 || !box()->hasSelectedText()) return;
        *startOffset = box()->selectionStart();
        *endOffset = *startOffset + static_cast<int>(box()->selectedText().size());
    }
    int selectionCount() const override { return box()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int index) override {
        if (index == 0) box()->deselect();
    }
    void setSelection(int index, int startOffset, int endOffset) override {
        if (index != 0) return;
        const int start = clamped(startOffset);
        box()->setSelection(start, clamped(endOffset) - start);
    }

    int cursorPosition() const override { return box()->cursorPosition(); }
    void setCursorPosition(int position) override { box()->setCursorPosition(clamped(position)); }

    QString text(int startOffset, int endOffset) const override {
        const int start = clamped(startOffset);
        return shown().mid(start, std::max(0, clamped(endOffset) - start));
    }
    QString textBeforeOffset(int offset, Boundary boundary, int* startOffset,
                             int* endOffset) const override {
        return piece(spanBefore(starts(boundary), offset, boundary), startOffset, endOffset);
    }
    QString textAfterOffset(int offset, Boundary boundary, int* startOffset,
                            int* endOffset) const override {
        return piece(spanAfter(starts(boundary), offset, boundary), startOffset, endOffset);
    }
    QString textAtOffset(int offset, Boundary boundary, int* startOffset,
                         int* endOffset) const override {
        return piece(spanAt(starts(boundary), offset, boundary), startOffset, endOffset);
    }
    int characterCount() const override { return static_cast<int>(shown().size()); }

    QRect characterRect(int offset) const override {
        // Where the character is drawn, from the box's font; the box scrolls only when its
        // text is wider than it, and then the caret's character stays in view.
        const QString text = shown();
        const QFontMetrics metrics(box()->font());
        const QRect inside = box()->contentsRect().marginsRemoved(box()->textMargins());
        const int from = clamped(offset);
        const int x = inside.left() + metrics.horizontalAdvance(text.left(from));
        const int width = from < text.size() ? metrics.horizontalAdvance(text[from]) : 1;
        const QRect local(x, inside.top() + (inside.height() - metrics.height()) / 2, width,
                          metrics.height());
        return QRect(box()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = box()->mapFromGlobal(point);
        if (!box()->rect().contains(local)) return -1;
        return box()->cursorPositionAt(local);
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        box()->setCursorPosition(clamped(endIndex));
        box()->setCursorPosition(clamped(startIndex));
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        (void)offset;
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

    void deleteText(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
        box()->del();
    }
    void insertText(int offset, const QString& text) override {
        box()->setCursorPosition(clamped(offset));
        box()->insert(text);
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        setSelection(0, startOffset, endOffset);
        box()->insert(text);
    }

private:
    QLineEdit* box() const { return static_cast<QLineEdit*>(widget()); }

    // What the box shows: its text, or a mark for each character of a hidden one.
    QString shown() const {
        switch (box()->echoMode()) {
            case QLineEdit::Normal:
                return box()->text();
            case QLineEdit::NoEcho:
                return QString();
            case QLineEdit::Password:
            case QLineEdit::PasswordEchoOnEdit:
                break;
        }
        return QString(box()->text().size(), u'*');
    }
    int clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }
    QString piece(TextSpan span, int* startOffset, int* endOffset) const {
        *startOffset = span.start;
        *endOffset = span.end;
        return m_text.mid(span.start, span.end - span.start);
    }

    // Where the pieces of kind BOUNDARY start in what the box shows, worked out once for each
    // text: a screen reader asks for every offset of it in turn.
    const QList<int>& starts(Boundary boundary) const {
        const QString now = shown();
        // The box hands out its own text, shared: the same data while it is unchanged.
        if (now.constData() != m_text.constData() || now.size() != m_text.size()) {
            m_text = now;
            for (auto& starts : m_starts) starts.clear();
        }
        const auto index = static_cast<std::size_t>(
            std::find(std::begin(kBoundaries), std::end(kBoundaries), boundary) -
            std::begin(kBoundaries));
        QList<int>& found = m_starts[std::min(index, m_starts.size() - 1)];
        if (found.isEmpty()) found = pieceStarts(m_text, boundary);
        return found;
    }

    mutable QString m_text;
    mutable std::array<QList<int>, std::size(kBoundaries)> m_starts;
};

QAccessibleInterface* boxInterface(const QString& key, QObject* object) {
    if (key != QLatin1String("QLineEdit")) return nullptr;
    auto* box = qobject_cast<QLineEdit*>(object);
    return box != nullptr ? new BoxAccessible(box) : nullptr;
}

}  // namespace

void installBoxAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(boxInterface);
        return true;
    }();
    (void)installed;
}

}  // namespace klas
