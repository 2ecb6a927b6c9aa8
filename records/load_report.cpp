#include "load_report.h"

#include <cerrno>

#include "file_bytes.h"
#include "record_table.h"

namespace klas {

std::optional<std::string> readForLoad(const std::filesystem::path& path, std::size_t maxBytes,
                                       LoadReport& report) {
    auto bytes = readFileBytes(path, maxBytes);
    if (bytes) return std::move(bytes).value();
    if (bytes.error().code == ENOENT) {
        report.missing = bytes.error();
    } else {
        report.problems.push_back(bytes.error());
    }
    return std::nullopt;
}

Problem tooManyRecords(const std::filesystem::path& path, int line, int surplus) {
    Problem problem = lineProblem(ProblemKind::TooManyRecords, path, line);
    problem.number = static_cast<std::uintmax_t>(kMaxRecords + surplus);
    return problem;
}

Problem entryProblem(ProblemKind kind, int column) {
    Problem problem{kind};
    problem.column = column;
    return problem;
}

Problem lineProblem(ProblemKind kind, const std::filesystem::path& path, int line,
                    std::string_view value) {
    Problem problem{kind, path.string()};
    problem.line = line;
    problem.value = std::string(value);
    return problem;
}

}  // namespace klas
