#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "error.h"

namespace klas {

// The whole content of the file at PATH. On failure the Error carries the path, the errno
// (ENOENT when the file does not exist) and the system's reason.
Result<std::string> readFileBytes(const std::filesystem::path& path);

// Replaces the file at PATH with BYTES so that it is never seen torn or empty: the bytes go
// to a new file in the same folder (created exclusively, readable by the owner only while
// written), which is synced, given the old file's mode bits and renamed over the old one,
// after which the folder is synced. The folder is created when missing; a data file that may
// not be written is refused. On failure the old file is as it was, the new one is removed, and
// the Error names the path, the step and the system's reason.
std::optional<Error> writeFileAtomically(const std::filesystem::path& path,
                                         const std::string& bytes);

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
