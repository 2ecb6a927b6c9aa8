#include <optional>
#include <system_error>
#include <vector>

#include "platform/file_calls_windows.h"
#include "platform/leftovers.h"
#include "platform/links.h"
#include "platform/new_file_names.h"

namespace klas {

int removeLeftoverSaves(const std::filesystem::path& target) {
    std::vector<std::filesystem::path> leftovers;
    // The newest file that a replacement moved aside.
    std::optional<std::filesystem::path> replaced;
    std::filesystem::file_time_type replacedAt{};
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folderOf(target), ec)) {
        const std::string name = entry.path().filename().string();
        if (isSaveFileName(name, target, kReplacedEnd)) {
            const auto at = entry.last_write_time(ec);
            if (!replaced || at > replacedAt) {
                replaced = entry.path();
                replacedAt = at;
            }
        } else if (!isSaveFileName(name, target)) {
            continue;
        }
        leftovers.push_back(entry.path());
    }
    // A save killed between the replacement's two steps left the old file aside and none in
    // its place: the old file goes back, so that the records are never lost.
    if (replaced && ::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
        ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        fileCalls().moveFile(replaced->c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    }
    int removed = 0;
    for (const auto& leftover : leftovers) {
        // A writer that is alive shares its new file with no one who would remove it.
        if (::DeleteFileW(leftover.c_str())) ++removed;
    }
    return removed;
}

}  // namespace klas
