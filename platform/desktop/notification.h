#pragma once

#include <string>

namespace klas {

// What a command did, told to the screen readers of WINDOW (its native handle) as Windows 10
// and later tell it: a UI Automation notification, spoken after what is being spoken, in the
// order raised. Nothing here, where screen readers hear the window's notification widget, and
// on Windows before 10 (1709). False when the system has no such notification.
bool raiseNotification(void* window, const std::u16string& sentence);

// The call that raises a notification, which a test may put in place of the system's; the one
// it replaces.
using NotificationCall = bool (*)(void* window, const std::u16string& sentence);
NotificationCall setNotificationCall(NotificationCall call);

}  // namespace klas
