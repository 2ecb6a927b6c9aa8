#include "platform/files/descriptor.h"
#include "platform/files/file_calls_windows.h"
#include "platform/files/folder_identity.h"

namespace klas {

namespace {

// The errors of a folder that is not there: its drive or share gone too, or a card reader
// without its card.
bool notThere(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_DRIVE || error == ERROR_NOT_READY ||
           error == ERROR_DEV_NOT_EXIST || error == ERROR_BAD_NETPATH ||
           error == ERROR_BAD_NET_NAME || error == ERROR_DIRECTORY;
}

}  // namespace

Result<std::optional<FolderIdentity>> folderIdentity(const std::filesystem::path& folder) {
    Descriptor handle(openShared(folder, 0));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.valid() || !fileCalls().getIdentity(handle.get(), &info)) {
        if (notThere(::GetLastError())) return std::optional<FolderIdentity>();
        return lastProblem(ProblemKind::CannotOpen, folder);
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::optional<FolderIdentity>();
    return std::optional(
        FolderIdentity{info.dwVolumeSerialNumber,
                       (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow});
}

}  // namespace klas
