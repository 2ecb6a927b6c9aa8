#include <cwctype>
#include <string>
#include <system_error>

#include "platform/files/digest.h"
#include "platform/files/file_calls_windows.h"
#include "platform/files/links.h"
#include "platform/files/save_lock.h"

// After <windows.h>, which it needs.
#include <sddl.h>

namespace klas {

namespace {

// The lock's name, the same for every user and session of the machine, for the same folder
// however its path is spelled.
std::wstring lockName(const std::filesystem::path& folder) {
    std::error_code ec;
    std::wstring path = std::filesystem::absolute(folder, ec).lexically_normal().wstring();
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    for (wchar_t& c : path) c = static_cast<wchar_t>(std::towlower(c));
    const Digest digest = digestOf(std::string_view(reinterpret_cast<const char*>(path.data()),
                                                    path.size() * sizeof(wchar_t)));
    wchar_t hex[40];
    std::swprintf(hex, 40, L"%016llx%016llx", static_cast<unsigned long long>(digest.hash[0]),
                  static_cast<unsigned long long>(digest.hash[1]));
    return L"Global\\klas318-save-" + std::wstring(hex);
}

// A mutex that every user may wait for and release, and none may take from the others
// otherwise (no one may change its rights or delete it).
HANDLE openMutex(const std::wstring& name) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Everyone: SYNCHRONIZE | MUTEX_MODIFY_STATE.
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(A;;0x00100001;;;WD)", SDDL_REVISION_1, &descriptor, nullptr)) {
        return nullptr;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE mutex =
        fileCalls().createMutex(&attributes, name.c_str(), SYNCHRONIZE | MUTEX_MODIFY_STATE);
    const DWORD error = ::GetLastError();
    ::LocalFree(descriptor);
    ::SetLastError(error);
    return mutex;
}

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept = default;

// The system lets a mutex go when the thread that holds it ends, whatever the way; the next
// one to wait for it is told that it was abandoned, and takes it.
FolderLock::~FolderLock() {
    if (m_fd.valid()) ::ReleaseMutex(m_fd.get());
}

Result<FolderLock> FolderLock::take(const std::filesystem::path& folder,
                                    std::chrono::milliseconds patience) {
    if (auto problem = makeFolder(folder)) return *problem;
    HANDLE mutex = openMutex(lockName(folder));
    if (mutex == nullptr) return lastProblem(ProblemKind::CannotLock, folder);
    Descriptor lock(mutex);
    switch (fileCalls().waitForLock(mutex, static_cast<DWORD>(patience.count()))) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:
            return FolderLock(std::move(lock));
        case WAIT_TIMEOUT: {
            Problem timeout{ProblemKind::SaveLockTimeout, folder};
            timeout.number = static_cast<std::uintmax_t>(patience.count() / 1000);
            return timeout;
        }
        default:
            return lastProblem(ProblemKind::CannotLock, folder);
    }
}

}  // namespace klas
