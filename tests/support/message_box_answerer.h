#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

namespace klas::test {

// Waits for the next modal message box, lets INSPECT look at it, then presses KEY in it as a
// user would (Return for the default button, Escape for No). Lives until it goes out of scope.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer(Qt::Key key, std::function<void(QMessageBox*)> inspect) {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this, key, inspect] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            m_poll.stop();
            inspect(box);
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : box;
            QTest::keyClick(target, key);
        });
        m_poll.start();
    }

private:
    QTimer m_poll;
};

}  // namespace klas::test
