#include <system_error>

#include "platform/files/descriptor.h"
#include "platform/files/file_calls_windows.h"
#include "platform/files/leftovers.h"
#include "platform/files/links.h"
#include "platform/files/new_file_names.h"

namespace klas {

namespace {

// The names in FOLDER that a save of TARGET makes, new versions and replaced ones. A listing
// that fails, at once or part way (a failing disk), gives what it had found: the clean-up
// only tidies, and the save that asked for it meets the disk's failure on its own steps.
std::vector<std::filesystem::path> saveFilesIn(const std::filesystem::path& folder,
                                               const std::filesystem::path& target) {
    std::vector<std::filesystem::path> found;
    WIN32_FIND_DATAW entry{};
    HANDLE listing = fileCalls().findFirstFile((folder / L"*").c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE) return found;
    do {
        const std::filesystem::path name(entry.cFileName);
        if (isSaveFileName(name, target, kReplacedEnd) || isSaveFileName(name, target)) {
            found.push_back(folder / name);
        }
    } while (fileCalls().findNextFile(listing, &entry));
    ::FindClose(listing);
    return found;
}

}  // namespace

std::vector<Leftover> deadLeftovers(const std::filesystem::path& target) {
    std::vector<Leftover> dead;
    for (const std::filesystem::path& path : saveFilesIn(folderOf(target), target)) {
        const bool replaced = isSaveFileName(path.filename(), target, kReplacedEnd);
        // A writer that is alive shares its new file with no one who would remove it; asked
        // once, as it holds the file for the whole of its save.
        Descriptor probe(fileCalls().createFile(path.c_str(), DELETE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                                FILE_FLAG_OPEN_REPARSE_POINT));
        if (!probe.valid() || notRegular(probe.get())) continue;
        std::error_code ec;
        dead.push_back({path, replaced, std::filesystem::last_write_time(path, ec)});
    }
    return dead;
}

}  // namespace klas
