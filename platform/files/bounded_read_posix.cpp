/*
 * Opens, reads, sizes and rewinds files through the table fileCalls() gives, so that a test can
 * fail each step. openRegularFile looks at the name, opens it, then looks at the descriptor, whose
 * size is held against the limit. readSome moves the descriptor's own offset on and backToStart
 * takes it back. A failed call becomes a Problem built from errno.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files/bounded_read.h"
#include "platform/files/file_calls_posix.h"
#include "platform/files/posix_file_type.h"

namespace klas {

Result<Descriptor> openRegularFile(const std::filesystem::path& path, std::size_t limit) {
    // A look before the open, so that no device is opened at all; a look after it, for
    // whatever took the name's place in between.
    struct stat st {};
    if (fileCalls().stat(path.c_str(), &st) != 0) {
        return systemProblem(ProblemKind::CannotOpen, path, errno);
    }
    if (const auto type = notRegular(st.st_mode)) return notAFile(path, *type);
    // O_NONBLOCK keeps the open from waiting for a writer when a FIFO took the name after the
    // first look; the fstat below then refuses it.
    Descriptor fd(fileCalls().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!fd.valid()) return systemProblem(ProblemKind::CannotOpen, path, errno);
    if (fileCalls().fstat(fd.get(), &st) != 0) {
        return systemProblem(ProblemKind::CannotRead, path, errno);
    }
    if (const auto type = notRegular(st.st_mode)) return notAFile(path, *type);
    // A size equal to the limit passes: with a limit of 100, a file of 100 bytes opens and one of
    // 101 is refused.
    if (static_cast<std::uintmax_t>(st.st_size) > limit) return tooLarge(path, limit);
    return fd;
}

Result<std::size_t> readSome(const Descriptor& fd, const std::filesystem::path& path, char* data,
                             std::size_t size) {
    for (;;) {
        const ssize_t n = fileCalls().read(fd.get(), data, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        // EINTR means a signal came before a byte was read, so nothing is lost by asking again.
        if (errno != EINTR) return systemProblem(ProblemKind::CannotRead, path, errno);
    }
}

std::optional<std::uintmax_t> sizeNow(const Descriptor& fd) {
    struct stat st {};
    if (fileCalls().fstat(fd.get(), &st) != 0) return std::nullopt;
    return static_cast<std::uintmax_t>(st.st_size);
}

std::optional<Problem> backToStart(const Descriptor& fd, const std::filesystem::path& path) {
    if (fileCalls().seek(fd.get(), 0, SEEK_SET) != 0) {
        return systemProblem(ProblemKind::CannotRead, path, errno);
    }
    return std::nullopt;
}

}  // namespace klas
