#pragma once

#include <filesystem>

#include "platform/problem.h"

namespace klas {

// The file that PATH names once every symbolic link on the way is followed, a dangling
// link's target included, and a dangling link in place of a folder on the way too (a save
// creates its target); PATH itself when it is no link. The Problem names a link that cannot
// be read or a chain of links that does not end.
Result<std::filesystem::path> resolveLinks(const std::filesystem::path& path);

// The folder that holds FILE: its parent, or the current folder for a bare name.
inline std::filesystem::path folderOf(const std::filesystem::path& file) {
    return file.parent_path().empty() ? "." : file.parent_path();
}

}  // namespace klas
