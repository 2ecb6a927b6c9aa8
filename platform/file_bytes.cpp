#include "file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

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

std::string temporaryName(const std::filesystem::path& target, std::mt19937& random) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 8; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
    return (target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp"))
        .string();
}

}  // namespace

const FileCalls& systemFileCalls() { return kSystemCalls; }

FileCallsOverride::FileCallsOverride(const FileCalls& calls) : m_previous(g_calls) {
    g_calls = &calls;
}
FileCallsOverride::~FileCallsOverride() { g_calls = m_previous; }

Result<std::string> readFileBytes(const std::filesystem::path& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return systemError(path.string(), errno, "cannot open");
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return systemError(path.string(), errno, "cannot read");
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::optional<Error> writeFileAtomically(const std::filesystem::path& path,
                                         const std::string& bytes) {
    const std::string target = path.string();
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return systemError(folder.string(), ec.value(), "cannot create the folder");

    mode_t mode = modeForNewFile();
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        if (::access(target.c_str(), W_OK) != 0) {
            return systemError(target, errno, "the file may not be written");
        }
        mode = old.st_mode & 07777;
    }

    std::mt19937 random(std::random_device{}());
    std::string temporary;
    int opened = -1;
    for (int attempt = 0; attempt < 100 && opened < 0; ++attempt) {
        temporary = temporaryName(path, random);
        opened = g_calls->open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (opened < 0 && errno != EEXIST) {
            return systemError(target, errno, "cannot create a new file beside it");
        }
    }
    if (opened < 0) return systemError(target, EEXIST, "cannot create a new file beside it");
    Descriptor fd(opened);

    auto fail = [&](int code, std::string_view step) {
        if (fd.get() >= 0) g_calls->close(fd.release());
        ::unlink(temporary.c_str());
        return std::optional<Error>(systemError(target, code, step));
    };

    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = g_calls->write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : EIO, "cannot write");
        written += static_cast<std::size_t>(n);
    }
    if (g_calls->fsync(fd.get()) != 0) return fail(errno, "cannot write to disk");
    if (::fchmod(fd.get(), mode) != 0) return fail(errno, "cannot set the file's mode");
    if (g_calls->close(fd.release()) != 0) return fail(errno, "cannot write to disk");
    if (g_calls->rename(temporary.c_str(), target.c_str()) != 0) {
        return fail(errno, "cannot replace the file");
    }

    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || g_calls->fsync(dir.get()) != 0) {
        return systemError(target, errno, "saved, but the folder could not be written to disk");
    }
    return std::nullopt;
}

}  // namespace klas
