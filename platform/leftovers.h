#pragma once

#include <filesystem>

namespace klas {

// Removes the new files that saves of TARGET (a file, its links already followed) left behind
// when they were killed; one whose writer still holds it is left alone. Returns how many were
// removed.
int removeLeftoverSaves(const std::filesystem::path& target);

}  // namespace klas
