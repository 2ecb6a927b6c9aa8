#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// Reads the file at PATH, of at most MAXBYTES, for a load. A missing file goes to
// REPORT.missing, any other failure to REPORT.problems; nothing is returned then.
std::optional<std::string> readForLoad(const std::filesystem::path& path, std::size_t maxBytes,
                                       LoadReport& report);

// VALUE in double quotes for a message, cut short when long, so that no message quotes a
// file's text without bound.
std::string quotedForMessage(std::string_view value);

// The problem of a file that holds SURPLUS records beyond the 30 kept, the first of them on LINE.
Error surplusRecords(const std::filesystem::path& path, int line, int surplus);

// Why an entry cannot become a record: which of the four entry fields (1 to 4), or 0 for the
// table as a whole, and the reason.
struct EntryError {
    int column = 0;
    std::string reason;
};

}  // namespace klas
