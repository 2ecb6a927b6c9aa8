#include <cstddef>
#include <cstring>
#include <string>

#include "platform/files/descriptor.h"
#include "platform/files/file_calls_windows.h"
#include "platform/files/links.h"

// After <windows.h>, which it needs.
#include <winioctl.h>

namespace klas {

namespace {

// What FSCTL_GET_REPARSE_POINT gives for a symbolic link or a junction (the driver kit's
// REPARSE_DATA_BUFFER, which the user-mode headers leave out).
struct LinkData {
    DWORD tag;
    WORD dataLength;
    WORD reserved;
    WORD substituteOffset;
    WORD substituteLength;
    WORD printOffset;
    WORD printLength;
};
constexpr DWORD kSymbolicLinkTag = 0xA000000C;  // IO_REPARSE_TAG_SYMLINK
constexpr DWORD kJunctionTag = 0xA0000003;      // IO_REPARSE_TAG_MOUNT_POINT
constexpr DWORD kRelativeLink = 1;              // SYMLINK_FLAG_RELATIVE

// Where the link at PATH leads, as it is written in the link; empty for a reparse point of
// another kind (a cloud file, a deduplicated one), which is a file for us.
Result<std::wstring> linkTarget(const std::filesystem::path& path, bool& relative) {
    Descriptor link(openShared(path, FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT));
    if (!link.valid()) {
        return lastProblem(ProblemKind::CannotReadLink, path);
    }
    alignas(8) unsigned char buffer[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
    DWORD size = 0;
    if (!fileCalls().getReparsePoint(link.get(), buffer, sizeof buffer, &size)) {
        return lastProblem(ProblemKind::CannotReadLink, path);
    }
    LinkData data{};
    std::memcpy(&data, buffer, std::min<std::size_t>(sizeof data, size));
    std::size_t names = sizeof data;  // a junction's names follow at once
    relative = false;
    if (data.tag == kSymbolicLinkTag) {
        DWORD flags = 0;
        std::memcpy(&flags, buffer + sizeof data, sizeof flags);
        relative = flags & kRelativeLink;
        names += sizeof flags;
    } else if (data.tag != kJunctionTag) {
        return std::wstring();
    }
    // The name for people where there is one, else the system's ("\??\C:\...").
    WORD offset = data.printOffset;
    WORD length = data.printLength;
    if (length == 0) {
        offset = data.substituteOffset;
        length = data.substituteLength;
    }
    if (names + offset + length > size) {
        return win32Problem(ProblemKind::CannotReadLink, path, ERROR_INVALID_REPARSE_DATA);
    }
    std::wstring target(length / sizeof(wchar_t), L'\0');
    std::memcpy(target.data(), buffer + names + offset, length);
    if (target.starts_with(LR"(\??\UNC\)")) target = LR"(\\)" + target.substr(8);
    if (target.starts_with(LR"(\??\)")) target = target.substr(4);
    return target;
}

}  // namespace

Result<std::filesystem::path> resolveLinks(const std::filesystem::path& path) {
    // Only a link in the file's own place matters: a save would put a file in the link's place.
    // Links and junctions among the folders lead there anyway, and the system follows them.
    std::filesystem::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        // Of the name itself, not of what it leads to.
        const DWORD attributes = fileCalls().getFileAttributes(current.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            return current;  // nothing there yet (the save creates it), or no link
        }
        bool relative = false;
        auto target = linkTarget(current, relative);
        if (!target) return target.error();
        if (target->empty()) return current;
        const std::filesystem::path next(*target);
        current = relative || next.is_relative() ? current.parent_path() / next : next;
        current = current.lexically_normal();
    }
    return win32Problem(ProblemKind::CannotFollowLink, path, ERROR_CANT_RESOLVE_FILENAME);
}

}  // namespace klas
