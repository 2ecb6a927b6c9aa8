#include "widgets/box_accessible.h"

#include <QAccessibleWidget>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>

#include "widgets/combo_accessible.h"
#include "widgets/list_accessible.h"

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

std::atomic<long long> g_pieceStartsRuns{0};

}  // namespace

long long pieceStartsRuns() { return g_pieceStartsRuns.load(); }

QList<int> pieceStarts(const QString& text, Boundary boundary) {
    ++g_pieceStartsRuns;
    const int length = static_cast<int>(text.size());
    QList<int> starts;
    if (boundary == QAccessible::CharBoundary) {
        // A letter with its marks is one step of the caret, and one character to a reader.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        for (qsizetype at = 0; at >= 0 && at < length; at = finder.toNextBoundary()) {
            starts.append(static_cast<int>(at));
        }
        starts.append(length);
        return starts;
    }
    for (int i = 0; i < length; ++i) {
        bool startsHere = i == 0;
        switch (boundary) {
            case QAccessible::CharBoundary:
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

TextCounter::TextCounter(const QString& text, TextCount count) {
    const int size = static_cast<int>(text.size());
    m_length = size;
    if (count == TextCount::Utf16Units) {
        // Counted in UTF-16 units, an offset may fall between the halves of a pair; it stands
        // for the pair's start, so that no caret or selection splits a character.
        for (int i = 1; i < size; ++i) {
            if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate()) m_halves.append(i);
        }
        return;
    }
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isHighSurrogate(); })) {
        return;
    }
    for (int i = 0; i < size; ++i) {
        m_units.append(i);
        if (text[i].isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) ++i;
    }
    m_length = static_cast<int>(m_units.size());
    m_units.append(size);
}

int TextCounter::offsetOf(int unit) const {
    if (m_units.isEmpty()) return std::clamp(unit, 0, m_length);
    // The character that starts at UNIT or holds it.
    const auto after =
        std::upper_bound(m_units.begin(), m_units.end(), std::clamp(unit, 0, m_units.last()));
    return static_cast<int>(after - m_units.begin()) - 1;
}

int TextCounter::unitOf(int offset) const {
    offset = std::clamp(offset, 0, m_length);
    if (m_units.isEmpty()) return m_halves.contains(offset) ? offset - 1 : offset;
    return m_units[offset];
}

