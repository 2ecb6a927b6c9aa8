#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/problem.h"

namespace klas {

// The file that PATH names once every symbolic link on the way is followed, a dangling
// link's target included, and a dangling link in place of a folder on the way too (a save
// creates its target); PATH itself when it is no link. The Problem names a link that cannot
// be read or a chain of links that does not end.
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

// The folder that holds FILE: its parent, or the current folder for a bare name.
std::filesystem::path folderOf(const std::filesystem::path& file);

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

// How a new file takes an old one's place.
enum class Rename {
    Replace,    // the old one, if any, is gone
    Exchange,   // the two swap names, so the old one stays under the new one's old name
    NoReplace,  // fails when the name is taken
};

// The system calls that loads and saves make and that can fail, so that tests can fail any
// one of them. A test copies systemFileCalls() and replaces what it fails.
struct FileCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* data, size_t size);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to, Rename mode);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*flock)(int fd, int operation);
};

// The calls of the real system.
const FileCalls& systemFileCalls();

// The calls in use: the system's, or a test's.
const FileCalls& fileCalls();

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
