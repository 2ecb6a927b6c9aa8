#include <algorithm>

#include "platform/bounded_read.h"
#include "platform/file_calls_windows.h"

namespace klas {

Result<Descriptor> openRegularFile(const std::filesystem::path& path, std::size_t limit) {
    // Looked at before any data is asked of it, so that no device or pipe is read at all.
    Descriptor fd(openShared(path, GENERIC_READ));
    if (!fd.valid()) return lastProblem(ProblemKind::CannotOpen, path);
    if (const auto type = notRegular(fd.get())) return notAFile(path, *type);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(fd.get(), &size)) {
        return lastProblem(ProblemKind::CannotRead, path);
    }
    if (static_cast<std::uintmax_t>(size.QuadPart) > limit) return tooLarge(path, limit);
    return fd;
}

Result<std::string> readToEnd(const Descriptor& fd, const std::filesystem::path& path,
                              std::size_t limit) {
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        // Never more than one byte past the bound, which is enough to tell it was passed.
        const auto want = static_cast<DWORD>(std::min(sizeof buffer, limit + 1 - bytes.size()));
        DWORD n = 0;
        if (!fileCalls().readFile(fd.get(), buffer, want, &n)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return lastProblem(ProblemKind::CannotRead, path);
        }
        if (n == 0) break;
        bytes.append(buffer, n);
        // The file may grow while it is read.
        if (bytes.size() > limit) return tooLarge(path, limit);
    }
    return bytes;
}

Result<std::string> readFromStart(const Descriptor& fd, const std::filesystem::path& path,
                                  std::size_t limit) {
    if (!::SetFilePointerEx(fd.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN)) {
        return lastProblem(ProblemKind::CannotRead, path);
    }
    return readToEnd(fd, path, limit);
}

}  // namespace klas
