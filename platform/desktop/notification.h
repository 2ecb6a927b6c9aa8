#pragma once

#include <string>

namespace klas {

// How a notification stands to one that a screen reader is speaking: each said in turn, in
// the order raised (a "saved" followed at once by another sentence is still heard), or only
// the latest.
enum class NotificationOrder { EachInTurn, LatestOnly };

// What a command did, told to the screen readers of WINDOW (the native handle of the
// program's window) as Windows 10 and later tell it: a UI Automation notification of that
// window, spoken after what is being spoken. False where the system has no such notification
// (elsewhere than on Windows, where screen readers hear the window's notification widget).
bool raiseNotification(void* window, const std::u16string& sentence, NotificationOrder order);

// The call that raises a notification, which a test may put in place of the system's; the one
// it replaces.
using NotificationCall = bool (*)(void* window, const std::u16string& sentence,
                                  NotificationOrder order);
NotificationCall setNotificationCall(NotificationCall call);

}  // namespace klas
