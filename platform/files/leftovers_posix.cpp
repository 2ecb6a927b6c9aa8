#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "platform/files/descriptor.h"
#include "platform/files/file_calls_posix.h"
#include "platform/files/leftovers.h"
#include "platform/files/links.h"
#include "platform/files/new_file_names.h"

namespace klas {

namespace {

// The names in FOLDER that a save of TARGET makes. A listing that fails, at once or part way
// (a failing disk), gives what it had found: the clean-up only tidies, and the save that
// asked for it meets the disk's failure on its own steps.
std::vector<std::filesystem::path> saveFilesIn(const std::filesystem::path& folder,
                                               const std::filesystem::path& target) {
    std::vector<std::filesystem::path> found;
    DIR* listing = fileCalls().openFolder(folder.c_str());
    if (listing == nullptr) return found;
    while (const dirent* entry = fileCalls().readFolder(listing)) {
        if (isSaveFileName(entry->d_name, target) ||
            isSaveFileName(entry->d_name, target, kReplacedEnd) ||
            isSaveFileName(entry->d_name, target, kWholeEnd)) {
            found.push_back(folder / entry->d_name);
        }
    }
    ::closedir(listing);
    return found;
}

}  // namespace

std::vector<Leftover> deadLeftovers(const std::filesystem::path& target) {
    std::vector<Leftover> dead;
    // The exchange leaves the old version under the new file's name; where there is none, the
    // old one waits under a second name (".old") and the new one under a whole one (".new").
    for (const std::filesystem::path& path : saveFilesIn(folderOf(target), target)) {
        Descriptor fd(
            fileCalls().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
        struct stat st {};
        if (!fd.valid() || fileCalls().fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A writer that is alive holds its lock; the system dropped that of a killed one.
        if (fileCalls().flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        std::error_code ec;
        const std::filesystem::path name = path.filename();
        dead.push_back({path, isSaveFileName(name, target, kReplacedEnd),
                        std::filesystem::last_write_time(path, ec),
                        isSaveFileName(name, target, kWholeEnd)});
    }
    return dead;
}

}  // namespace klas
