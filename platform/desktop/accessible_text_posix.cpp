#include "platform/desktop/accessible_text.h"

namespace klas {

// The accessibility bus (AT-SPI) counts characters as GLib's UTF-8 offsets do.
TextCount accessibleTextCount() { return TextCount::CodePoints; }

// Orca takes a box's label from its labelled-by relation.
bool boxesNamedByTheirLabel() { return true; }

// Orca's flat review makes a zone of an object's text, finds the focus among the zones and
// walks a table only by its cells' coordinates.
bool controlsReviewedWhole() { return true; }

}  // namespace klas
