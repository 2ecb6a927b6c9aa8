#include "platform/bounded_read.h"

namespace klas {

Problem tooLarge(const std::filesystem::path& path, std::size_t limit) {
    Problem problem{ProblemKind::TooLarge, path.string()};
    problem.number = limit;
    return problem;
}

Result<std::string> readFileBytes(const std::filesystem::path& path, std::size_t limit) {
    auto opened = openRegularFile(path, limit);
    if (!opened) return opened.error();
    return readToEnd(opened.value(), path, limit);
}

}  // namespace klas
