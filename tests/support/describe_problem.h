#pragma once

#include <string>

#include "platform/problems/problem.h"

namespace klas {

// PROBLEM as a line for a terminal, in the words of the kind's name and the system's reason:
// for the tests and their tools, which have no window to say it.
std::string describeForTerminal(const Problem& problem);

}  // namespace klas
