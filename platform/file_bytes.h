#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "problem.h"

namespace klas {

// The file that PATH names once every symbolic link on the way is followed, a dangling
// link's target included; PATH itself when it is no link. The Problem names a link that
// cannot be read or a chain of links that does not end.
Result<std::filesystem::path> resolveLinks(const std::filesystem::path& path);

// The regular file at PATH opened for reading without ever waiting: a FIFO, device, socket or
// folder is refused before it is opened (and again after, for whatever took the name's place
// in between), and so is a file of more than LIMIT bytes. The descriptor is the caller's to
// close.
[[nodiscard]] Result<int> openRegularFile(const std::filesystem::path& path, std::size_t limit);

// The Problem of a file at PATH that holds more than LIMIT bytes.
Problem tooLarge(const std::filesystem::path& path, std::size_t limit);

// The whole content of the regular file at PATH, read without ever waiting: a FIFO, device,
// socket or folder is refused before a byte is read, and so is a file of more than LIMIT
// bytes. On failure the Problem carries the path, the kind and the errno (ENOENT when the file
// does not exist) and the reason.
Result<std::string> readFileBytes(const std::filesystem::path& path, std::size_t limit);

// Replaces the file at PATH with BYTES so that it is never seen torn or empty. A symbolic
// link stays in place and its target (created when dangling) gets the bytes. They go to a new
// file beside the target (created exclusively, locked and readable by the owner only while
// written), which is synced, given the old file's mode, group and, where the user may, owner,
// and renamed over the old one, after which the folder is synced. The folder is created when
// missing; a data file that may not be written, or that is not a regular file, is refused.
// On failure the old file is as it was, the new one is removed, and the Problem names the path,
// the step and the system's reason; when only the folder's sync failed the Problem says
// `saved`, as the new content is then in place.
[[nodiscard]] std::optional<Problem> writeFileAtomically(const std::filesystem::path& path,
                                                         const std::string& bytes);

// The folder that holds FILE: its parent, or the current folder for a bare name.
std::filesystem::path folderOf(const std::filesystem::path& file);

// Removes the new files that saves of TARGET (a file, its links already followed) left behind
// when they were killed; one whose writer still holds it is left alone. Returns how many were
// removed.
int removeLeftoverSaves(const std::filesystem::path& target);

// The save lock of one folder: while held, no other save into that folder runs. The system
// releases it when the process ends, whatever the way, and it leaves nothing in the folder.
class FolderLock {
public:
    // Takes the lock of FOLDER (created when missing), waiting at most PATIENCE for another
    // save to end. The Problem says why it could not be had.
    static Result<FolderLock> take(const std::filesystem::path& folder,
                                   std::chrono::milliseconds patience);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&&) = delete;
    FolderLock(const FolderLock&) = delete;
    ~FolderLock();

private:
    explicit FolderLock(int fd) : m_fd(fd) {}
    int m_fd;
};

// The system calls the writer makes, so that tests can fail any one of them.
struct FileCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
};

// The calls of the real system.
const FileCalls& systemFileCalls();

// Makes the writer use CALLS until the returned guard goes away.
class FileCallsOverride {
public:
    explicit FileCallsOverride(const FileCalls& calls);
    ~FileCallsOverride();
    FileCallsOverride(const FileCallsOverride&) = delete;
    FileCallsOverride& operator=(const FileCallsOverride&) = delete;

private:
    const FileCalls* m_previous;
};

}  // namespace klas
