#pragma once

namespace klas {

// How this system's screen readers count the characters of a text: AT-SPI in Unicode code
// points (as GLib counts them), UI Automation in UTF-16 units.
enum class TextCount { CodePoints, Utf16Units };
TextCount accessibleTextCount();

}  // namespace klas
