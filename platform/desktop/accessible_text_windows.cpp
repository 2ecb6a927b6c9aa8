#include "platform/desktop/accessible_text.h"

namespace klas {

// UI Automation's text ranges count UTF-16 units, as Windows' strings do.
TextCount accessibleTextCount() { return TextCount::Utf16Units; }

// NVDA and Narrator read the name.
bool boxesNamedByTheirLabel() { return false; }

// NVDA and Narrator read the toolkit's own combo box and list through UI Automation.
bool controlsReviewedWhole() { return false; }

}  // namespace klas
