#include "records/load_report.h"

#include <cerrno>

#include "platform/bounded_read.h"
#include "records/record_table.h"

namespace klas {

std::optional<std::string> readForLoad(const std::filesystem::path& path, std::size_t maxBytes,
                                       LoadReport& report) {
    auto bytes = readFileBytes(path, maxBytes);
    if (bytes) return std::move(bytes).value();
    // A file in the data folder's place leaves no file to read either: the first save, once
    // it is moved, creates it.
    if (bytes.error().code == ENOENT || bytes.error().kind == ProblemKind::FolderIsAFile) {
        report.missing = bytes.error();
    } else {
        report.problems.push_back(bytes.error());
    }
    return std::nullopt;
}

namespace {

// The line, as a text editor counts them, on which the byte at POS stands.
int lineAt(std::string_view bytes, std::size_t pos) {
    int line = 1;
    for (std::size_t i = 0; i < pos && i < bytes.size(); ++i) {
        if (bytes[i] == '\n' ||
            (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) {
            ++line;
        }
    }
    return line;
}

}  // namespace

bool checkTextForm(const std::filesystem::path& path, std::string& bytes, LoadReport& report) {
    using namespace std::string_view_literals;
    const std::string_view view(bytes);
    // UTF-16 has a mark of its own, or a zero byte beside every ASCII character.
    const bool utf16 = view.starts_with("\xFF\xFE"sv) || view.starts_with("\xFE\xFF"sv) ||
                       (view.size() >= 2 && (view[0] == '\0') != (view[1] == '\0'));
    if (utf16) {
        report.problems.push_back(lineProblem(RecordKind::Utf16Text, path, 0));
        return false;
    }
    // What a stick or disk that failed in the middle of a write leaves: no text at all.
    if (!view.empty() && view.find_first_not_of('\0') == std::string_view::npos) {
        report.problems.push_back(lineProblem(RecordKind::ZeroedFile, path, 0));
        return false;
    }
    if (view.starts_with("\xEF\xBB\xBF"sv)) {
        report.problems.push_back(lineProblem(RecordKind::ByteOrderMark, path, 1));
        bytes.erase(0, 3);
    }
    if (const std::size_t nul = bytes.find('\0'); nul != std::string::npos) {
        report.problems.push_back(lineProblem(RecordKind::NulByte, path, lineAt(bytes, nul)));
    }
    if (!bytes.empty() && bytes.back() == '\x1A') {
        const std::size_t mark = bytes.find_last_not_of('\x1A') + 1;  // npos + 1 is 0
        report.problems.push_back(
            lineProblem(RecordKind::EndOfFileMark, path, lineAt(bytes, mark)));
        bytes.erase(mark);
    }
    return true;
}

Problem tooManyRecords(const std::filesystem::path& path, int line, int surplus) {
    Problem problem = lineProblem(RecordKind::TooManyRecords, path, line);
    problem.number = static_cast<std::uintmax_t>(kMaxRecords + surplus);
    return problem;
}

Problem entryProblem(RecordKind kind, int column) {
    Problem problem{kind};
    problem.column = column;
    return problem;
}

Problem lineProblem(RecordKind kind, const std::filesystem::path& path, int line,
                    std::string_view value) {
    Problem problem{kind, path.string()};
    problem.line = line;
    problem.value = std::string(value);
    return problem;
}

}  // namespace klas
