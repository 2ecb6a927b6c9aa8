#pragma once

namespace klas {

// How this system's screen readers count the characters of a text: AT-SPI in Unicode code
// points (as GLib counts them), UI Automation in UTF-16 units.
enum class TextCount { CodePoints, Utf16Units };
TextCount accessibleTextCount();

// True where screen readers name a labelled box by its label through the labelled-by relation
// (AT-SPI), so that the box is better without a name of its own: a review of the window would
// read the label, and then the empty box by the same name. UI Automation's readers read the
// box's name.
bool boxesNamedByTheirLabel();

// True where screen readers review a window by the objects' own text and look for the focus
// among them (Orca's flat review over AT-SPI): there an editable combo box is one object that
// holds its edit's text and caret, and a list box is a list of its lines, not a table whose
// cells have no place. UI Automation's readers know the toolkit's own shapes of both.
bool controlsReviewedWhole();

}  // namespace klas
