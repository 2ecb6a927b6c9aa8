#pragma once

// The seam of the Windows file layer: its implementation files and the tests that fail its
// calls include this, nothing above platform/ does.
#include <windows.h>

#include <filesystem>
#include <optional>

#include "platform/file_calls_override.h"
#include "platform/problem.h"

namespace klas {

// The Win32 calls that loads and saves make and that can fail, so that tests can fail any
// one of them. A test copies systemFileCalls() and replaces what it fails. Each sets the
// thread's last error when it fails, as the system's do.
struct FileCalls {
    HANDLE (*createFile)
    (const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
    BOOL (*readFile)(HANDLE file, void* data, DWORD size, DWORD* read);
    BOOL (*writeFile)(HANDLE file, const void* data, DWORD size, DWORD* written);
    BOOL (*flushFileBuffers)(HANDLE file);
    BOOL (*closeHandle)(HANDLE file);
    // ReplaceFileW: REPLACEMENT takes REPLACED's place, which moves to BACKUP.
    BOOL (*replaceFile)(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup);
    BOOL (*moveFile)(const wchar_t* from, const wchar_t* to, DWORD flags);
    // WaitForSingleObject on the save lock.
    DWORD (*waitForLock)(HANDLE lock, DWORD milliseconds);
};

// The errno value that says what the Win32 error CODE says, so that the layers above and the
// messages speak of one kind of reason on every system.
int errnoOf(DWORD code);

// errnoOf(GetLastError()).
int lastErrno();

// Opens PATH, links followed unless FLAGS hold FILE_FLAG_OPEN_REPARSE_POINT, for ACCESS (0 to
// look at it only), sharing it with every other reader and writer; a folder opens too, so
// that it can be told from a file.
HANDLE openShared(const std::filesystem::path& path, DWORD access, DWORD flags = 0);

// What is open on FILE when it is not a regular file: a folder, a device, a pipe.
std::optional<FileType> notRegular(HANDLE file);

}  // namespace klas
