#include "widgets/announcer.h"

#include <QAccessibleWidget>

#include "platform/desktop/notification.h"

namespace klas {

namespace {

constexpr int kOutside = 100;  // pixels to the left of and above the window's client area

QAccessibleInterface* announcerInterface(const QString& key, QObject* object) {
    if (key != QLatin1String("klas::Announcer") || !object->isWidgetType()) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
}

}  // namespace

Announcer::Announcer(QWidget* window) : QWidget(window) {
    static const bool installed = [] {
        QAccessible::installFactory(announcerInterface);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("announcer"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Outside the window, where the screen shows nothing of it and a screen reader's review
    // of what the window shows does not find it; of a pixel's size, as Orca takes an object
    // of none to be wherever it reviews.
    setGeometry(-kOutside, -kOutside, 1, 1);
    hide();
}

void Announcer::say(const QString& sentence) {
    m_said = sentence;
    // Windows' screen readers hear a notification of the program's window, spoken in turn
    // after what they are speaking; this control is then no element of the window.
    if (raiseNotification(reinterpret_cast<void*>(window()->winId()), sentence.toStdU16String(),
                          NotificationOrder::EachInTurn))
        return;
    // Elsewhere a screen reader speaks a notification as it is shown (the accessibility bus).
    hide();
    setAccessibleName(sentence);
    show();
}

}  // namespace klas
