/*
 * Turns drive-letter paths into paths under the user's home directory. nativePath picks the
 * starting folder from the drive letter or a leading separator, then appends the rest part by
 * part, so that "D:\a\\b" becomes drive_d/a/b in the home directory.
 */
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/files/drive_path.h"

namespace klas {

namespace {

std::filesystem::path homeDirectory() {
    // A HOME that is set but empty counts as unset.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    // The last resort, so without a home the result depends on the folder the program was started
    // in.
    return std::filesystem::current_path();
}

bool hasDriveLetter(std::string_view path) {
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

}  // namespace

std::filesystem::path driveRoot(char letter) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    if (lower == 'c') {
        return homeDirectory();
    }
    return homeDirectory() / (std::string("drive_") + lower);
}

std::filesystem::path nativePath(std::string_view drivePath) {
    std::filesystem::path result;
    if (hasDriveLetter(drivePath)) {
        result = driveRoot(drivePath[0]);
        drivePath.remove_prefix(2);
    } else if (!drivePath.empty() && (drivePath[0] == '/' || drivePath[0] == '\\')) {
        // The loop below drops separators, so the root must be put in first or an absolute path
        // would turn relative.
        result = "/";
    }
    std::string part;
    auto flush = [&] {
        // Empty parts come from doubled, leading or trailing separators and add nothing.
        if (!part.empty()) {
            result /= part;
            part.clear();
        }
    };
    for (char c : drivePath) {
        if (c == '\\' || c == '/') {
            flush();
        } else {
            part += c;
        }
    }
    // The last part has no separator after it to flush it.
    flush();
    return result;
}

}  // namespace klas
