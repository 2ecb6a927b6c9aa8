#pragma once

#include <chrono>
#include <filesystem>

#include "platform/files/descriptor.h"
#include "platform/problems/problem.h"

namespace klas {

// The save lock of one folder: while held, no other save into that folder runs. The system
// releases it when the process ends, whatever the way, and it leaves nothing in the folder.
class FolderLock {
public:
    // Takes the lock of FOLDER (created when missing), waiting at most PATIENCE for another
    // save to end. The Problem says why it could not be had.
    static Result<FolderLock> take(const std::filesystem::path& folder,
                                   std::chrono::milliseconds patience);

    FolderLock(FolderLock&& other) noexcept = default;
    FolderLock& operator=(FolderLock&&) = delete;
    FolderLock(const FolderLock&) = delete;
    ~FolderLock();

private:
    explicit FolderLock(Descriptor fd) : m_fd(std::move(fd)) {}
    Descriptor m_fd;  // the locked folder here, the lock itself on Windows
};

}  // namespace klas
