#pragma once

#include <QString>
#include <QWidget>

namespace klas {

// Tells a screen reader what a command did, without showing anything: a notification of the
// window where the system has them (UI Automation's, on Windows), and elsewhere a control of
// no size that the accessibility layer presents as a notification, shown anew with each
// sentence.
class Announcer : public QWidget {
    Q_OBJECT

public:
    explicit Announcer(QWidget* window);

    // Has SENTENCE heard now.
    void say(const QString& sentence);

    // The last sentence said.
    QString said() const { return m_said; }

private:
    QString m_said;
};

}  // namespace klas
