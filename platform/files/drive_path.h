#pragma once

#include <filesystem>
#include <string_view>

namespace klas {

// Maps a drive-letter path such as "C:\klas318\k318_info.dat" onto this system.
// On Windows the path is used as it stands. Elsewhere drive C: stands for the user's home
// directory (HOME, else the password database) and any other drive X: for the folder
// "drive_x" in it; the drive letter is case-insensitive, backslashes separate folders.
// A path without a drive letter keeps its meaning, backslashes read as slashes.
std::filesystem::path nativePath(std::string_view drivePath);

// The folder that stands for drive LETTER (either case).
std::filesystem::path driveRoot(char letter);

}  // namespace klas
