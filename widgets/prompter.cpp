#include "widgets/prompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include "widgets/whole_text.h"

namespace klas {

namespace {

// A message box widens to this and no further (Qt's soft limit is 500), and wraps its text.
constexpr int kWidestLine = 420;

// TEXT in BOX, a path longer than its line wrapped between its folders; its label reads TEXT
// itself to a screen reader.
void setText(QMessageBox& box, const QString& text) {
    box.setText(breakableAtFolders(text, box.fontMetrics(), kWidestLine));
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        label->setAccessibleName(text);
}

// A message with an OK button; then, where FOCUS is given, the keyboard focus on it.
void showMessage(QWidget* parent, const QString& title, const QString& text, QWidget* focus) {
    QMessageBox box(QMessageBox::NoIcon, title.isEmpty() ? QApplication::applicationName() : title,
                    QString(), QMessageBox::Ok, parent);
    setText(box, text);
    if (focus == nullptr) {
        box.exec();
        return;
    }
    // Given while the box still has the keys: the window, inactive, only takes note of it, and
    // its focus goes there when the box closes, not back to the button that was pressed.
    QObject::connect(&box, &QMessageBox::buttonClicked, focus,
                     [focus] { focus->setFocus(Qt::OtherFocusReason); });
    box.exec();
    focus->setFocus(Qt::OtherFocusReason);  // closed otherwise (by its window's close button)
}

}  // namespace

bool MessageBoxPrompter::askYesNo(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, QString(), QMessageBox::Yes | QMessageBox::No,
                    parent);
    setText(box, text);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void Prompter::tellThenFocus(QWidget* parent, const QString& title, const QString& text,
                             QWidget* focus) {
    tell(parent, title, text);
    focus->setFocus(Qt::OtherFocusReason);
}

void MessageBoxPrompter::tell(QWidget* parent, const QString& title, const QString& text) {
    showMessage(parent, title, text, nullptr);
}

void MessageBoxPrompter::tellThenFocus(QWidget* parent, const QString& title, const QString& text,
                                       QWidget* focus) {
    showMessage(parent, title, text, focus);
}

}  // namespace klas
