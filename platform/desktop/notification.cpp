#include "platform/desktop/notification.h"

#include <utility>

namespace klas {

// The system's call, in notification_posix.cpp or notification_windows.cpp.
bool systemNotification(void* window, const std::u16string& sentence, NotificationOrder order);

namespace {

NotificationCall g_call = systemNotification;

}  // namespace

bool raiseNotification(void* window, const std::u16string& sentence, NotificationOrder order) {
    return g_call(window, sentence, order);
}

NotificationCall setNotificationCall(NotificationCall call) { return std::exchange(g_call, call); }

}  // namespace klas
