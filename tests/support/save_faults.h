#pragma once

// Saves that go wrong as the world makes them: a process killed while it saves, a folder
// that cannot be synced; and the commands that run the save helper in other processes.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files/atomic_write.h"
#include "platform/files/file_calls_posix.h"
#include "records/record_store.h"

namespace klas::test {

// The exit status of COMMAND, run through the shell; -1 when a signal ended it.
inline int exitStatus(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// What COMMAND, run through the shell, writes on its standard output.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// True when the command TOOL can be run.
inline bool onPath(const std::string& tool) {
    return exitStatus("command -v " + tool + " >/dev/null 2>&1") == 0;
}

// Starts the test helper HELPER saving in MODE ("loop": two registers in turn; "grow": one
// record more a save, through the record store) until killed, and returns its
// process once the helper says it has begun to save, so that a kill timed from here lands
// among the saves and not in the program's start (which sanitizers make long); -1 if it
// never says so.
inline pid_t startLoopingSaver(const char* helper, const char* mode = "loop") {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        ::dup2(ready[1], STDOUT_FILENO);
        ::close(ready[0]);
        ::close(ready[1]);
        execl(helper, helper, mode, static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    char said = 0;
    const bool began = child > 0 && ::poll(&wait, 1, 20000) == 1 && ::read(ready[0], &said, 1) == 1;
    ::close(ready[0]);
    if (!began && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// STORE's save, made with CALLS in place of the system's.
inline SaveOutcome saveThrough(RecordStore& store, const FileCalls& calls) {
    FileCallsOverride seam(calls);
    return store.save();
}

// The system's calls, but syncing a folder fails with EIO: the new file is then in place,
// and perhaps not on disk.
inline const FileCalls& folderSyncFails() {
    static const FileCalls calls = [] {
        FileCalls c = systemFileCalls();
        c.fsync = [](int fd) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return errno = EIO, -1;
            return systemFileCalls().fsync(fd);
        };
        return c;
    }();
    return calls;
}

}  // namespace klas::test
