#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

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

// Creates FOLDER, and the folders above it, where missing; the Problem when it cannot.
inline std::optional<Problem> makeFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return systemProblem(ProblemKind::CannotCreateFolder, folder.string(), ec.value());
    return std::nullopt;
}

}  // namespace klas
