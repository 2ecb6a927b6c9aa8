/*
 * Presents a QComboBox to screen readers as one object with its item list and, when editable, its
 * edit as children. While there is an edit, the object also offers the text interfaces and
 * forwards every text call to the edit's own accessible interface, which does the reading, editing
 * and offset counting. interface_cast is the gate: the forwarding methods rely on it having found
 * an edit. That same answer makes comboReadingIts in box_accessible.cpp treat this object, not the
 * edit, as the focus and as the source of text events. comboInterface is the factory that
 * installBoxAccessibility registers.
 */
#include "widgets/combo_accessible.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

#include "platform/desktop/accessible_text.h"

namespace klas {

namespace {

using Boundary = QAccessible::TextBoundaryType;

// Keeps no state of its own: every answer is read from the live widget, so a combo box that gains
// or loses its edit is described correctly at the next query.
class ComboAccessible : public QAccessibleWidget,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
public:
    explicit ComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (edit() == nullptr) return QAccessibleWidget::interface_cast(type);
        // The casts matter: the result travels as void*, and with several base classes each
        // interface lies at its own address within the object.
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // The list of items and the edit, as the toolkit's own combo box has them: a screen
    // reader takes a combo box with an edit in it for an editable one. The focus and the
    // text's events are this object's.
    int childCount() const override { return edit() != nullptr ? 2 : 1; }
    // The order, list at 0 and edit at 1, must stay in step with childCount and indexOfChild.
    QAccessibleInterface* child(int index) const override {
        if (index == 0) return QAccessible::queryAccessibleInterface(combo()->view());
        if (index == 1 && edit() != nullptr) return editInterface();
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        // Compared by widget, not by interface pointer, so any interface made for the same view or
        // edit matches.
        if (child->object() == combo()->view()) return 0;
        if (edit() != nullptr && child->object() == edit()) return 1;
        return -1;
    }
    // Only the open list is found by point. Over the edit the answer is nullptr, which leaves the
    // point with the combo box itself, the one that reads the text.
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!combo()->view()->isVisible()) return nullptr;
        QAccessibleInterface* list = child(0);
        return list != nullptr && list->rect().contains(x, y) ? list : nullptr;
    }

    QAccessible::State state() const override {
        // The focus flags stay as the base gives them; BoxAccessible clears them on the edit, so
        // the two never both claim the focus.
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = edit() != nullptr && !edit()->isReadOnly();
        state.selectableText = edit() != nullptr;
        state.expandable = true;
        state.expanded = combo()->view() != nullptr && combo()->view()->isVisible();
        state.collapsed = !state.expanded;
        return state;
    }

    QString text(QAccessible::Text which) const override {
        if (which == QAccessible::Value) return combo()->currentText();
        if (which == QAccessible::Name && boxesNamedByTheirLabel() &&
            !relations(QAccessible::Label).isEmpty()) {
            return QString();  // named by its label (see accessible_text.h)
        }
        return QAccessibleWidget::text(which);
    }
    void setText(QAccessible::Text which, const QString& text) override {
        if (which == QAccessible::Value) {
            // Has no effect on a combo box without an edit.
            combo()->setEditText(text);
        } else {
            QAccessibleWidget::setText(which, text);
        }
    }

    // Its actions are the toolkit's combo box's: open the list, or close it.
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override {
        // Both names do the same thing: whether the list opens or closes depends only on whether
        // it is showing now.
        if (name != showMenuAction() && name != pressAction()) return;
        if (combo()->view()->isVisible()) {
            combo()->hidePopup();
        } else {
            combo()->showPopup();
        }
    }

    // The edit's text, as the edit reads it.
    void selection(int index, int* startOffset, int* endOffset) const override {
        // Offsets pass through these methods unchanged, because the edit's interface already
        // converts them. Converting here too would shift them: counted in code points, in "a", a
        // surrogate pair and "b", offset 2 is index 3, and converting 3 again gives 4, the end.
        editText()->selection(index, startOffset, endOffset);
    }
    int selectionCount() const override { return editText()->selectionCount(); }
    void addSelection(int startOffset, int endOffset) override {
        editText()->addSelection(startOffset, endOffset);
    }
    void removeSelection(int index) override { editText()->removeSelection(index); }
    void setSelection(int index, int startOffset, int endOffset) override {
        editText()->setSelection(index, startOffset, endOffset);
    }
    int cursorPosition() const override { return editText()->cursorPosition(); }
    void setCursorPosition(int position) override { editText()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override {
        return editText()->text(startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, Boundary boundary, int* startOffset,
                             int* endOffset) const override {
        return editText()->textBeforeOffset(offset, boundary, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, Boundary boundary, int* startOffset,
                            int* endOffset) const override {
        return editText()->textAfterOffset(offset, boundary, startOffset, endOffset);
    }
    QString textAtOffset(int offset, Boundary boundary, int* startOffset,
                         int* endOffset) const override {
        return editText()->textAtOffset(offset, boundary, startOffset, endOffset);
    }
    int characterCount() const override { return editText()->characterCount(); }
    QRect characterRect(int offset) const override { return editText()->characterRect(offset); }
    int offsetAtPoint(const QPoint& point) const override {
        // Gives -1 for a point outside the edit, even if it is within the combo box.
        return editText()->offsetAtPoint(point);
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        editText()->scrollToSubstring(startIndex, endIndex);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        return editText()->attributes(offset, startOffset, endOffset);
    }

    void deleteText(int startOffset, int endOffset) override {
        // The change is made in the edit itself, so the text events come from there and
        // relayAccessibleEvent, where installed, retells them as this object's.
        editEditable()->deleteText(startOffset, endOffset);
    }
    void insertText(int offset, const QString& text) override {
        editEditable()->insertText(offset, text);
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        editEditable()->replaceText(startOffset, endOffset, text);
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
    QLineEdit* edit() const { return combo()->lineEdit(); }
    // Asked for only while the combo box has an edit (interface_cast).
    QAccessibleInterface* editInterface() const {
        return QAccessible::queryAccessibleInterface(edit());
    }
    // Looked up on each call and not kept, so an edit that has been replaced leaves no stale
    // pointer behind.
    QAccessibleTextInterface* editText() const { return editInterface()->textInterface(); }
    QAccessibleEditableTextInterface* editEditable() const {
        return editInterface()->editableTextInterface();
    }
};

}  // namespace

QAccessibleInterface* comboInterface(const QString& key, QObject* object) {
    // The toolkit tries an object's class name and then those of its base classes, so a subclass
    // of QComboBox gets here too. It also owns the object returned.
    if (key != QLatin1String("QComboBox")) return nullptr;
    auto* combo = qobject_cast<QComboBox*>(object);
    return combo != nullptr ? new ComboAccessible(combo) : nullptr;
}

}  // namespace klas
