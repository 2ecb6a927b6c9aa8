#include <system_error>

#include "platform/descriptor.h"
#include "platform/file_calls_windows.h"
#include "platform/leftovers.h"
#include "platform/links.h"
#include "platform/new_file_names.h"

namespace klas {

std::vector<Leftover> deadLeftovers(const std::filesystem::path& target) {
    std::vector<Leftover> dead;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folderOf(target), ec)) {
        const std::filesystem::path name = entry.path().filename();
        const bool replaced = isSaveFileName(name, target, kReplacedEnd);
        if (!replaced && !isSaveFileName(name, target)) continue;
        // A writer that is alive shares its new file with no one who would remove it; asked
        // once, as it holds the file for the whole of its save.
        Descriptor probe(fileCalls().createFile(entry.path().c_str(), DELETE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                                FILE_FLAG_OPEN_REPARSE_POINT));
        if (!probe.valid() || notRegular(probe.get())) continue;
        dead.push_back({entry.path(), replaced, entry.last_write_time(ec)});
    }
    return dead;
}

}  // namespace klas
