#include <sys/stat.h>

#include <cerrno>

#include "platform/files/file_calls_posix.h"
#include "platform/files/folder_identity.h"

namespace klas {

Result<std::optional<FolderIdentity>> folderIdentity(const std::filesystem::path& folder) {
    struct stat st {};
    if (fileCalls().stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<FolderIdentity>();
        return systemProblem(ProblemKind::CannotOpen, folder, errno);
    }
    if (!S_ISDIR(st.st_mode)) return std::optional<FolderIdentity>();
    return std::optional(FolderIdentity{static_cast<std::uint64_t>(st.st_dev),
                                        static_cast<std::uint64_t>(st.st_ino)});
}

}  // namespace klas
