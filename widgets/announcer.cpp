#include "widgets/announcer.h"

#include <QAccessibleWidget>

namespace klas {

namespace {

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
    setGeometry(0, 0, 0, 0);
    hide();
}

void Announcer::say(const QString& sentence) {
    // A screen reader speaks a notification as it is shown.
    hide();
    setAccessibleName(sentence);
    show();
}

}  // namespace klas
