#pragma once

#include <QList>
#include <QStringList>

#include "widgets/prompter.h"

namespace klas::test {

// Answers a window's questions from a list and records everything it was asked or told.
class RecordingPrompter : public Prompter {
public:
    QList<bool> answers;  // next answers to askYesNo; Yes when none is left
    QStringList questions, told, titles;

    bool askYesNo(QWidget*, const QString& title, const QString& text) override {
        questions << title + u'|' + text;
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    void tell(QWidget*, const QString& title, const QString& text) override {
        titles << title;
        told << text;
    }
};

}  // namespace klas::test
