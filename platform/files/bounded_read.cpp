#include "platform/files/bounded_read.h"

#include <algorithm>
#include <cerrno>

#include "platform/files/links.h"

namespace klas {

Problem tooLarge(const std::filesystem::path& path, std::size_t limit) {
    Problem problem{ProblemKind::TooLarge, path};
    problem.number = limit;
    return problem;
}

Result<std::string> readToEnd(const Descriptor& fd, const std::filesystem::path& path,
                              std::size_t limit) {
    // Read straight into the string, sized for the file as it is, and grown only for a file
    // that grows while it is read: never more than one byte past the bound, which is enough to
    // tell it was passed.
    std::string bytes(
        static_cast<std::size_t>(std::min<std::uintmax_t>(sizeNow(fd).value_or(0), limit)) + 1,
        '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > limit) return tooLarge(path, limit);
            bytes.resize(std::min(limit + 1, std::max(2 * got, std::size_t{64 * 1024})));
        }
        auto n = readSome(fd, path, bytes.data() + got, bytes.size() - got);
        if (!n) return n.error();
        if (*n == 0) break;
        got += *n;
    }
    if (got > limit) return tooLarge(path, limit);
    bytes.resize(got);
    return bytes;
}

namespace {

// What remains of the file at PATH open on FD, at most LIMIT bytes, given to TAKE a piece at a
// time as it is read, into one buffer of a piece's size; the Problem when it cannot be read,
// or is too large.
template <class Take>
std::optional<Problem> readInPieces(const Descriptor& fd, const std::filesystem::path& path,
                                    std::size_t limit, Take&& take) {
    constexpr std::size_t kPiece = 64 * 1024;
    std::string piece(kPiece, '\0');
    std::size_t got = 0;
    for (;;) {
        auto n = readSome(fd, path, piece.data(), piece.size());
        if (!n) return n.error();
        if (*n == 0) return std::nullopt;
        got += *n;
        if (got > limit) return tooLarge(path, limit);
        if (!take(std::string_view(piece.data(), *n))) return std::nullopt;
    }
}

// The file at PATH opened for readFileBytes and digestFileBytes.
Result<Descriptor> openFileBytes(const std::filesystem::path& path, std::size_t limit) {
    auto opened = openRegularFile(path, limit);
    // A file where the folder should be is no missing data file.
    if (!opened && (opened.error().code == ENOENT || opened.error().code == ENOTDIR)) {
        if (auto file = fileInPlaceOfFolder(folderOf(path))) return *std::move(file);
    }
    return opened;
}

}  // namespace

Result<std::string> readFromStart(const Descriptor& fd, const std::filesystem::path& path,
                                  std::size_t limit) {
    if (auto problem = backToStart(fd, path)) return *std::move(problem);
    return readToEnd(fd, path, limit);
}

Result<Digest> digestToEnd(const Descriptor& fd, const std::filesystem::path& path,
                           std::size_t limit) {
    DigestBuilder digest;
    if (auto problem = readInPieces(fd, path, limit, [&digest](std::string_view piece) {
            digest.add(piece);
            return true;
        })) {
        return *std::move(problem);
    }
    return digest.done();
}

Result<Digest> digestFromStart(const Descriptor& fd, const std::filesystem::path& path,
                               std::size_t limit) {
    if (auto problem = backToStart(fd, path)) return *std::move(problem);
    return digestToEnd(fd, path, limit);
}

Result<bool> readsAs(const Descriptor& fd, const std::filesystem::path& path,
                     std::string_view bytes) {
    std::size_t matched = 0;
    bool same = true;
    // One byte past BYTES is enough to tell that the file holds more.
    if (auto problem = readInPieces(fd, path, bytes.size() + 1, [&](std::string_view piece) {
            same = piece == bytes.substr(matched, piece.size());
            matched += piece.size();
            return same;
        })) {
        if (problem->kind != ProblemKind::TooLarge) return *std::move(problem);
        same = false;
    }
    return same && matched == bytes.size();
}

Result<std::string> readFileBytes(const std::filesystem::path& path, std::size_t limit) {
    auto opened = openFileBytes(path, limit);
    if (!opened) return opened.error();
    return readToEnd(opened.value(), path, limit);
}

Result<Digest> digestFileBytes(const std::filesystem::path& path, std::size_t limit) {
    auto opened = openFileBytes(path, limit);
    if (!opened) return opened.error();
    return digestToEnd(opened.value(), path, limit);
}

}  // namespace klas
