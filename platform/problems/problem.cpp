#include "platform/problems/problem.h"

namespace klas {

Problem systemProblem(ProblemKind kind, std::filesystem::path path, int code) {
    Problem problem(kind, std::move(path));
    problem.code = code;
    return problem;
}

Problem notAFile(std::filesystem::path path, FileType type) {
    Problem problem{ProblemKind::NotAFile, std::move(path)};
    problem.fileType = type;
    return problem;
}

}  // namespace klas
