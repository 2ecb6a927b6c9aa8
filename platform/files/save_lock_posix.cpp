#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <thread>

#include "platform/files/file_calls_posix.h"
#include "platform/files/links.h"
#include "platform/files/save_lock.h"

namespace klas {

// Closing the folder lets the lock go.
FolderLock::~FolderLock() = default;

Result<FolderLock> FolderLock::take(const std::filesystem::path& folder,
                                    std::chrono::milliseconds patience) {
    if (auto problem = makeFolder(folder)) return *problem;
    Descriptor fd(fileCalls().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!fd.valid()) return systemProblem(ProblemKind::CannotLock, folder, errno);
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (fileCalls().flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return FolderLock(std::move(fd));
        const int code = errno;
        if (code != EWOULDBLOCK && code != EINTR) {
            return systemProblem(ProblemKind::CannotLock, folder, code);
        }
        if (std::chrono::steady_clock::now() >= until) {
            Problem timeout{ProblemKind::SaveLockTimeout, folder};
            timeout.number = static_cast<std::uintmax_t>(patience.count() / 1000);
            return timeout;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace klas
