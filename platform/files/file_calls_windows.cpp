/*
 * Fills the table of calls with Win32's, opens files shared, tells what a handle stands for and
 * turns Win32 errors into the errno values a Problem carries. win32Problem keeps the raw code
 * beside the translated one, since the translation loses detail. lastProblem and lastErrno read
 * the thread's last error, which a later call may overwrite, so they belong right after the call
 * that failed.
 */
#include "platform/files/file_calls_windows.h"

#include <aclapi.h>

#include <cerrno>
#include <utility>

#include "platform/files/descriptor.h"

// After <windows.h>, which it needs.
#include <winioctl.h>

namespace klas {

namespace {

HANDLE systemCreateFile(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                        DWORD flags) {
    // No security attributes: the handle is not inherited by child processes, and a new file gets
    // the default access rights.
    return ::CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}

BOOL systemReadFile(HANDLE file, void* data, DWORD size, DWORD* read) {
    // Without an OVERLAPPED the read starts at the handle's file pointer and moves it on. At the
    // end of a disk file it succeeds with 0 bytes.
    return ::ReadFile(file, data, size, read, nullptr);
}

BOOL systemWriteFile(HANDLE file, const void* data, DWORD size, DWORD* written) {
    return ::WriteFile(file, data, size, written, nullptr);
}

BOOL systemCreateHardLink(const wchar_t* link, const wchar_t* existing) {
    return ::CreateHardLinkW(link, existing, nullptr);
}

BOOL systemGetReparsePoint(HANDLE file, void* data, DWORD size, DWORD* returned) {
    // Asks for the data of the link itself, so FILE must have been opened without following it.
    return ::DeviceIoControl(file, FSCTL_GET_REPARSE_POINT, nullptr, 0, data, size, returned,
                             nullptr);
}

DWORD systemGetAccessRights(HANDLE file, PACL* dacl, PSECURITY_DESCRIPTOR* descriptor) {
    // The error is the return value, not the thread's last error. The DACL points into DESCRIPTOR,
    // which the caller frees with LocalFree once done with both.
    return ::GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                             dacl, nullptr, descriptor);
}

DWORD systemSetAccessRights(HANDLE file, SECURITY_INFORMATION what, PACL dacl) {
    // WHAT says which parts are set and whether the DACL is protected from inheritance; owner and
    // group are passed as null. The error is again the return value.
    return ::SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
}

HANDLE systemFindFirstFile(const wchar_t* pattern, WIN32_FIND_DATAW* found) {
    // The basic level leaves out the short 8.3 names, and the large fetch takes more entries per
    // query, both to list big folders faster.
    return ::FindFirstFileExW(pattern, FindExInfoBasic, found, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
}

HANDLE systemCreateMutex(SECURITY_ATTRIBUTES* attributes, const wchar_t* name, DWORD access) {
    // The flags are 0, so the creator does not own the mutex yet and must wait for it like
    // everyone else. A name already in use gives a handle to the existing mutex.
    return ::CreateMutexExW(attributes, name, 0, access);
}

// Filled by position, so the order must be that of FileCalls' members.
const FileCalls kSystemCalls{systemCreateFile,
                             systemReadFile,
                             systemWriteFile,
                             ::FlushFileBuffers,
                             ::CloseHandle,
                             systemCreateHardLink,
                             ::MoveFileExW,
                             ::DeleteFileW,
                             ::WaitForSingleObject,
                             ::GetFileAttributesW,
                             systemGetReparsePoint,
                             systemGetAccessRights,
                             systemSetAccessRights,
                             ::SetFilePointerEx,
                             ::GetFileSizeEx,
                             ::GetFileInformationByHandleEx,
                             ::SetFileInformationByHandle,
                             ::GetFileInformationByHandle,
                             systemFindFirstFile,
                             ::FindNextFileW,
                             systemCreateMutex};

}  // namespace

const FileCalls& systemFileCalls() { return kSystemCalls; }

Descriptor::~Descriptor() { reset(); }

void Descriptor::reset() {
    // The member is emptied before the handle is closed, so no handle is closed twice.
    if (valid()) fileCalls().closeHandle(std::exchange(m_fd, noFile()));
}

// Many codes share one errno: a missing file, a missing folder and an unreachable network share
// all become ENOENT. A code not listed becomes EIO.
int errnoOf(DWORD code) {
    switch (code) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return EBUSY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_NOT_SUPPORTED:
        case ERROR_CALL_NOT_IMPLEMENTED:
            return ENOSYS;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        default:
            return EIO;
    }
}

int lastErrno() { return errnoOf(::GetLastError()); }

Problem win32Problem(ProblemKind kind, std::filesystem::path path, DWORD error) {
    Problem problem = systemProblem(kind, std::move(path), errnoOf(error));
    problem.systemCode = error;
    return problem;
}

Problem lastProblem(ProblemKind kind, std::filesystem::path path) {
    return win32Problem(kind, std::move(path), ::GetLastError());
}

// Errors that another program's brief hold on a file can cause. ERROR_ACCESS_DENIED is among them
// because Windows also gives it for a file whose deletion is pending, so a lasting refusal counts
// as transient too.
bool isTransient(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_ACCESS_DENIED || error == ERROR_DELETE_PENDING ||
           error == ERROR_USER_MAPPED_FILE;
}

HANDLE openShared(const std::filesystem::path& path, DWORD access, DWORD flags) {
    return retryTransient([&] {
        return fileCalls().createFile(path.c_str(), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags);
    });
}

std::optional<FileType> notRegular(HANDLE file) {
    // The kind of handle comes first, as only one on a disk has attributes worth asking for.
    switch (::GetFileType(file)) {
        case FILE_TYPE_DISK:
            break;
        case FILE_TYPE_CHAR:
            return FileType::Device;
        case FILE_TYPE_PIPE:
            return FileType::Fifo;
        default:
            return FileType::Other;
    }
    // Attributes that cannot be read leave it a file on a disk, as its type says: a step that
    // needs them says why they cannot be read, which "not a file" would not.
    const DWORD attributes = attributesOf(file);
    // This value has all its bits set, so it must be ruled out before the tests below, or it would
    // pass for a folder.
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileType::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FileType::Device;
    return std::nullopt;
}

DWORD attributesOf(HANDLE file) {
    FILE_BASIC_INFO info{};
    if (!fileCalls().getFileInfo(file, FileBasicInfo, &info, sizeof info)) {
        return INVALID_FILE_ATTRIBUTES;
    }
    return info.FileAttributes;
}

}  // namespace klas
