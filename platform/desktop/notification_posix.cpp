#include <string>

#include "platform/desktop/notification.h"

namespace klas {

// Screen readers here hear the window's notification widget.
bool systemNotification(void*, const std::u16string&, NotificationOrder) { return false; }

}  // namespace klas
