#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/problems/problem.h"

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

// The Problem of a file that stands where FOLDER or a folder above it should be, if one does.
inline std::optional<Problem> fileInPlaceOfFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
        const auto status = std::filesystem::status(at, ec);
        if (std::filesystem::exists(status)) {
            if (std::filesystem::is_directory(status)) return std::nullopt;
            return Problem(ProblemKind::FolderIsAFile, at);
        }
        if (at == at.parent_path()) break;
    }
    return std::nullopt;
}

// Creates FOLDER, and the folders above it, where missing; the Problem when it cannot.
inline std::optional<Problem> makeFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) return std::nullopt;
    if (auto file = fileInPlaceOfFolder(folder)) return file;
    return systemProblem(ProblemKind::CannotCreateFolder, folder, ec.value());
}

}  // namespace klas
