#include "platform/file_bytes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <random>
#include <system_error>
#include <thread>

#include "platform/descriptor.h"
#include "platform/posix_file_type.h"

namespace klas {

// The real replacement, with the atomic writer.
int systemRename(const char* from, const char* to, Rename mode);

namespace {

int openFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const FileCalls kSystemCalls{openFile,     ::read,   ::write,  ::fsync, ::close,
                             systemRename, ::fchmod, ::fchown, ::flock};
const FileCalls* g_calls = &kSystemCalls;

}  // namespace

const FileCalls& systemFileCalls() { return kSystemCalls; }
const FileCalls& fileCalls() { return *g_calls; }

Descriptor::~Descriptor() {
    if (m_fd >= 0) g_calls->close(m_fd);
}

FileCallsOverride::FileCallsOverride(const FileCalls& calls) : m_previous(g_calls) {
    g_calls = &calls;
}
FileCallsOverride::~FileCallsOverride() { g_calls = m_previous; }

namespace {

// resolveLinks with a budget of hops shared by the links of the file and of its folders.
Result<std::filesystem::path> followLinks(const std::filesystem::path& path, int& hops) {
    std::filesystem::path current = path;
    while (hops-- > 0) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            // Nothing here: perhaps a folder on the way is a dangling link, whose target the
            // save will create.
            const std::filesystem::path parent = current.parent_path();
            if (parent.empty() || parent == current) return current;
            auto folder = followLinks(parent, hops);
            if (!folder) return folder.error();
            if (*folder == parent) return current;
            current = *folder / current.filename();
            continue;
        }
        if (!S_ISLNK(st.st_mode)) return current;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), target, sizeof target);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof target) {
            return systemProblem(ProblemKind::CannotReadLink, current.string(),
                                 n < 0 ? errno : ENAMETOOLONG);
        }
        const std::filesystem::path next(std::string(target, static_cast<std::size_t>(n)));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return systemProblem(ProblemKind::CannotFollowLink, path.string(), ELOOP);
}

}  // namespace

Result<std::filesystem::path> resolveLinks(const std::filesystem::path& path) {
    int hops = 40;
    return followLinks(path, hops);
}

Problem tooLarge(const std::filesystem::path& path, std::size_t limit) {
    Problem problem{ProblemKind::TooLarge, path.string()};
    problem.number = limit;
    return problem;
}

Result<int> openRegularFile(const std::filesystem::path& path, std::size_t limit) {
    // A look before the open, so that no device is opened at all; a look after it, for
    // whatever took the name's place in between.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return systemProblem(ProblemKind::CannotOpen, path.string(), errno);
    }
    if (const auto type = notRegular(st.st_mode)) return notAFile(path, *type);
    Descriptor fd(g_calls->open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (fd.get() < 0) return systemProblem(ProblemKind::CannotOpen, path.string(), errno);
    if (::fstat(fd.get(), &st) != 0) {
        return systemProblem(ProblemKind::CannotRead, path.string(), errno);
    }
    if (const auto type = notRegular(st.st_mode)) return notAFile(path, *type);
    if (static_cast<std::uintmax_t>(st.st_size) > limit) return tooLarge(path, limit);
    return fd.release();
}

Result<std::string> readFileBytes(const std::filesystem::path& path, std::size_t limit) {
    auto opened = openRegularFile(path, limit);
    if (!opened) return opened.error();
    Descriptor fd(*opened);

    std::string bytes;
    char buffer[8192];
    for (;;) {
        // Never more than one byte past the bound, which is enough to tell it was passed.
        const std::size_t want = std::min(sizeof buffer, limit + 1 - bytes.size());
        const ssize_t n = g_calls->read(fd.get(), buffer, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return systemProblem(ProblemKind::CannotRead, path.string(), errno);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // The file may grow while it is read.
        if (bytes.size() > limit) return tooLarge(path, limit);
    }
    return bytes;
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    return file.parent_path().empty() ? "." : file.parent_path();
}

Result<FolderLock> FolderLock::take(const std::filesystem::path& folder,
                                    std::chrono::milliseconds patience) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return systemProblem(ProblemKind::CannotCreateFolder, folder.string(), ec.value());
    Descriptor fd(g_calls->open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (fd.get() < 0) return systemProblem(ProblemKind::CannotLock, folder.string(), errno);
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (g_calls->flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return FolderLock(fd.release());
        const int code = errno;
        if (code != EWOULDBLOCK && code != EINTR) {
            return systemProblem(ProblemKind::CannotLock, folder.string(), code);
        }
        if (std::chrono::steady_clock::now() >= until) {
            Problem timeout{ProblemKind::SaveLockTimeout, folder.string()};
            timeout.number = static_cast<std::uintmax_t>(patience.count() / 1000);
            return timeout;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

FolderLock::FolderLock(FolderLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FolderLock::~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace klas
