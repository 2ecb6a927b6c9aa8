#include <cstring>

#include "platform/problems/system_reason.h"

namespace klas {

std::string systemReason(const Problem& problem) { return std::strerror(problem.code); }

}  // namespace klas
