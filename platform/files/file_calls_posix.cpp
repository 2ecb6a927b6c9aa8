/*
 * Fills the table of calls with the real system's and closes descriptors through whichever table
 * is in use, so that a test's override sees the closes too. Small wrappers stand where a call's
 * own form does not fit the table.
 */
#include "platform/files/file_calls_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>

#include "platform/files/descriptor.h"

namespace klas {

namespace {

int renameFlags(Rename mode) {
    switch (mode) {
        case Rename::Replace:
            return 0;
        case Rename::Exchange:
            return RENAME_EXCHANGE;
        case Rename::NoReplace:
            return RENAME_NOREPLACE;
    }
    return 0;
}

int systemRename(const char* from, const char* to, Rename mode) {
    // AT_FDCWD makes relative names count from the current folder, as with plain rename.
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, static_cast<unsigned>(renameFlags(mode)));
}

// The system's open is variadic, so it cannot be pointed to with the table's fixed parameters.
int openFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int statFile(const char* path, struct stat* st) { return ::stat(path, st); }
int lstatFile(const char* path, struct stat* st) { return ::lstat(path, st); }
int fstatFile(int fd, struct stat* st) { return ::fstat(fd, st); }

// Filled by position, in the order of FileCalls' members. Entries of one type, such as fsync and
// close, could be swapped without the compiler noticing.
const FileCalls kSystemCalls{openFile, ::read,     ::write,   ::fsync,     ::close,    systemRename,
                             ::fchmod, ::fchown,   ::flock,   statFile,    lstatFile,  fstatFile,
                             ::access, ::readlink, ::unlink,  ::listxattr, ::getxattr, ::fsetxattr,
                             ::lseek,  ::opendir,  ::readdir, ::fstatfs,   ::syncfs,   ::link};

}  // namespace

const FileCalls& systemFileCalls() { return kSystemCalls; }

Descriptor::~Descriptor() { reset(); }

void Descriptor::reset() {
    // The member is emptied before the close, so a second reset, or the destructor after one, does
    // nothing.
    if (m_fd >= 0) fileCalls().close(std::exchange(m_fd, -1));
}

}  // namespace klas
