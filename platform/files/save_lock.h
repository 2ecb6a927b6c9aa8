#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/files/descriptor.h"
#include "platform/problems/problem.h"

namespace klas {

// The name of the lock file that a save holds in the data folder, which other computers
// sharing the folder see.
inline constexpr const char* kSaveLockFileName = ".klas318-save.lock";

// The save lock of one folder: while held, no other save into that folder runs, of this
// computer or of another that shares the folder. On this computer the system releases it
// when the process ends, whatever the way. On POSIX it is also a lock file in the folder,
// made by exclusive creation, which network file systems keep atomic where they grant a
// folder's flock to every client; it is removed when the lock is let go, and one that a
// killed save left is taken over by the next save.
class FolderLock {
public:
    // Takes the lock of FOLDER (created when missing), waiting at most PATIENCE for another
    // save to end. The Problem says why it could not be had, and who held it.
    static Result<FolderLock> take(const std::filesystem::path& folder,
                                   std::chrono::milliseconds patience);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&&) = delete;
    FolderLock(const FolderLock&) = delete;
    ~FolderLock();

    // The save whose lock file this one took over: it had ended without removing it.
    const std::optional<LockHolder>& takenOverFrom() const { return m_takenOverFrom; }

private:
    explicit FolderLock(Descriptor fd) : m_fd(std::move(fd)) {}
    Descriptor m_fd;                   // the locked folder here, the lock itself on Windows
    std::filesystem::path m_lockFile;  // the lock file made, when one was
    std::string m_written;             // what it holds, to remove it only if still ours
    std::optional<LockHolder> m_takenOverFrom;
};

}  // namespace klas
