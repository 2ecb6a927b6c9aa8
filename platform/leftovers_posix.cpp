#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "platform/descriptor.h"
#include "platform/leftovers.h"
#include "platform/links.h"
#include "platform/new_file_names.h"

namespace klas {

int removeLeftoverSaves(const std::filesystem::path& target) {
    const std::filesystem::path folder = folderOf(target);
    const std::string prefix = temporaryPrefix(target);
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + kSuffixLength + kTemporaryEnd.size() ||
            !name.starts_with(prefix) || !name.ends_with(kTemporaryEnd)) {
            continue;
        }
        Descriptor fd(::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A writer that is alive holds its lock; the system dropped that of a killed one.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::unlink(entry.path().c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace klas
