#include "platform/files/atomic_write.h"

#include <cerrno>
#include <limits>
#include <string>
#include <utility>

#include "platform/files/bounded_read.h"
#include "platform/files/links.h"
#include "platform/files/new_file_names.h"

namespace klas {

NewFile::NewFile(NewFile&& other) noexcept
    : m_target(std::move(other.m_target)), m_temporary(std::exchange(other.m_temporary, {})) {}

// The new file, and the replaced one, are removed unless they were put in place or aside.
NewFile::~NewFile() {
    if (!m_temporary.empty()) (void)removeFile(m_temporary);
}

ReplacedFile::~ReplacedFile() {
    if (!m_path.empty()) removeReplaced(m_path, m_seen);
}

ReplacedFile::ReplacedFile(ReplacedFile&& other) noexcept
    : notSynced(std::move(other.notSynced)),
      exchangeRenamed(other.exchangeRenamed),
      metOnTheWay(std::move(other.metOnTheWay)),
      earlier(std::move(other.earlier)),
      m_target(std::move(other.m_target)),
      m_path(std::exchange(other.m_path, {})),
      m_old(std::move(other.m_old)),
      m_seen(std::exchange(other.m_seen, {})) {}

Result<std::string> ReplacedFile::read(std::size_t limit) const {
    auto bytes =
        m_old.valid() ? readFromStart(m_old, m_target, limit) : readFileBytes(m_path, limit);
    if (bytes) m_seen = digestOf(*bytes);
    return bytes;
}

Result<Digest> ReplacedFile::digest(std::size_t limit) const {
    auto taken =
        m_old.valid() ? digestFromStart(m_old, m_target, limit) : digestFileBytes(m_path, limit);
    if (taken) m_seen = *taken;
    return taken;
}

bool ReplacedFile::changedSinceLooked(std::size_t limit) const {
    if (!kept()) return false;
    const std::optional<Digest> seen = m_seen;
    auto now = digest(limit);
    if (!now) return now.error().code != ENOENT;
    return !seen || *now != *seen;
}

Result<std::filesystem::path> ReplacedFile::keepAside() {
    if (m_old.valid()) {
        // It has no name: a copy of it is written beside the data file instead, whatever its
        // size (one too large to be a register is another program's all the same).
        auto bytes = readFromStart(m_old, m_target, std::numeric_limits<std::size_t>::max() / 2);
        if (!bytes) return bytes.error();
        auto copy = NewFile::write(m_target, *bytes);
        if (!copy) return copy.error();
        auto kept = std::move(copy).value().keepAside();
        if (kept) m_old.reset();
        return kept;
    }
    auto kept = moveToKeptName(m_path, m_target);
    // Moved, or left under its name of a save's for the next save's clean-up: a version that
    // was to be kept is never removed.
    m_path.clear();
    return kept;
}

std::optional<Problem> roomForNewFile(const std::filesystem::path& target) {
    const std::size_t longest = target.native().size() + kSuffixLength + kTemporaryEnd.size() + 2;
    if (longest <= kLongestPath) return std::nullopt;
    Problem problem{ProblemKind::PathTooLong, target};
    problem.number = kLongestPath;
    return problem;
}

Result<std::filesystem::path> NewFile::keepAside() && {
    auto kept = moveToKeptName(m_temporary, m_target);
    if (kept) m_temporary.clear();
    return kept;
}

Result<std::filesystem::path> moveToKeptName(const std::filesystem::path& from,
                                             const std::filesystem::path& target) {
    for (int n = 1; n < 1000; ++n) {
        std::filesystem::path name = target;
        name += ".kept-" + std::to_string(n);
        auto problem = moveWithoutReplacing(from, name);
        if (!problem) return name;
        if (problem->code != EEXIST) return *std::move(problem);
    }
    return systemProblem(ProblemKind::CannotReplace, target, EEXIST);
}

Result<std::pair<std::filesystem::path, Descriptor>> createBeside(
    const std::filesystem::path& target) {
    std::mt19937 random(std::random_device{}());
    for (int attempt = 1;; ++attempt) {
        std::filesystem::path name = temporaryName(target, random);
        auto made = createExclusive(name);
        if (made) return std::pair(std::move(name), std::move(made).value());
        // Another writer's name: a new one, a hundred times at most.
        if (made.error().code != EEXIST || attempt == 100) {
            Problem problem = made.error();
            problem.kind = ProblemKind::CannotCreateNewFile;
            problem.path = target;
            return problem;
        }
    }
}

std::optional<Problem> writeFileAtomically(const std::filesystem::path& path,
                                           const std::string& bytes) {
    auto target = resolveLinks(path);
    if (!target) return target.error();
    auto written = NewFile::write(*target, bytes);
    if (!written) return written.error();
    auto replaced = std::move(written).value().putInPlace();
    if (!replaced) return replaced.error();
    return std::move(replaced.value().notSynced);
}

}  // namespace klas
