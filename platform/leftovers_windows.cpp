#include <optional>
#include <system_error>
#include <vector>

#include "platform/descriptor.h"
#include "platform/file_calls_windows.h"
#include "platform/leftovers.h"
#include "platform/links.h"
#include "platform/new_file_names.h"

namespace klas {

namespace {

bool isSaveLeftover(const std::string& name, const std::string& prefix, std::string_view end) {
    return name.size() == prefix.size() + kSuffixLength + end.size() && name.starts_with(prefix) &&
           name.ends_with(end);
}

}  // namespace

int removeLeftoverSaves(const std::filesystem::path& target) {
    const std::string prefix = temporaryPrefix(target);
    std::vector<std::filesystem::path> leftovers;
    // The newest file that a replacement moved aside.
    std::optional<std::filesystem::path> replaced;
    std::filesystem::file_time_type replacedAt{};
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folderOf(target), ec)) {
        const std::string name = entry.path().filename().string();
        if (isSaveLeftover(name, prefix, kReplacedEnd)) {
            const auto at = entry.last_write_time(ec);
            if (!replaced || at > replacedAt) {
                replaced = entry.path();
                replacedAt = at;
            }
        } else if (!isSaveLeftover(name, prefix, kTemporaryEnd)) {
            continue;
        }
        leftovers.push_back(entry.path());
    }
    // A save killed between the replacement's two steps left the old file aside and none in
    // its place: the old file goes back, so that the records are never lost.
    if (replaced && !Descriptor(openShared(target, 0)).valid() && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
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
