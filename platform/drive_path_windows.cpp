#include <string>

#include "platform/drive_path.h"

namespace klas {

std::filesystem::path driveRoot(char letter) { return std::string{letter} + ":\\"; }

// Drive letters are this system's own: the path stands as it is.
std::filesystem::path nativePath(std::string_view drivePath) {
    return std::filesystem::path(drivePath).make_preferred();
}

}  // namespace klas
