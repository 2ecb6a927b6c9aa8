#include "platform/descriptor.h"
#include "platform/file_calls_windows.h"
#include "platform/folder_identity.h"

namespace klas {

std::optional<FolderIdentity> folderIdentity(const std::filesystem::path& folder) {
    Descriptor handle(openShared(folder, 0));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.valid() || !fileCalls().getIdentity(handle.get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::nullopt;
    }
    return FolderIdentity{info.dwVolumeSerialNumber,
                          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace klas
