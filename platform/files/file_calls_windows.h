#pragma once

// The seam of the Windows file layer: its implementation files and the tests that fail its
// calls include this, nothing above platform/ does.
#include <windows.h>

#include <filesystem>
#include <optional>

#include "platform/files/file_calls_override.h"
#include "platform/problems/problem.h"

namespace klas {

// The Win32 calls that loads and saves make and that can fail, so that tests can fail any
// one of them. A test copies systemFileCalls() and replaces what it fails. Each sets the
// thread's last error when it fails, as the system's do.
struct FileCalls {
    HANDLE(*createFile)
    (const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
    BOOL (*readFile)(HANDLE file, void* data, DWORD size, DWORD* read);
    BOOL (*writeFile)(HANDLE file, const void* data, DWORD size, DWORD* written);
    BOOL (*flushFileBuffers)(HANDLE file);
    BOOL (*closeHandle)(HANDLE file);
    // CreateHardLinkW: a second name LINK for the file EXISTING. The save makes none (FAT and
    // exFAT make none); tests fail it to show that.
    BOOL (*createHardLink)(const wchar_t* link, const wchar_t* existing);
    BOOL (*moveFile)(const wchar_t* from, const wchar_t* to, DWORD flags);
    BOOL (*deleteFile)(const wchar_t* path);
    // WaitForSingleObject on the save lock.
    DWORD (*waitForLock)(HANDLE lock, DWORD milliseconds);
    DWORD (*getFileAttributes)(const wchar_t* path);
    // DeviceIoControl's FSCTL_GET_REPARSE_POINT: what the reparse point open as FILE holds.
    BOOL (*getReparsePoint)(HANDLE file, void* data, DWORD size, DWORD* returned);
    // GetSecurityInfo and SetSecurityInfo of a file's access rights (its DACL): these two
    // return the Win32 error, as the system's do, instead of setting the last one.
    DWORD (*getAccessRights)(HANDLE file, PACL* dacl, PSECURITY_DESCRIPTOR* descriptor);
    DWORD (*setAccessRights)(HANDLE file, SECURITY_INFORMATION what, PACL dacl);
    BOOL (*seek)(HANDLE file, LARGE_INTEGER to, LARGE_INTEGER* now, DWORD from);
    BOOL (*getFileSize)(HANDLE file, LARGE_INTEGER* size);
    // GetFileInformationByHandleEx and SetFileInformationByHandle: attributes and times.
    BOOL (*getFileInfo)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* info, DWORD size);
    BOOL (*setFileInfo)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* info, DWORD size);
    // GetFileInformationByHandle: a folder's identity, with its volume's serial number.
    BOOL (*getIdentity)(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);
    // The folder's listing (FindFirstFileExW, basic information), for the clean-up of
    // killed saves; FindClose ends it.
    HANDLE (*findFirstFile)(const wchar_t* pattern, WIN32_FIND_DATAW* found);
    BOOL (*findNextFile)(HANDLE listing, WIN32_FIND_DATAW* found);
    // CreateMutexExW of the save lock.
    HANDLE (*createMutex)(SECURITY_ATTRIBUTES* attributes, const wchar_t* name, DWORD access);
};

// The errno value that says what the Win32 error CODE says, so that the layers above and the
// messages speak of one kind of reason on every system.
int errnoOf(DWORD code);

// errnoOf(GetLastError()).
int lastErrno();

// A Problem of KIND on PATH for the Win32 error ERROR: its errno for the layers above, and the
// error itself, whose words the system gives.
Problem win32Problem(ProblemKind kind, std::filesystem::path path, DWORD error);

// win32Problem(KIND, PATH, GetLastError()).
Problem lastProblem(ProblemKind kind, std::filesystem::path path);

// True for the errors of a file that another program holds for a moment, as virus scanners,
// indexers, backup and sync programs do with every new file: a sharing or lock violation, or
// the access denied of a file that is being deleted.
bool isTransient(DWORD error);

// How long in all a call that meets a transient error is tried again before it fails.
inline constexpr DWORD kTransientPatienceMs = 2000;

inline bool succeeded(BOOL result) { return result != FALSE; }
inline bool succeeded(HANDLE result) { return result != INVALID_HANDLE_VALUE; }

// CALL's result once it succeeds, fails for good, or has met transient errors for
// kTransientPatienceMs; the pause between tries grows from 5 ms to 250 ms. GetLastError then
// says why it failed.
template <class Call>
auto retryTransient(Call call) -> decltype(call()) {
    DWORD waited = 0;
    DWORD pause = 5;
    for (;;) {
        auto result = call();
        if (succeeded(result)) return result;
        const DWORD error = ::GetLastError();
        if (!isTransient(error) || waited >= kTransientPatienceMs) {
            ::SetLastError(error);
            return result;
        }
        ::Sleep(pause);
        waited += pause;
        pause = pause * 2 < 250 ? pause * 2 : 250;
    }
}

// Opens PATH, links followed unless FLAGS hold FILE_FLAG_OPEN_REPARSE_POINT, for ACCESS (0 to
// look at it only), sharing it with every other reader and writer; a folder opens too, so
// that it can be told from a file. A program that holds the file for a moment is waited for.
HANDLE openShared(const std::filesystem::path& path, DWORD access, DWORD flags = 0);

// What is open on FILE when it is not a regular file: a folder, a device, a pipe.
std::optional<FileType> notRegular(HANDLE file);

// The attributes of the file open as FILE, or INVALID_FILE_ATTRIBUTES. Asked without the
// volume's serial number, which GetFileInformationByHandle looks up too, a call to the
// volume that nothing here needs.
DWORD attributesOf(HANDLE file);

}  // namespace klas
