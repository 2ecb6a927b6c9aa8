#include "file_bytes.h"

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

namespace klas {

namespace {

int openFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const FileCalls kSystemCalls{openFile, ::write, ::fsync, ::close, ::rename};
const FileCalls* g_calls = &kSystemCalls;

// Closes a descriptor on every path out, unless it was closed on purpose.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) g_calls->close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

mode_t modeForNewFile() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr std::size_t kSuffixLength = 8;

// The new file of a save: hidden, beside the target, named after it.
std::string temporaryPrefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + ".";
}

std::string temporaryName(const std::filesystem::path& target, std::mt19937& random) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (std::size_t i = 0; i < kSuffixLength; ++i) {
        suffix += kLetters[random() % (sizeof kLetters - 1)];
    }
    return (target.parent_path() / (temporaryPrefix(target) + suffix + std::string(kTemporaryEnd)))
        .string();
}

// What stands at a path of mode MODE, when it is not a regular file.
std::optional<FileType> notRegular(mode_t mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISDIR(mode)) return FileType::Folder;
    if (S_ISFIFO(mode)) return FileType::Fifo;
    if (S_ISSOCK(mode)) return FileType::Socket;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileType::Device;
    return FileType::Other;
}

Problem notAFile(const std::filesystem::path& path, FileType type) {
    Problem problem{ProblemKind::NotAFile, path.string()};
    problem.fileType = type;
    return problem;
}

// Gives the new file the old one's group and, as root, its owner; then its mode, which a
// change of owner may have cut (set-ID bits).
std::optional<int> keepOwnerAndMode(int fd, const struct stat* old, mode_t mode) {
    if (old != nullptr) {
        if (::geteuid() == 0) {
            if (::fchown(fd, old->st_uid, old->st_gid) != 0) return errno;
        } else if (old->st_gid != ::getegid() &&
                   ::fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0) {
            // Not a member of the old group: the file takes the user's, as any new file would.
            if (errno != EPERM) return errno;
        }
    }
    if (::fchmod(fd, mode) != 0) return errno;
    return std::nullopt;
}

}  // namespace

const FileCalls& systemFileCalls() { return kSystemCalls; }

FileCallsOverride::FileCallsOverride(const FileCalls& calls) : m_previous(g_calls) {
    g_calls = &calls;
}
FileCallsOverride::~FileCallsOverride() { g_calls = m_previous; }

Result<std::filesystem::path> resolveLinks(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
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
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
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
        const ssize_t n = ::read(fd.get(), buffer, want);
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

std::optional<Problem> writeFileAtomically(const std::filesystem::path& path,
                                           const std::string& bytes) {
    auto resolved = resolveLinks(path);
    if (!resolved) return resolved.error();
    const std::filesystem::path& targetPath = *resolved;
    const std::string target = targetPath.string();
    const std::filesystem::path folder = folderOf(targetPath);

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return systemProblem(ProblemKind::CannotCreateFolder, folder.string(), ec.value());

    mode_t mode = modeForNewFile();
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing) {
        if (const auto type = notRegular(old.st_mode)) return notAFile(targetPath, *type);
        if (::access(target.c_str(), W_OK) != 0) {
            return systemProblem(ProblemKind::MayNotBeWritten, target, errno);
        }
        mode = old.st_mode & 07777;
    }

    std::mt19937 random(std::random_device{}());
    std::string temporary;
    int opened = -1;
    for (int attempt = 0; attempt < 100 && opened < 0; ++attempt) {
        temporary = temporaryName(targetPath, random);
        opened = g_calls->open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (opened < 0 && errno != EEXIST) {
            return systemProblem(ProblemKind::CannotCreateNewFile, target, errno);
        }
    }
    if (opened < 0) return systemProblem(ProblemKind::CannotCreateNewFile, target, EEXIST);
    Descriptor fd(opened);
    // Held while written, so that the clean-up of killed saves can tell this file is alive.
    (void)::flock(fd.get(), LOCK_EX | LOCK_NB);

    auto fail = [&](int code, ProblemKind step) {
        ::unlink(temporary.c_str());
        if (fd.get() >= 0) g_calls->close(fd.release());
        return std::optional<Problem>(systemProblem(step, target, code));
    };

    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = g_calls->write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : EIO, ProblemKind::CannotWrite);
        written += static_cast<std::size_t>(n);
    }
    if (g_calls->fsync(fd.get()) != 0) return fail(errno, ProblemKind::CannotWriteToDisk);
    if (const auto code = keepOwnerAndMode(fd.get(), replacing ? &old : nullptr, mode)) {
        return fail(*code, ProblemKind::CannotKeepOwner);
    }
    if (g_calls->close(fd.release()) != 0) return fail(errno, ProblemKind::CannotWriteToDisk);
    if (g_calls->rename(temporary.c_str(), target.c_str()) != 0) {
        return fail(errno, ProblemKind::CannotReplace);
    }

    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || g_calls->fsync(dir.get()) != 0) {
        return systemProblem(ProblemKind::FolderNotSynced, target, errno);
    }
    return std::nullopt;
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    return file.parent_path().empty() ? "." : file.parent_path();
}

int removeLeftoverSaves(const std::filesystem::path& target) {
    const std::filesystem::path folder = folderOf(target);
    const std::string prefix = temporaryPrefix(target);
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + kSuffixLength + kTemporaryEnd.size() ||
            !name.starts_with(prefix) || !name.ends_with(kTemporaryEnd)) {
            continue;
        }
        Descriptor fd(::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A writer that is alive holds its lock; the system dropped that of a killed one.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::unlink(entry.path().c_str()) == 0) ++removed;
    }
    return removed;
}

Result<FolderLock> FolderLock::take(const std::filesystem::path& folder,
                                    std::chrono::milliseconds patience) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return systemProblem(ProblemKind::CannotCreateFolder, folder.string(), ec.value());
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return systemProblem(ProblemKind::CannotLock, folder.string(), errno);
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return FolderLock(fd.release());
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
