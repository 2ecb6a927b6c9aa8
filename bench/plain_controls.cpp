// Baseline: the register editor's thirteen controls as plain Qt widgets at the same places
// with the same captions and font, written out by hand: the floor Qt Widgets sets for it.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Plain controls"));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(8);
    window.setFont(font);
    window.setFixedSize(544, 495);
    auto* combo = new QComboBox(&window);
    combo->setEditable(true);
    combo->setGeometry(240, 168, 81, 21);
    (new QLineEdit(&window))->setGeometry(112, 264, 121, 33);
    (new QListWidget(&window))->setGeometry(184, 48, 225, 82);
    (new QPushButton(QStringLiteral("Show Class Info && Update Combo Box"), &window))
        ->setGeometry(56, 72, 113, 33);
    (new QLabel(QStringLiteral("Family Name:"), &window))->setGeometry(32, 264, 73, 25);
    (new QLineEdit(&window))->setGeometry(368, 264, 121, 33);
    (new QLabel(QStringLiteral("Given Name:"), &window))->setGeometry(280, 264, 73, 25);
    (new QPushButton(QStringLiteral("Exit"), &window))->setGeometry(464, 440, 49, 33);
    (new QPushButton(QStringLiteral("Record Entry"), &window))->setGeometry(184, 376, 169, 33);
    (new QLineEdit(&window))->setGeometry(272, 320, 121, 33);
    (new QLabel(QStringLiteral("Total Marks:"), &window))->setGeometry(176, 328, 73, 25);
    (new QLabel(QStringLiteral("List of IDs in Class"), &window))->setGeometry(232, 144, 97, 17);
    (new QPushButton(QStringLiteral("Save Updates"), &window))->setGeometry(224, 424, 89, 33);
    window.show();
    return QApplication::exec();
}
