#pragma once

#include <QApplication>
#include <QWidget>

#include "widgets/prompter.h"

namespace klas {

// One of the three programs: the application, the message boxes its window asks through, and
// the event loop.
class Program {
public:
    Program(int& argc, char** argv, const char* name);

    Prompter& prompter() { return m_prompter; }

    // Shows WINDOW and runs until the program ends; the exit status.
    int run(QWidget& window);

private:
    QApplication m_app;
    MessageBoxPrompter m_prompter;
};

}  // namespace klas