namespace {

QAccessibleInterface* comboReadingIts(QObject* box);

// A text box as a screen reader sees it: its text, caret and selection, read by our own
// boundaries and counted as the system's screen readers count.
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
        // The combo box that reads this box's text has the focus instead, and is the one stop
        // of the focus.
        if (comboReadingIts(box()) != nullptr) state.focused = state.focusable = false;
        return state;
    }

    QString text(QAccessible::Text which) const override {
        if (which == QAccessible::Value) return shown();
        const QString text = QAccessibleWidget::text(which);
        if (which == QAccessible::Name && boxesNamedByTheirLabel() &&
            !relations(QAccessible::Label).isEmpty()) {
            return QString();  // named by its label (see accessible_text.h)
        }
        // The combo box that reads this box's text is named, and has the focus: a name here
        // would be read again as the combo box's value while the box is empty.
        if (which == QAccessible::Name && comboReadingIts(box()) != nullptr) return QString();
        // A combo box's edit is named as the combo box is (by its label's caption): with the
        // focus in it, a screen reader says what it is for, as it does of any other box.
        if (which == QAccessible::Name && text.isEmpty()) {
            if (const auto* combo = qobject_cast<const QComboBox*>(box()->parentWidget());
                combo != nullptr && combo->lineEdit() == box()) {
                return combo->accessibleName();
            }
        }
        return text;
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
        const int start = box()->selectionStart();
        *startOffset = offsetOf(start);
        *endOffset = offsetOf(start + static_cast<int>(box()->selectedText().size()));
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
        const int start = unitOf(startOffset);
        box()->setSelection(start, unitOf(endOffset) - start);
    }

    int cursorPosition() const override { return offsetOf(box()->cursorPosition()); }
    void setCursorPosition(int position) override { box()->setCursorPosition(unitOf(position)); }

    QString text(int startOffset, int endOffset) const override {
        const int start = unitOf(startOffset);
        return reading().text.mid(start, std::max(0, unitOf(endOffset) - start));
    }
    QString textBeforeOffset(int offset, Boundary boundary, int* startOffset,
                             int* endOffset) const override {
        return piece(spanBefore(starts(boundary), unitOf(offset), boundary), startOffset,
                     endOffset);
    }
    QString textAfterOffset(int offset, Boundary boundary, int* startOffset,
                            int* endOffset) const override {
        return piece(spanAfter(starts(boundary), unitOf(offset), boundary), startOffset, endOffset);
    }
    QString textAtOffset(int offset, Boundary boundary, int* startOffset,
                         int* endOffset) const override {
        return piece(spanAt(starts(boundary), unitOf(offset), boundary), startOffset, endOffset);
    }
    int characterCount() const override { return reading().counter.length(); }

    QRect characterRect(int offset) const override {
        // Where the character is drawn, from the box's font; the box scrolls only when its
        // text is wider than it, and then the caret's character stays in view.
        const QString& text = reading().text;
        const QFontMetrics metrics(box()->font());
        const QRect inside = box()->contentsRect().marginsRemoved(box()->textMargins());
        const int from = unitOf(offset);
        const TextSpan character =
            spanAt(starts(QAccessible::CharBoundary), from, QAccessible::CharBoundary);
        const int x = inside.left() + metrics.horizontalAdvance(text.left(from));
        const int width = character.end > from
                              ? metrics.horizontalAdvance(text.mid(from, character.end - from))
                              : 1;
        const QRect local(x, inside.top() + (inside.height() - metrics.height()) / 2, width,
                          metrics.height());
        return QRect(box()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = box()->mapFromGlobal(point);
        if (!box()->rect().contains(local)) return -1;
        return offsetOf(box()->cursorPositionAt(local));
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        box()->setCursorPosition(unitOf(endIndex));
        box()->setCursorPosition(unitOf(startIndex));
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
        box()->setCursorPosition(unitOf(offset));
        box()->insert(text);
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        setSelection(0, startOffset, endOffset);
        box()->insert(text);
    }

    // The box's own text event EVENT, its UTF-16 offsets told in the readers' count, as an
    // event of SOURCE (this box, or the combo box that holds it and reads its text). An
    // insertion's or removal's place is counted in the text as it is now: what comes before
    // it is the same before and after the change.
    void relay(QAccessibleEvent* event, QAccessible::UpdateHandler onward,
               QAccessibleInterface* source) {
        const QAccessible::Event type = event->type();
        if (type == QAccessible::TextInserted) {
            const auto* in = static_cast<QAccessibleTextInsertEvent*>(event);
            QAccessibleTextInsertEvent out(source, offsetOf(in->changePosition()),
                                           in->textInserted());
            out.setCursorPosition(offsetOf(in->cursorPosition()));
            onward(&out);
        } else if (type == QAccessible::TextRemoved) {
            const auto* in = static_cast<QAccessibleTextRemoveEvent*>(event);
            QAccessibleTextRemoveEvent out(source, offsetOf(in->changePosition()),
                                           in->textRemoved());
            out.setCursorPosition(offsetOf(in->cursorPosition()));
            onward(&out);
        } else if (type == QAccessible::TextUpdated) {
            const auto* in = static_cast<QAccessibleTextUpdateEvent*>(event);
            QAccessibleTextUpdateEvent out(source, offsetOf(in->changePosition()),
                                           in->textRemoved(), in->textInserted());
            out.setCursorPosition(offsetOf(in->cursorPosition()));
            onward(&out);
        } else if (type == QAccessible::TextSelectionChanged) {
            const auto* in = static_cast<QAccessibleTextSelectionEvent*>(event);
            QAccessibleTextSelectionEvent out(source, offsetOf(in->selectionStart()),
                                              offsetOf(in->selectionEnd()));
            out.setCursorPosition(offsetOf(in->cursorPosition()));
            onward(&out);
        } else if (type == QAccessible::TextCaretMoved) {
            const auto* in = static_cast<QAccessibleTextCursorEvent*>(event);
            QAccessibleTextCursorEvent out(source, offsetOf(in->cursorPosition()));
            onward(&out);
        } else {
            onward(event);
        }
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

    // What the box shows, with its offsets as readers count them and the pieces of each
    // boundary kind, worked out once for each text: a screen reader asks for every offset of
    // it in turn.
    struct Reading {
        QString text;
        TextCounter counter;
        std::array<QList<int>, std::size(kBoundaries)> starts;
    };
    const Reading& reading() const {
        const QString now = shown();
        // The box hands out its own text, shared: the same data while it is unchanged (and
        // held here, so that its memory cannot be another text's).
        if (!m_read || now.constData() != m_reading.text.constData() ||
            now.size() != m_reading.text.size()) {
            m_reading.text = now;
            m_reading.counter = TextCounter(now, accessibleTextCount());
            for (auto& starts : m_reading.starts) starts.clear();
            m_read = true;
        }
        return m_reading;
    }
    int offsetOf(int unit) const { return reading().counter.offsetOf(unit); }
    int unitOf(int offset) const { return reading().counter.unitOf(offset); }

    const QList<int>& starts(Boundary boundary) const {
        const Reading& now = reading();
        const auto index = static_cast<std::size_t>(
            std::find(std::begin(kBoundaries), std::end(kBoundaries), boundary) -
            std::begin(kBoundaries));
        QList<int>& found = m_reading.starts[std::min(index, now.starts.size() - 1)];
        if (found.isEmpty()) found = pieceStarts(now.text, boundary);
        return found;
    }
    // SPAN of the text, with its ends in the readers' count.
    QString piece(TextSpan span, int* startOffset, int* endOffset) const {
        const Reading& now = reading();
        *startOffset = now.counter.offsetOf(span.start);
        *endOffset = now.counter.offsetOf(span.end);
        return now.text.mid(span.start, span.end - span.start);
    }

    mutable Reading m_reading;
    mutable bool m_read = false;
};

QAccessibleInterface* boxInterface(const QString& key, QObject* object) {
    if (key != QLatin1String("QLineEdit")) return nullptr;
    auto* box = qobject_cast<QLineEdit*>(object);
    return box != nullptr ? new BoxAccessible(box) : nullptr;
}

// The edit of OBJECT when it is an editable combo box.
QLineEdit* editOfCombo(QObject* object) {
    const auto* combo = qobject_cast<QComboBox*>(object);
    return combo != nullptr && combo->isEditable() ? combo->lineEdit() : nullptr;
}

// The combo box that holds BOX as its edit and reads its text itself (combo_accessible.h),
// or nullptr.
QAccessibleInterface* comboReadingIts(QObject* box) {
    QObject* parent = box != nullptr ? box->parent() : nullptr;
    if (editOfCombo(parent) != box) return nullptr;
    QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(parent);
    return combo != nullptr && combo->textInterface() != nullptr ? combo : nullptr;
}

// Where events went before us: another handler, or (none) the accessibility bus.
QAccessible::UpdateHandler g_before = nullptr;

void toBus(QAccessibleEvent* event) {
    if (g_before != nullptr) {
        g_before(event);
        return;
    }
    // A list's model change has been taken in by the list before a handler sees it (again
    // would shift its lines twice), and the bus sends nothing of one.
    if (event->type() == QAccessible::TableModelChanged) return;
    // The toolkit's own way to the bus, with us out of it for this one event.
    const QAccessible::UpdateHandler ours = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(ours);
}

void relayToBus(QAccessibleEvent* event) { relayAccessibleEvent(event, toBus); }

}  // namespace

