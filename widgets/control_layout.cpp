#include "widgets/control_layout.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <algorithm>
#include <vector>

#include "widgets/box_accessible.h"
#include "widgets/wrapping_button.h"

namespace klas {

namespace {

// A list box whose arrow keys start at its first line: Qt makes the first line current,
// unannounced, when focus comes in, so the first Down would go to the second. Focus coming
// back to a line already current is announced with that line.
// Its current line is the focus only while the list has it: the toolkit tells screen readers
// that the current line is focused, and one would go on saying so after Tab has moved on. The
// line is kept aside meanwhile, and is current again when the focus comes back.
class ListBox : public QListWidget {
public:
    explicit ListBox(QWidget* parent) : QListWidget(parent) {
        // Lines put anew (Show) start without a current one, as before.
        m_reset =
            connect(model(), &QAbstractItemModel::modelReset, this, [this] { m_keptRow = -1; });
    }
    // The list empties its model as it is destroyed, when this part of it is gone already.
    ~ListBox() override { disconnect(m_reset); }

protected:
    void focusOutEvent(QFocusEvent* event) override {
        QListWidget::focusOutEvent(event);
        m_keptRow = currentRow();
        if (m_keptRow >= 0 && selectionModel() != nullptr) selectionModel()->clearCurrentIndex();
    }

    void focusInEvent(QFocusEvent* event) override {
        if (m_keptRow >= 0 && m_keptRow < count() && !currentIndex().isValid() &&
            selectionModel() != nullptr) {
            selectionModel()->setCurrentIndex(model()->index(m_keptRow, 0),
                                              QItemSelectionModel::NoUpdate);
        }
        m_keptRow = -1;
        const bool hadCurrent = currentIndex().isValid();
        QListWidget::focusInEvent(event);
        if (!hadCurrent) {
            if (selectionModel() != nullptr) selectionModel()->clearCurrentIndex();
        } else if (QAccessible::isActive()) {
            // Qt announces the list alone, after this handler; a screen reader then says
            // nothing of the line the arrow keys will move from. Its turn comes next.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!hasFocus() || currentRow() < 0) return;
                    QAccessibleEvent focus(this, QAccessible::Focus);
                    focus.setChild(currentRow());  // no line is ever hidden
                    QAccessible::updateAccessibility(&focus);
                },
                Qt::QueuedConnection);
        }
    }

private:
    int m_keptRow = -1;
    QMetaObject::Connection m_reset;
};

QWidget* makeControl(const ControlSpec& item, QWidget* parent) {
    const QString caption = fromView(item.caption);
    switch (item.kind) {
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(parent);
            combo->setEditable(true);
            combo->setInsertPolicy(QComboBox::NoInsert);  // the list holds what Show puts there
            combo->setCompleter(nullptr);                 // typed text stays as typed
            combo->setEditText(caption);
            return combo;
        }
        case ControlKind::TextBox:
            return new QLineEdit(parent);
        case ControlKind::ListBox:
            return new ListBox(parent);
        case ControlKind::Button:
            return new WrappingButton(caption, parent);
        case ControlKind::Label: {
            auto* label = new QLabel(parent);
            label->setTextFormat(Qt::PlainText);  // keeps doubled spaces, no markup
            label->setText(shownCaption(item.caption));
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            if (item.readable) {
                // Reached by Tab and read by screen readers; looks the same until focused.
                label->setTextInteractionFlags(Qt::TextSelectableByKeyboard |
                                               Qt::TextSelectableByMouse);
                label->setFocusPolicy(Qt::TabFocus);
            }
            return label;
        }
    }
    return nullptr;
}

}  // namespace

QFont windowFont() {
#ifdef _WIN32
    // The face of a Windows dialog of this layout ("MS Shell Dlg 2" stands for it), named as
    // itself, which every font engine finds; where it is missing (Wine without its own
    // fonts), the free face of the same metrics as on Linux.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans")});
#else
    // Metrics of the Windows dialogs' sans-serif, drawn with free fonts.
    QFont font(QStringLiteral("Liberation Sans"));
#endif
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

void appendComboItem(QComboBox* combo, const QString& item) {
    const QString text = combo->currentText();
    combo->addItem(item);
    // Qt makes the first item added current; then the first Down would go to the second.
    if (combo->currentIndex() != -1) combo->setCurrentIndex(-1);
    if (combo->currentText() != text) combo->setEditText(text);
}

void clearComboItems(QComboBox* combo) {
    const QString text = combo->currentText();
    combo->clear();
    combo->setEditText(text);
}

QString shownCaption(std::string_view caption) {
    return fromView(caption).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

Controls buildWindow(QWidget* window, std::string_view objectName, std::string_view caption,
                     int clientWidth, int clientHeight, std::span<const ControlSpec> layout) {
    // Before a screen reader asks for any of the window's boxes.
    installBoxAccessibility();
    window->setObjectName(fromView(objectName));
    window->setWindowTitle(fromView(caption));
    window->setFont(windowFont());
    window->setFixedSize(twipsToPixels(clientWidth), twipsToPixels(clientHeight));

    Controls controls;
    std::vector<const ControlSpec*> byTabIndex;
    for (const ControlSpec& item : layout) {
        QWidget* control = makeControl(item, window);
        control->setObjectName(fromView(item.name));
        control->setGeometry(twipsToPixels(item.left), twipsToPixels(item.top),
                             twipsToPixels(item.width), twipsToPixels(item.height));
        if (!item.accessibleName.empty()) control->setAccessibleName(fromView(item.accessibleName));
        controls.insert(control->objectName(), control);
        byTabIndex.push_back(&item);
    }
    for (const ControlSpec& item : layout) {
        if (item.labelledBy.empty()) continue;
        auto* label = findControl<QLabel>(controls, item.labelledBy);
        auto* field = findControl<QWidget>(controls, item.name);
        field->setAccessibleName(label->text());
        // The buddy gives screen readers a labelled-by relation too, which they keep reading
        // where a combo box's name turns into its text. No caption has an access key.
        label->setBuddy(field);
    }
    // A combo box's own edit box is what has the focus in it: a screen reader that names the
    // focused control (Windows' do) names it as the box.
    for (QWidget* control : std::as_const(controls)) {
        if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit())
            combo->lineEdit()->setAccessibleName(combo->accessibleName());
    }

    std::sort(byTabIndex.begin(), byTabIndex.end(),
              [](const ControlSpec* a, const ControlSpec* b) { return a->tabIndex < b->tabIndex; });
    QWidget* previous = nullptr;
    for (const ControlSpec* item : byTabIndex) {
        if (item->kind == ControlKind::Label && !item->readable) continue;
        QWidget* control = controls.value(fromView(item->name));
        if (previous == nullptr) {
            control->setFocus(Qt::OtherFocusReason);
        } else {
            QWidget::setTabOrder(previous, control);
        }
        previous = control;
    }
    return controls;
}

}  // namespace klas
