// Baseline: an empty Qt window of the editors' size, and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setFixedSize(544, 495);
    window.show();
    return QApplication::exec();
}
