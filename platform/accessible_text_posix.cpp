#include "platform/accessible_text.h"

namespace klas {

// The accessibility bus (AT-SPI) counts characters as GLib's UTF-8 offsets do.
TextCount accessibleTextCount() { return TextCount::CodePoints; }

}  // namespace klas
