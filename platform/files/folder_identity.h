#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/problems/problem.h"

namespace klas {

// Which folder of which disk a path names now: another folder under the same name (the
// folder removed and made again, a stick taken out and its empty mount point left, another
// stick put in) has another identity.
struct FolderIdentity {
    std::uint64_t device = 0;  // the file system's device, or the volume's serial number
    std::uint64_t node = 0;    // the folder's inode, or its file index
    // The file system keeps neither the folder's inode number nor its time of creation: the
    // folder is known by its path alone, as is another made under the same name.
    bool byPlaceAlone = false;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

// The identity of the folder FOLDER names, its links followed; nothing when there is none
// (no such folder, a file in its place, its drive gone); the Problem when it cannot be told
// (a failing disk, a folder above that may not be looked into).
Result<std::optional<FolderIdentity>> folderIdentity(const std::filesystem::path& folder);

}  // namespace klas
