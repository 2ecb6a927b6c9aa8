#pragma once

#include <string>

#include "platform/problems/problem.h"

namespace klas {

// The system's own words, in UTF-8, for why the call behind PROBLEM failed: strerror's for
// its errno here, FormatMessageW's for its Win32 error on Windows, in the user's language.
std::string systemReason(const Problem& problem);

}  // namespace klas
