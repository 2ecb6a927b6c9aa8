#include "widgets/announcer.h"

#include <QAccessibleWidget>

#include "platform/notification.h"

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
    // A screen reader speaks a notification as it is shown (the accessibility bus);
    // Windows' screen readers hear it as a UI Automation notification of the window.
    hide();
    setAccessibleName(sentence);
    show();
    (void)raiseNotification(reinterpret_cast<void*>(window()->winId()), sentence.toStdU16String());
}

}  // namespace klas
