#include "platform/file_calls_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/descriptor.h"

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
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, static_cast<unsigned>(renameFlags(mode)));
}

int openFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const FileCalls kSystemCalls{openFile,     ::read,   ::write,  ::fsync, ::close,
                             systemRename, ::fchmod, ::fchown, ::flock};

}  // namespace

const FileCalls& systemFileCalls() { return kSystemCalls; }

Descriptor::~Descriptor() { reset(); }

void Descriptor::reset() {
    if (m_fd >= 0) fileCalls().close(std::exchange(m_fd, -1));
}

}  // namespace klas
