#pragma once

// Saves that go wrong as the world makes them: a process killed while it saves, a folder
// that cannot be synced.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_bytes.h"

namespace klas::test {

// Starts the test helper HELPER saving two registers in turn until killed; its process.
inline pid_t startLoopingSaver(const char* helper) {
    const pid_t child = fork();
    if (child == 0) {
        execl(helper, helper, "loop", static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// The system's calls, but syncing a folder fails with EIO: the new file is then in place,
// and perhaps not on disk.
inline const FileCalls& folderSyncFails() {
    static const FileCalls calls{systemFileCalls().open, systemFileCalls().write,
                                 [](int fd) {
                                     struct stat st {};
                                     if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
                                         return errno = EIO, -1;
                                     }
                                     return systemFileCalls().fsync(fd);
                                 },
                                 systemFileCalls().close, systemFileCalls().rename};
    return calls;
}

}  // namespace klas::test
