#include "platform/files/leftovers.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_set>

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
    // Only an old version is whole for sure: a new one may have been cut short by the kill.
    const Leftover* copy = newest(leftovers, [](const Leftover& l) { return l.replaced; });
    if (copy == nullptr || moveWithoutReplacing(copy->path, target)) return std::nullopt;
    return copy->path;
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
    if (newest(leftovers, [](const Leftover& l) { return l.replaced; }) == nullptr) {
        return std::nullopt;
    }
    // A save between the two renames of Windows' replacement holds the folder's lock, and its
    // file is in place once it lets it go: looked at again then, under the lock. A killed
    // save's lock is let go already.
    const auto lock = FolderLock::take(folderOf(target), kPutBackPatience);
    if (!missing(target)) return std::nullopt;
    return putBack(target, deadLeftovers(target));
}

LeftoverReport tidyLeftoverSaves(const std::filesystem::path& target, std::size_t limit) {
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
        if (auto kept = moveToKeptName(leftover.path, target)) report.keptAside.push_back(*kept);
    }
    return report;
}

}  // namespace klas
