#include "platform/atomic_write.h"

#include <utility>

#include "platform/bounded_read.h"
#include "platform/links.h"

namespace klas {

NewFile::NewFile(NewFile&& other) noexcept
    : m_target(std::move(other.m_target)), m_temporary(std::exchange(other.m_temporary, {})) {}

ReplacedFile::ReplacedFile(ReplacedFile&& other) noexcept
    : notSynced(std::move(other.notSynced)),
      m_target(std::move(other.m_target)),
      m_path(std::exchange(other.m_path, {})) {}

Result<std::string> ReplacedFile::read(std::size_t limit) const {
    return readFileBytes(m_path, limit);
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
