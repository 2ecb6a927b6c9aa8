#include "apps/program.h"

namespace klas {

Program::Program(int& argc, char** argv, const char* name) : m_app(argc, argv) {
    QApplication::setApplicationName(QString::fromLatin1(name));
}

int Program::run(QWidget& window) {
    window.show();
    return QApplication::exec();
}

}  // namespace klas
