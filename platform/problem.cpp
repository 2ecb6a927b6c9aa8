#include "platform/problem.h"

namespace klas {

Problem systemProblem(ProblemKind kind, std::string path, int code) {
    Problem problem(kind, std::move(path));
    problem.code = code;
    return problem;
}

}  // namespace klas
