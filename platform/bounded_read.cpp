#include "platform/bounded_read.h"

#include <algorithm>
#include <cerrno>

#include "platform/links.h"

namespace klas {

Problem tooLarge(const std::filesystem::path& path, std::size_t limit) {
    Problem problem{ProblemKind::TooLarge, path};
    problem.number = limit;
    return problem;
}

Result<std::string> readToEnd(const Descriptor& fd, const std::filesystem::path& path,
                              std::size_t limit) {
    // Read straight into the string, sized for the file as it is, and grown only for a file
    // that grows while it is read: never more than one byte past the bound, which is enough to
    // tell it was passed.
    std::string bytes(static_cast<std::size_t>(std::min<std::uintmax_t>(sizeNow(fd).value_or(0),
                                                                         limit)) + 1,
                      '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > limit) return tooLarge(path, limit);
            bytes.resize(std::min(limit + 1, std::max(2 * got, std::size_t{64 * 1024})));
        }
        auto n = readSome(fd, path, bytes.data() + got, bytes.size() - got);
        if (!n) return n.error();
        if (*n == 0) break;
        got += *n;
    }
    if (got > limit) return tooLarge(path, limit);
    bytes.resize(got);
    return bytes;
}

Result<std::string> readFileBytes(const std::filesystem::path& path, std::size_t limit) {
    auto opened = openRegularFile(path, limit);
    if (!opened) {
        // A file where the folder should be is no missing data file.
        if (opened.error().code == ENOENT || opened.error().code == ENOTDIR) {
            if (auto file = fileInPlaceOfFolder(folderOf(path))) return *std::move(file);
        }
        return opened.error();
    }
    return readToEnd(opened.value(), path, limit);
}

}  // namespace klas
