#include <string>

#include "platform/descriptor.h"
#include "platform/file_calls_windows.h"
#include "platform/links.h"

namespace klas {

namespace {

// The path the system gives for the file open on FILE, without the "\\?\" that it puts
// before every path it gives.
Result<std::filesystem::path> finalPath(HANDLE file, const std::filesystem::path& asked) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(file, name.data(),
                                                    static_cast<DWORD>(name.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return systemProblem(ProblemKind::CannotReadLink, asked.string(), lastErrno());
        if (n < name.size()) {
            name.resize(n);
            break;
        }
        name.resize(n);  // the size it needs, its end included
    }
    if (name.starts_with(LR"(\\?\UNC\)")) return std::filesystem::path(LR"(\\)" + name.substr(8));
    if (name.starts_with(LR"(\\?\)")) return std::filesystem::path(name.substr(4));
    return std::filesystem::path(name);
}

}  // namespace

Result<std::filesystem::path> resolveLinks(const std::filesystem::path& path) {
    // Only a link in the file's own place matters: a save would put a file in the link's place.
    // Links and junctions among the folders lead there anyway, and the system follows them.
    Descriptor self(fileCalls().createFile(path.c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (!self.valid()) return path;  // nothing there yet: the save creates it
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(self.get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return path;
    }
    self.reset();
    Descriptor target(openShared(path, FILE_READ_ATTRIBUTES));
    if (!target.valid()) {
        const int code = lastErrno();
        // A link that leads nowhere, or round in a circle.
        return systemProblem(code == ELOOP ? ProblemKind::CannotFollowLink
                                           : ProblemKind::CannotReadLink,
                             path.string(), code);
    }
    return finalPath(target.get(), path);
}

}  // namespace klas
