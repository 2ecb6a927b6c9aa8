#include "records/load_report.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/files/bounded_read.h"
#include "records/record_table.h"

namespace klas {

namespace {

// What a load makes of a file it could not read: a missing one, or a problem.
void failedToRead(const Problem& problem, LoadReport& report) {
    // A file in the data folder's place leaves no file to read either: the first save, once
    // it is moved, creates it.
    if (problem.code == ENOENT || problem.kind == ProblemKind::FolderIsAFile) {
        report.missing = problem;
    } else {
        report.problems.push_back(problem);
    }
}

}  // namespace

std::optional<std::string> readForLoad(const std::filesystem::path& path, std::size_t maxBytes,
                                       LoadReport& report) {
    auto bytes = readFileBytes(path, maxBytes);
    if (bytes) return std::move(bytes).value();
    failedToRead(bytes.error(), report);
    return std::nullopt;
}

std::optional<Digest> digestForLoad(const std::filesystem::path& path, std::size_t maxBytes,
                                    LoadReport& report) {
    auto digest = digestFileBytes(path, maxBytes);
    if (digest) return digest.value();
    failedToRead(digest.error(), report);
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

std::optional<Problem> utf8Text(const std::filesystem::path& path, std::string_view bytes) {
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < bytes.size();) {
        // Eight bytes at a time through plain ASCII, most of any file: byte by byte, this
        // check was a quarter of the load of the largest register.
        if (std::uint64_t word = 0; i + sizeof word <= bytes.size()) {
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                i += sizeof word;
                continue;
            }
        }
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The length of the sequence, and the least value it may stand for (no overlong forms).
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (length == 0 || lead > 0xF4 || i + length > bytes.size()) return std::nullopt;
        char32_t value = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            value = (value << 6) | (next & 0x3F);
        }
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return std::nullopt;
        }
        if (!first) first = i;
        i += length;
    }
    if (!first) return std::nullopt;
    const std::size_t begin = bytes.find_last_of("\r\n", *first);
    const std::size_t start = begin == std::string_view::npos ? 0 : begin + 1;
    const std::size_t end = std::min(bytes.find_first_of("\r\n", *first), bytes.size());
    return lineProblem(RecordKind::Utf8Text, path, lineAt(bytes, *first),
                       bytes.substr(start, end - start));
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
    Problem problem{kind, path};
    problem.line = line;
    problem.value = std::string(value);
    return problem;
}

}  // namespace klas