void relayAccessibleEvent(QAccessibleEvent* event, QAccessible::UpdateHandler onward) {
    const QAccessible::Event type = event->type();
    if (type == QAccessible::Focus && event->child() < 0) {
        QLineEdit* edit = editOfCombo(event->object());
        // A combo box that holds its edit's text is the focus itself.
        if (edit != nullptr && comboReadingIts(edit) == nullptr) {
            QAccessibleEvent focus(edit, QAccessible::Focus);
            onward(&focus);
            return;
        }
    }
    if (type == QAccessible::TextInserted || type == QAccessible::TextRemoved ||
        type == QAccessible::TextUpdated || type == QAccessible::TextCaretMoved ||
        type == QAccessible::TextSelectionChanged) {
        QAccessibleInterface* source = event->accessibleInterface();
        if (source == nullptr || source->textInterface() == nullptr) return;
        if (auto* box = dynamic_cast<BoxAccessible*>(source)) {
            QAccessibleInterface* combo = comboReadingIts(box->object());
            box->relay(event, onward, combo != nullptr ? combo : box);
            // A text put in the combo box's edit whole (Up and Down choose an item) is told
            // as the edit's too: Orca 43 reads such a change only from an editable text in a
            // combo box, and Orca 48 only from the focus (it drops the other one).
            if (combo != nullptr && type == QAccessible::TextUpdated)
                box->relay(event, onward, box);
            return;
        }
    }
    onward(event);
}

void installBoxAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(boxInterface);
        if (controlsReviewedWhole()) {
            QAccessible::installFactory(comboInterface);
            QAccessible::installFactory(listInterface);
        }
        // UI Automation counts as the toolkit does; its events go to it unchanged.
        if (accessibleTextCount() == TextCount::CodePoints) {
            g_before = QAccessible::installUpdateHandler(relayToBus);
        }
        return true;
    }();
    (void)installed;
}

}  // namespace klas
