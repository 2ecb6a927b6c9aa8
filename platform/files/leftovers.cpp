#include "platform/files/leftovers.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/files/atomic_write.h"
#include "platform/files/bounded_read.h"
#include "platform/files/links.h"
#include "platform/files/save_lock.h"

namespace klas {

namespace {

// The lines of TEXT, at CR LF, a lone LF or a lone CR, empty ones left out; the last one's
// line end in ENDED.
std::vector<std::string_view> linesOf(std::string_view text, bool& ended) {
    std::vector<std::string_view> lines;
    ended = true;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(at));
            ended = false;
            break;
        }
        if (end > at) lines.push_back(text.substr(at, end - at));
        at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

// The newest leftover of those that PREDICATE takes.
template <class P>
const Leftover* newest(const std::vector<Leftover>& leftovers, P predicate) {
    const Leftover* found = nullptr;
    for (const Leftover& leftover : leftovers) {
        if (predicate(leftover) && (found == nullptr || leftover.written > found->written)) {
            found = &leftover;
        }
    }
    return found;
}

// How long a put-back waits for a save that holds the folder's lock.
constexpr std::chrono::milliseconds kPutBackPatience{2000};

bool missing(const std::filesystem::path& target) {
    std::error_code ec;
    return std::filesystem::symlink_status(target, ec).type() ==
           std::filesystem::file_type::not_found;
}

std::optional<std::filesystem::path> putBack(const std::filesystem::path& target,
                                             const std::vector<Leftover>& leftovers) {
    if (!missing(target)) return std::nullopt;
    // What the data file held is put back before what a save that never said so wrote (kept
    // aside then by the clean-up); a ".tmp" may have been cut short by the kill, never.
    const Leftover* copy = newest(leftovers, [](const Leftover& l) { return l.replaced; });
    if (copy == nullptr) copy = newest(leftovers, [](const Leftover& l) { return l.whole; });
    if (copy == nullptr || moveWithoutReplacing(copy->path, target)) return std::nullopt;
    return copy->path;
}

// The lines of DATA, when it was read, and of SAVING, as one text.
template <class R>
std::string heldLines(const R& data, std::string_view saving) {
    std::string lines = data ? *data + "\n" : std::string();
    lines += saving;
    return lines;
}

}  // namespace

bool linesHeldBy(std::string_view leftover, std::string_view data) {
    bool dataEnded = true;
    const std::vector<std::string_view> held = linesOf(data, dataEnded);
    const std::unordered_set<std::string_view> heldSet(held.begin(), held.end());
    bool ended = true;
    const std::vector<std::string_view> lines = linesOf(leftover, ended);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (heldSet.contains(lines[i])) continue;
        const bool cutShort = i + 1 == lines.size() && !ended;
        if (!cutShort || std::none_of(held.begin(), held.end(), [&](std::string_view line) {
                return line.starts_with(lines[i]);
            })) {
            return false;
        }
    }
    return true;
}

std::optional<std::filesystem::path> putBackLeftover(const std::filesystem::path& target) {
    if (!missing(target)) return std::nullopt;
    const std::vector<Leftover> leftovers = deadLeftovers(target);
    if (newest(leftovers, [](const Leftover& l) { return l.replaced || l.whole; }) == nullptr) {
        return std::nullopt;
    }
    // A save between the two renames of a replacement without the exchange holds the folder's
    // lock, and its file is in place once it lets it go: looked at again then, under the lock.
    // A killed save's lock is let go already.
    const auto lock = FolderLock::take(folderOf(target), kPutBackPatience);
    if (!missing(target)) return std::nullopt;
    return putBack(target, deadLeftovers(target));
}

LeftoverReport tidyLeftoverSaves(const std::filesystem::path& target, std::size_t limit,
                                 std::string_view saving) {
    LeftoverReport report;
    std::vector<Leftover> leftovers = deadLeftovers(target);
    if (leftovers.empty()) return report;
    report.putBack = putBack(target, leftovers);
    auto data = readFileBytes(target, limit);
    for (const Leftover& leftover : leftovers) {
        if (report.putBack && leftover.path == *report.putBack) continue;
        auto bytes = readFileBytes(leftover.path, limit);
        if (!bytes && bytes.error().code == ENOENT) continue;  // gone meanwhile
        if (bytes && (bytes->empty() || (data && linesHeldBy(*bytes, *data)))) {
            (void)removeFile(leftover.path);
            continue;
        }
        if (bytes && !saving.empty() && linesHeldBy(*bytes, heldLines(data, saving))) {
            report.heldBySave.push_back(leftover.path);
            continue;
        }
        if (auto kept = moveToKeptName(leftover.path, target)) report.keptAside.push_back(*kept);
    }
    return report;
}

std::vector<std::filesystem::path> keptCopies(const std::filesystem::path& target) {
    using Name = std::filesystem::path::string_type;
    const Name prefix = target.filename().native() + std::filesystem::path(".kept-").native();
    std::vector<std::pair<int, std::filesystem::path>> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folderOf(target), ec), end; !ec && it != end;
         it.increment(ec)) {
        const Name name = it->path().filename().native();
        // As moveToKeptName numbers them: 1 to 999.
        if (!name.starts_with(prefix) || name.size() == prefix.size() ||
            name.size() > prefix.size() + 3) {
            continue;
        }
        int number = 0;
        for (std::size_t i = prefix.size(); i < name.size() && number >= 0; ++i) {
            const auto c = name[i];
            number = c >= '0' && c <= '9' ? number * 10 + static_cast<int>(c - '0') : -1;
        }
        if (number > 0) found.emplace_back(number, it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::filesystem::path> kept;
    for (auto& [number, path] : found) kept.push_back(std::move(path));
    return kept;
}

}  // namespace klas
