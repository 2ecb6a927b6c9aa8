#include <sys/stat.h>

#include "platform/file_calls_posix.h"
#include "platform/folder_identity.h"

namespace klas {

std::optional<FolderIdentity> folderIdentity(const std::filesystem::path& folder) {
    struct stat st {};
    if (fileCalls().stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FolderIdentity{static_cast<std::uint64_t>(st.st_dev),
                          static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace klas
