#include <cctype>
#include <string>

#include "platform/files/drive_path.h"

namespace klas {

std::filesystem::path driveRoot(char letter) {
    return std::string{static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))} + ":\\";
}

// Drive letters are this system's own: the path stands as it is, its drive letter in capitals
// as the system spells it.
std::filesystem::path nativePath(std::string_view drivePath) {
    std::string path(drivePath);
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        path[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    }
    return std::filesystem::path(path).make_preferred();
}

}  // namespace klas
