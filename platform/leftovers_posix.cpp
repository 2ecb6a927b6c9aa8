#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "platform/descriptor.h"
#include "platform/file_calls_posix.h"
#include "platform/leftovers.h"
#include "platform/links.h"
#include "platform/new_file_names.h"

namespace klas {

std::vector<Leftover> deadLeftovers(const std::filesystem::path& target) {
    std::vector<Leftover> dead;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folderOf(target), ec)) {
        // The exchange leaves the old version under the new file's name.
        if (!isSaveFileName(entry.path().filename(), target)) continue;
        Descriptor fd(fileCalls().open(entry.path().c_str(),
                                       O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
        struct stat st {};
        if (!fd.valid() || fileCalls().fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A writer that is alive holds its lock; the system dropped that of a killed one.
        if (fileCalls().flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        dead.push_back({entry.path(), false, entry.last_write_time(ec)});
    }
    return dead;
}

}  // namespace klas
