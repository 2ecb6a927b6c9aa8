#pragma once

#include <QString>

class QWidget;

namespace klas {

// The modal questions and messages of a window, behind a seam so that tests can answer them.
class Prompter {
public:
    virtual ~Prompter() = default;

    // Asks a question with Yes (the default) and No; true for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& text) = 0;

    // Shows a message with an OK button. An empty TITLE shows the program's name.
    virtual void tell(QWidget* parent, const QString& title, const QString& text) = 0;

    // The same, then the keyboard focus on FOCUS, a control of PARENT: straight from the
    // message's button to it, with no other control of PARENT focused between, as a screen
    // reader then names it first.
    virtual void tellThenFocus(QWidget* parent, const QString& title, const QString& text,
                               QWidget* focus);
};

// Real modal message boxes, without icons.
class MessageBoxPrompter : public Prompter {
public:
    bool askYesNo(QWidget* parent, const QString& title, const QString& text) override;
    void tell(QWidget* parent, const QString& title, const QString& text) override;
    void tellThenFocus(QWidget* parent, const QString& title, const QString& text,
                       QWidget* focus) override;
};

}  // namespace klas
