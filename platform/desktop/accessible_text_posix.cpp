#include "platform/desktop/accessible_text.h"

namespace klas {

// The accessibility bus (AT-SPI) counts characters as GLib's UTF-8 offsets do.
TextCount accessibleTextCount() { return TextCount::CodePoints; }

// Orca takes a box's label from its labelled-by relation.
bool boxesNamedByTheirLabel() { return true; }

}  // namespace klas
