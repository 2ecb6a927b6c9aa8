#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/digest.h"
#include "platform/problems/problem.h"
#include "records/record_kind.h"

namespace klas {

// What a load could not do. A missing file is no fault of the file (the first save creates
// it); every problem means the table holds only part of what the file holds.
struct LoadReport {
    std::optional<Problem> missing;  // the file does not exist yet (a file may be where its
                                     // folder should be: FolderIsAFile)
    std::vector<Problem> problems;   // in file order: unreadable file, bad lines, surplus records
    // The file was missing, and the copy of it that a killed save had left here was put back.
    std::optional<std::filesystem::path> putBackFrom;
    // Why no save can write the file, though it reads: its path leaves no room beside it.
    std::optional<Problem> cannotSave;
    // Files that saves kept beside it for the user ("k318_info.dat.kept-1", ...), still there.
    std::vector<std::filesystem::path> keptCopies;

    // True when the table holds everything the file holds, so a save loses nothing.
    bool whole() const { return problems.empty(); }
};

// Reads the file at PATH, of at most MAXBYTES, for a load. A missing file goes to
// REPORT.missing, any other failure to REPORT.problems; nothing is returned then.
[[nodiscard]] std::optional<std::string> readForLoad(const std::filesystem::path& path,
                                                     std::size_t maxBytes, LoadReport& report);
// The digest of what readForLoad would return, taken without holding the bytes; failures go
// to REPORT as there.
[[nodiscard]] std::optional<Digest> digestForLoad(const std::filesystem::path& path,
                                                  std::size_t maxBytes, LoadReport& report);

// Finds in BYTES, the content of the file at PATH, what a file not saved as 8-bit text holds
// and a text editor does not show: a UTF-8 byte-order mark, UTF-16 ("Unicode") text, a Ctrl-Z
// at the end, a NUL byte; and a file of nothing but NUL bytes, as a failing device leaves it.
// Each goes to REPORT; the mark and the Ctrl-Z are taken out of BYTES, so that the rest reads
// as it stands. False when the rest is no 8-bit text at all (UTF-16, NUL bytes only).
bool checkTextForm(const std::filesystem::path& path, std::string& bytes, LoadReport& report);

// The Utf8Text problem of BYTES, the content of the file at PATH, when they are UTF-8 text with
// at least one character past ASCII, as Notepad saves a file, and nothing else: no 8-bit text
// of a name with accents is valid UTF-8. Its value is the line that holds the first such
// character.
std::optional<Problem> utf8Text(const std::filesystem::path& path, std::string_view bytes);

// The problem of a file that holds SURPLUS records beyond the 30 kept, the first of them on LINE.
Problem tooManyRecords(const std::filesystem::path& path, int line, int surplus);

// A problem of KIND with the entry field COLUMN (1 to 4).
Problem entryProblem(RecordKind kind, int column);

// A problem of KIND in the file at PATH, on LINE, about VALUE.
Problem lineProblem(RecordKind kind, const std::filesystem::path& path, int line,
                    std::string_view value = {});

}  // namespace klas
