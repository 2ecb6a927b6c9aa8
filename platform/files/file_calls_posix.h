#pragma once

// The seam of the POSIX file layer: its implementation files and the tests that fail its
// calls include this, nothing above platform/ does.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include "platform/files/file_calls_override.h"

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
    int (*stat)(const char* path, struct stat* st);
    int (*lstat)(const char* path, struct stat* st);
    int (*fstat)(int fd, struct stat* st);
    int (*access)(const char* path, int mode);
    ssize_t (*readlink)(const char* path, char* target, size_t size);
    int (*unlink)(const char* path);
    // The extended attributes (the ACL among them) that a save keeps.
    ssize_t (*listxattr)(const char* path, char* list, size_t size);
    ssize_t (*getxattr)(const char* path, const char* name, void* value, size_t size);
    int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
    off_t (*seek)(int fd, off_t offset, int whence);
    // The folder's listing, for the clean-up of killed saves.
    DIR* (*openFolder)(const char* path);
    struct dirent* (*readFolder)(DIR* folder);
    // What file system a folder is on, how its changes reach the device (the whole file
    // system's sync, where a folder's fsync leaves them in the cache), and a second name for
    // a file, which puts a new file in its place only where no other stands.
    int (*fstatfs)(int fd, struct statfs* st);
    int (*syncfs)(int fd);
    int (*link)(const char* from, const char* to);
};

}  // namespace klas
