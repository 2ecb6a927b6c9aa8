#pragma once

#include <filesystem>

namespace klas {

// Removes the new files that saves of TARGET (a file, its links already followed) left behind
// when they were killed; one whose writer still holds it is left alone. Where a save killed
// between the two steps of a replacement left the old file aside and none in TARGET's place,
// the old file is put back first. Returns how many were removed.
int removeLeftoverSaves(const std::filesystem::path& target);

}  // namespace klas
