// Baseline: the register editor's thirteen controls as plain Qt widgets at the same places
// with the same captions and font, written out by hand: the floor Qt Widgets sets for it.
//   plain_controls [REGISTER]           given a register's path, it lists the file's lines and
//                                       IDs at start, read with QFile, and Save Updates asks as
//                                       the editor does and writes the lines back with
//                                       QSaveFile: the floor for holding the same texts, and for
//                                       a save of them
//   plain_controls --parse REGISTER     reads the register and splits each line into its four
//                                       parts before the window shows, as the editor's load
//                                       does, and lists nothing: the floor of that start-up
//   plain_controls --message TEXT       shows TEXT in a message box once the window has been
//                                       painted: the floor of a start-up message
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>
#include <array>
#include <vector>

namespace {

// The register's lines split into their parts: the quotes off, the parts at each two spaces.
std::vector<std::array<QByteArray, 4>> parsed(const QByteArray& bytes) {
    std::vector<std::array<QByteArray, 4>> table;
    for (const QByteArray& line : bytes.split('\n')) {
        QByteArray text = line.trimmed();
        if (text.size() < 2) continue;
        text = text.mid(1, text.size() - 2);
        std::array<QByteArray, 4> parts;
        qsizetype from = 0;
        for (QByteArray& part : parts) {
            const qsizetype end = text.indexOf("  ", from);
            part = text.mid(from, end < 0 ? -1 : end - from);
            from = end < 0 ? text.size() : end + 2;
        }
        table.push_back(std::move(parts));
    }
    return table;
}

// The message box after the window's first paint, as the editors show theirs.
class MessageAfterPaint : public QWidget {
public:
    QString message;

protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (message.isEmpty()) return;
        QTimer::singleShot(0, this, [this, text = std::exchange(message, QString())] {
            QMessageBox::information(this, windowTitle(), text);
        });
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    MessageAfterPaint window;
    // Held while the window runs, as the editor holds the table it loaded.
    std::vector<std::array<QByteArray, 4>> table;
    if (args.size() > 2 && args[1] == QLatin1String("--parse")) {
        QFile file(args[2]);
        if (!file.open(QIODevice::ReadOnly)) return 1;
        table = parsed(file.readAll());
    } else if (args.size() > 2 && args[1] == QLatin1String("--message")) {
        window.message = args[2];
    }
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
    const QString registerPath =
        args.size() == 2 && !args[1].startsWith(QLatin1String("--")) ? args[1] : QString();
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
    auto* save = new QPushButton(QStringLiteral("Save Updates"), &window);
    save->setGeometry(224, 424, 89, 33);
    if (!registerPath.isEmpty()) {
        QObject::connect(save, &QPushButton::clicked, &window, [&window, list, registerPath] {
            if (QMessageBox::question(&window, QStringLiteral("Confirm Saving Request"),
                                      QStringLiteral("Are you sure you want to save your "
                                                     "updates?")) != QMessageBox::Yes) {
                return;
            }
            QByteArray bytes;
            for (int row = 0; row < list->count(); ++row) {
                bytes += list->item(row)->text().toLatin1() + "\r\n";
            }
            QSaveFile file(registerPath);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
                !file.commit()) {
                QMessageBox::warning(&window, window.windowTitle(), file.errorString());
            }
        });
    }
    window.show();
    return QApplication::exec();
}
