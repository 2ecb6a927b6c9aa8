#include "platform/bounded_read.h"

#include <cerrno>

#include "platform/links.h"

namespace klas {

Problem tooLarge(const std::filesystem::path& path, std::size_t limit) {
    Problem problem{ProblemKind::TooLarge, path};
    problem.number = limit;
    return problem;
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
