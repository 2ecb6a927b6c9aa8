#pragma once

#include <QString>
#include <optional>

#include "platform/problems/problem.h"

namespace klas {

// The words for the problems with files that every window speaks of: the system's (with its
// own reason for the errno, in the user's language) and a thing that is no data file. Nothing
// for a kind of another layer, which the window names itself.
std::optional<QString> fileProblemWords(const Problem& problem);

// Who held a save lock: "the save of USER on the computer HOST (process PID), begun TIME".
QString lockHolderWords(const LockHolder& holder);

// "path, line N: WORDS", leaving out what PROBLEM does not know.
QString withPlace(const Problem& problem, const QString& words);

}  // namespace klas
