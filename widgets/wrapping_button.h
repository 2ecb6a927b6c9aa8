#pragma once

#include <QPushButton>

namespace klas {

// A push button whose caption wraps onto further lines when it does not fit on one, as the
// buttons of these windows do; a plain QPushButton would cut it off. Enter and Return press
// it, as Space does, the way buttons on the desktops these programs come from behave.
class WrappingButton : public QPushButton {
    Q_OBJECT

public:
    explicit WrappingButton(const QString& caption, QWidget* parent = nullptr);

    // The area the caption is drawn in, inside the frame.
    QRect captionRect() const;

    // The text flags the caption is drawn with.
    static constexpr int kCaptionFlags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_enterDown = false;  // this button saw Enter pressed, and not yet released
    int m_unseenRepeats = 0;   // repeats of an Enter pressed before this button saw it
};

}  // namespace klas
