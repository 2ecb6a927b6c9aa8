// Baseline: the register editor's thirteen controls as plain Qt widgets at the same places
// with the same captions and font, written out by hand: the floor Qt Widgets sets for it.
// Given a register's path, it lists the file's lines and IDs at start, as plain widgets
// would, read with QFile: the floor for holding the same texts.
#include <QApplication>
#include <QComboBox>
#include <QFile>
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
    auto* list = new QListWidget(&window);
    list->setGeometry(184, 48, 225, 82);
    (new QPushButton(QStringLiteral("Show Class Info && Update Combo Box"), &window))
        ->setGeometry(56, 72, 113, 33);
    const QString registerPath = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (!registerPath.isEmpty()) {
        QFile file(registerPath);
        if (!file.open(QIODevice::ReadOnly)) return 1;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QString text = QString::fromLatin1(line.trimmed());
            if (text.isEmpty()) continue;
            list->addItem(text);
            combo->addItem(text.left(text.indexOf(u' ')));
        }
    }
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
