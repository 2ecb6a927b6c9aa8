#include <string>

namespace klas {

// Screen readers here hear the window's notification widget.
bool systemNotification(void*, const std::u16string&) { return false; }

}  // namespace klas
