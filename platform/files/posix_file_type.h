#pragma once

// For the POSIX implementation files of the file layer only.
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "platform/problems/problem.h"

namespace klas {

// What stands at a path of mode MODE, when it is not a regular file.
inline std::optional<FileType> notRegular(mode_t mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISDIR(mode)) return FileType::Folder;
    if (S_ISFIFO(mode)) return FileType::Fifo;
    if (S_ISSOCK(mode)) return FileType::Socket;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileType::Device;
    return FileType::Other;
}

}  // namespace klas
