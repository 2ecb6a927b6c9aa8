#pragma once

#include <optional>
#include <vector>

#include "error.h"

namespace klas {

// What a load could not do. A missing file is no fault of the file (the first save creates
// it); every problem means the table holds only part of what the file holds.
struct LoadReport {
    std::optional<Error> missing;  // the file does not exist yet
    std::vector<Error> problems;   // in file order: unreadable file, bad lines, surplus records

    // True when the table holds everything the file holds, so a save loses nothing.
    bool whole() const { return problems.empty(); }
};

// Why an entry cannot become a record: which of the four entry fields (1 to 4), or 0 for the
// table as a whole, and the reason.
struct EntryError {
    int column = 0;
    std::string reason;
};

}  // namespace klas
