#pragma once

// The seam of the POSIX file layer: its implementation files and the tests that fail its
// calls include this, nothing above platform/ does.
#include <sys/types.h>

namespace klas {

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
