/*
 * Opens, reads, sizes and rewinds files through Win32 handles. The file is opened first and its
 * type and size are asked of the handle, so what was checked is what is read later, whatever
 * happens to the name. readSome advances the handle's file pointer, which backToStart resets.
 */
#include <algorithm>

#include "platform/files/bounded_read.h"
#include "platform/files/file_calls_windows.h"

namespace klas {

Result<Descriptor> openRegularFile(const std::filesystem::path& path, std::size_t limit) {
    // Looked at before any data is asked of it, so that no device or pipe is read at all.
    Descriptor fd(openShared(path, GENERIC_READ));
    if (!fd.valid()) return lastProblem(ProblemKind::CannotOpen, path);
    if (const auto type = notRegular(fd.get())) return notAFile(path, *type);
    const auto size = sizeNow(fd);
    // sizeNow drops the reason, but the thread's last error still holds it while no other call
    // comes between.
    if (!size) return lastProblem(ProblemKind::CannotRead, path);
    if (*size > limit) return tooLarge(path, limit);
    return fd;
}

Result<std::size_t> readSome(const Descriptor& fd, const std::filesystem::path& path, char* data,
                             std::size_t size) {
    DWORD n = 0;
    // ReadFile counts in 32 bits. Without the cut to 1 GiB, a size of exactly 4 GiB would become 0
    // and look like the end of the file.
    const auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
    if (!fileCalls().readFile(fd.get(), data, want, &n)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
        return lastProblem(ProblemKind::CannotRead, path);
    }
    return std::size_t{n};
}

std::optional<std::uintmax_t> sizeNow(const Descriptor& fd) {
    LARGE_INTEGER size{};
    if (!fileCalls().getFileSize(fd.get(), &size)) return std::nullopt;
    return static_cast<std::uintmax_t>(size.QuadPart);
}

std::optional<Problem> backToStart(const Descriptor& fd, const std::filesystem::path& path) {
    if (!fileCalls().seek(fd.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN)) {
        return lastProblem(ProblemKind::CannotRead, path);
    }
    return std::nullopt;
}

}  // namespace klas
