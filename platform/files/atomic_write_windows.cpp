#include <aclapi.h>

#include <random>
#include <string>

#include "platform/files/atomic_write.h"
#include "platform/files/file_calls_windows.h"
#include "platform/files/links.h"
#include "platform/files/new_file_names.h"

namespace klas {

namespace {

// The attributes of a data file that a save keeps: read-only files are refused before.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The old file's access rights, as its security descriptor holds them.
class AccessRights {
public:
    AccessRights() = default;
    AccessRights(const AccessRights&) = delete;
    AccessRights& operator=(const AccessRights&) = delete;
    ~AccessRights() {
        if (m_descriptor != nullptr) ::LocalFree(m_descriptor);
    }

    // Reads those of FILE (opened with READ_CONTROL); the Win32 error when it cannot. A file
    // system that keeps none (FAT) gives none.
    DWORD read(HANDLE file) {
        const DWORD error = fileCalls().getAccessRights(file, &m_dacl, &m_descriptor);
        if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return ERROR_SUCCESS;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (error == ERROR_SUCCESS &&
            ::GetSecurityDescriptorControl(m_descriptor, &control, &revision)) {
            m_protected = control & SE_DACL_PROTECTED;
        }
        return error;
    }

    // Gives them to FILE (opened with WRITE_DAC): its own entries, and those it inherits from
    // the folder unless the old file inherited none. The Win32 error when it cannot.
    DWORD give(HANDLE file) const {
        if (m_dacl == nullptr) return ERROR_SUCCESS;
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION | (m_protected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
        return fileCalls().setAccessRights(file, what, m_dacl);
    }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    PACL m_dacl = nullptr;
    bool m_protected = false;
};

// Sets the attributes of FILE to those of the old file that a save keeps, or to none.
bool setAttributes(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO info{};  // times of zero are left as they are
    info.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return fileCalls().setFileInfo(file, FileBasicInfo, &info, sizeof info);
}

}  // namespace

Result<NewFile> NewFile::write(const std::filesystem::path& target, const std::string& bytes) {
    const std::filesystem::path& targetName = target;
    const std::filesystem::path folder = folderOf(target);
    if (auto problem = makeFolder(folder)) return *problem;

    // Looked at, not read: a folder or device in the file's place is refused before anything
    // is asked of it.
    AccessRights rights;
    DWORD attributes = 0;
    if (Descriptor old(openShared(target, READ_CONTROL)); old.valid()) {
        if (const auto type = notRegular(old.get())) return notAFile(targetName, *type);
        const DWORD now = attributesOf(old.get());
        if (now == INVALID_FILE_ATTRIBUTES) {
            return lastProblem(ProblemKind::CannotKeepAccessRights, targetName);
        }
        // Read-only, as Explorer's properties set it: the replacement would be refused.
        if (now & FILE_ATTRIBUTE_READONLY) {
            return win32Problem(ProblemKind::MayNotBeWritten, targetName, ERROR_ACCESS_DENIED);
        }
        attributes = now & kKeptAttributes;
        if (const DWORD error = rights.read(old.get())) {
            return win32Problem(ProblemKind::CannotKeepAccessRights, targetName, error);
        }
        // Opened for writing only to learn whether it may be: nothing is written to it.
        Descriptor writable(openShared(target, GENERIC_WRITE));
        if (!writable.valid()) return lastProblem(ProblemKind::MayNotBeWritten, targetName);
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
        return lastProblem(ProblemKind::MayNotBeWritten, targetName);
    }

    auto created = createBeside(target);
    if (!created) return created.error();
    // Removes the new file on every way out but success, after it is closed (declared first,
    // it goes last): an open file cannot be removed here.
    NewFile file(target, created->first);
    Descriptor fd = std::move(created).value().second;

    auto fail = [&](ProblemKind step) { return lastProblem(step, targetName); };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto want =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
        DWORD n = 0;
        if (!fileCalls().writeFile(fd.get(), bytes.data() + written, want, &n)) {
            return fail(ProblemKind::CannotWrite);
        }
        if (n == 0) return win32Problem(ProblemKind::CannotWrite, targetName, ERROR_WRITE_FAULT);
        written += n;
    }
    // The old file's access rights and attributes before the flush, so that it covers them.
    if (const DWORD error = rights.give(fd.get())) {
        return win32Problem(ProblemKind::CannotKeepAccessRights, targetName, error);
    }
    if (!setAttributes(fd.get(), attributes)) return fail(ProblemKind::CannotKeepAccessRights);
    if (!fileCalls().flushFileBuffers(fd.get())) return fail(ProblemKind::CannotWriteToDisk);
    if (!fileCalls().closeHandle(fd.release())) return fail(ProblemKind::CannotWriteToDisk);
    return file;
}

Result<ReplacedFile> NewFile::putInPlace(bool /*tryExchange: Linux's*/) && {
    const std::filesystem::path& target = m_target;
    const std::filesystem::path& fresh = m_temporary;
    std::mt19937 random(std::random_device{}());
    // The old file keeps a second name until the new one has its place, so that what it held
    // at the instant of the replacement can be looked at, as the exchange gives on Linux; and
    // the replacement is one rename, so that there is never no file at the data file's name.
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path oldAt = temporaryName(m_target, random, kReplacedEnd);
        const bool linked = retryTransient(
            [&] { return fileCalls().createHardLink(oldAt.c_str(), m_target.c_str()); });
        const DWORD linkError = linked ? ERROR_SUCCESS : ::GetLastError();
        // No file yet: the new one is moved there, unless another program created one
        // meanwhile, which is then replaced as any other.
        const bool first = linkError == ERROR_FILE_NOT_FOUND;
        if (!linked && !first && linkError != ERROR_NOT_SUPPORTED &&
            linkError != ERROR_INVALID_FUNCTION) {
            return win32Problem(ProblemKind::CannotReplace, target, linkError);
        }
        // A file system without links (FAT, exFAT) keeps no second name: nothing to look at.
        if (!linked) oldAt.clear();
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (first ? 0 : MOVEFILE_REPLACE_EXISTING);
        if (retryTransient(
                [&] { return fileCalls().moveFile(fresh.c_str(), m_target.c_str(), flags); })) {
            m_temporary.clear();
            if (linked) {
                // The old file's own name now: hidden, should a kill leave it.
                const DWORD attributes = fileCalls().getFileAttributes(oldAt.c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES) {
                    ::SetFileAttributesW(oldAt.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
                }
            }
            return ReplacedFile(m_target, std::move(oldAt));
        }
        const DWORD error = ::GetLastError();
        if (linked) (void)removeFile(oldAt);
        if (!(first && attempt == 0 &&
              (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))) {
            return win32Problem(ProblemKind::CannotReplace, target, error);
        }
    }
}

}  // namespace klas

namespace klas {

std::optional<Problem> moveWithoutReplacing(const std::filesystem::path& from,
                                            const std::filesystem::path& to) {
    if (!retryTransient([&] {
            return fileCalls().moveFile(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
        })) {
        return lastProblem(ProblemKind::CannotReplace, to);
    }
    // Where the user is to find it: not hidden.
    const DWORD attributes = fileCalls().getFileAttributes(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN)) {
        ::SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_HIDDEN);
    }
    return std::nullopt;
}

Result<Descriptor> createExclusive(const std::filesystem::path& path) {
    // Shared for reading only while written, so that the clean-up of killed saves cannot
    // remove it: the system lets it go when the writer dies. Hidden, as a leading dot hides
    // nothing here, until it takes the data file's attributes.
    Descriptor fd(fileCalls().createFile(path.c_str(), GENERIC_WRITE | WRITE_DAC, FILE_SHARE_READ,
                                         CREATE_NEW, FILE_ATTRIBUTE_HIDDEN));
    if (!fd.valid()) return lastProblem(ProblemKind::CannotCreateNewFile, path);
    return fd;
}

bool removeFile(const std::filesystem::path& path) {
    return retryTransient([&] { return fileCalls().deleteFile(path.c_str()); });
}

}  // namespace klas
