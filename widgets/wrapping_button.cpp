#include "widgets/wrapping_button.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace klas {

WrappingButton::WrappingButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent) {}

QRect WrappingButton::captionRect() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()
        ->subElementRect(QStyle::SE_PushButtonContents, &option, this)
        .adjusted(1, 0, -1, 0);
}

void WrappingButton::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.drawItemText(captionRect(), kCaptionFlags, option.palette, isEnabled(), caption,
                         QPalette::ButtonText);
}

namespace {

bool isEnter(const QKeyEvent* event) {
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

void WrappingButton::keyPressEvent(QKeyEvent* event) {
    // Outside a dialog Qt gives Enter to no button at all; a record entered that way would be
    // lost without a word.
    if (!isEnter(event)) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!event->isAutoRepeat()) {
        m_enterDown = true;
        m_unseenRepeats = 0;
        click();
    } else if (!m_enterDown) {
        ++m_unseenRepeats;
    }
}

void WrappingButton::keyReleaseEvent(QKeyEvent* event) {
    if (!isEnter(event)) {
        QPushButton::keyReleaseEvent(event);
        return;
    }
    event->accept();
    if (event->isAutoRepeat()) return;
    // One press taken for a repeat, and its release: a press whose start the toolkit missed.
    // Under Wine the release of the Enter that closed a message box goes to no window, and
    // the next press then comes as a repeat of it. A key held down repeats more than once.
    if (!m_enterDown && m_unseenRepeats == 1) click();
    m_enterDown = false;
    m_unseenRepeats = 0;
}

void WrappingButton::focusOutEvent(QFocusEvent* event) {
    m_enterDown = false;
    m_unseenRepeats = 0;
    QPushButton::focusOutEvent(event);
}

}  // namespace klas
