#include <aclapi.h>

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "platform/files/atomic_write.h"
#include "platform/files/bounded_read.h"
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

// How many times the new file is tried at the data file's name while other programs keep
// putting files there, each moved aside in turn: a sync client that puts its version back the
// moment the name is free may win the race many times over on a busy machine.
constexpr int kPlacingTries = 30;

// Moves FROM to TO in one step unless a file stands at TO, written through to the disk; a
// program that holds either for a moment is waited for. GetLastError says why not.
bool moveUnlessTaken(const std::filesystem::path& from, const std::filesystem::path& to) {
    return retryTransient(
        [&] { return fileCalls().moveFile(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH); });
}

// PROBLEM, after the newest version moved ASIDE from TARGET's name has gone back there. One
// that cannot (another program has put a file there since) and the older ones stay under
// their names of a save's, which the next save's clean-up looks at as it looks at a killed
// save's.
Problem putBackNewest(const std::filesystem::path& target,
                      const std::vector<std::filesystem::path>& aside, Problem problem) {
    if (!aside.empty()) (void)moveUnlessTaken(aside.back(), target);
    return problem;
}

// Unbuffered reads go to the device itself, in pieces of whole sectors into memory aligned to
// them: 4096 bytes is a multiple of every disk's sector (512 or 4096 bytes).
constexpr std::size_t kSectorAlignment = 4096;
constexpr DWORD kReadBackPiece = 64 * 1024;

struct AlignedFree {
    void operator()(char* data) const {
        ::operator delete[](data, std::align_val_t(kSectorAlignment));
    }
};

// Opens the new file at PATH to read it from the device: unbuffered, unless the file system
// refuses that (some network redirectors), when the system's cache is read instead.
HANDLE openUnbuffered(const std::filesystem::path& path) {
    HANDLE file = retryTransient([&] {
        return fileCalls().createFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                      FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN);
    });
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_INVALID_PARAMETER) return file;
    return retryTransient([&] {
        return fileCalls().createFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN);
    });
}

// Reads the new file at PATH back from the device, not from the cache that the writes filled:
// a failing stick can take writes and a flush without storing them. The Problem (of TARGET)
// when it does not read back as BYTES.
std::optional<Problem> readBack(const std::filesystem::path& path,
                                const std::filesystem::path& target, const std::string& bytes) {
    Descriptor fd(openUnbuffered(path));
    if (!fd.valid()) return lastProblem(ProblemKind::CannotWriteToDisk, target);
    const std::unique_ptr<char[], AlignedFree> piece(
        static_cast<char*>(::operator new[](kReadBackPiece, std::align_val_t(kSectorAlignment))));
    std::size_t matched = 0;
    for (;;) {
        DWORD n = 0;
        if (!fileCalls().readFile(fd.get(), piece.get(), kReadBackPiece, &n)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return lastProblem(ProblemKind::CannotRead, target);
        }
        if (n > bytes.size() - matched ||
            std::memcmp(piece.get(), bytes.data() + matched, n) != 0) {
            return win32Problem(ProblemKind::NotOnDisk, target, ERROR_SUCCESS);
        }
        matched += n;
        // A short piece is the end: the next read would start off a sector's edge.
        if (n < kReadBackPiece) break;
    }
    if (matched != bytes.size()) return win32Problem(ProblemKind::NotOnDisk, target, ERROR_SUCCESS);
    return std::nullopt;
}

// Hides the versions at PATHS, moved from the data file's name, should a kill leave them.
void hide(const std::vector<std::filesystem::path>& paths) {
    for (const std::filesystem::path& path : paths) {
        const DWORD attributes = fileCalls().getFileAttributes(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            ::SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
        }
    }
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
        if (now == INVALID_FILE_ATTRIBUTES) return lastProblem(ProblemKind::CannotRead, targetName);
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
    if (auto problem = readBack(file.m_temporary, target, bytes)) return *std::move(problem);
    return file;
}

Result<ReplacedFile> NewFile::putInPlace(bool /*tryExchange: Linux's*/) && {
    const std::filesystem::path& target = m_target;
    std::mt19937 random(std::random_device{}());
    // Two renames that replace nothing, so that every version that stands at the data file's
    // name meanwhile keeps a name until the save has looked at it: the one there goes aside
    // under a hidden name, then the new file takes the name unless another program has put a
    // file there in between, which then goes aside in turn. No hard link is needed, which
    // FAT and exFAT sticks and some network shares do not make.
    std::vector<std::filesystem::path> aside;  // oldest first
    for (int attempt = 0; attempt < kPlacingTries; ++attempt) {
        std::filesystem::path oldAt = temporaryName(m_target, random, kReplacedEnd);
        if (moveUnlessTaken(target, oldAt)) {
            aside.push_back(std::move(oldAt));
        } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
            return putBackNewest(target, aside,
                                 win32Problem(ProblemKind::CannotReplace, target, error));
        }
        if (moveUnlessTaken(m_temporary, target)) {
            m_temporary.clear();
            hide(aside);
            // The newest is what the new file replaced; those before it are looked at too.
            if (aside.empty()) return ReplacedFile(m_target, std::filesystem::path());
            ReplacedFile replaced(m_target, std::move(aside.back()));
            aside.pop_back();
            for (std::filesystem::path& path : aside) {
                replaced.earlier.push_back(ReplacedFile(m_target, std::move(path)));
            }
            return replaced;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
        // The data file's name cannot give this: the new file is what is gone.
        const ProblemKind kind = error == ERROR_FILE_NOT_FOUND ? ProblemKind::NewFileRemoved
                                                               : ProblemKind::CannotReplace;
        return putBackNewest(target, aside, win32Problem(kind, target, error));
    }
    Problem keptChanging{ProblemKind::FileKeptChanging, target};
    keptChanging.number = kPlacingTries;
    return putBackNewest(target, aside, std::move(keptChanging));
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

void removeReplaced(const std::filesystem::path& path, const std::optional<Digest>& seen) {
    if (!seen) {
        (void)removeFile(path);
        return;
    }
    // Shared for reading only: it cannot be opened while another program has it open for
    // writing (one that opened the data file before the rename writes here), and none can
    // open it so while it is read again and removed through this handle. A scanner's look
    // is waited out; a writer that keeps it leaves it for the clean-up.
    Descriptor fd(retryTransient([&] {
        return fileCalls().createFile(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ,
                                      OPEN_EXISTING, 0);
    }));
    if (!fd.valid()) return;
    const auto now = digestFromStart(fd, path, std::numeric_limits<std::size_t>::max() / 2);
    if (!now || *now != *seen) return;
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    (void)fileCalls().setFileInfo(fd.get(), FileDispositionInfo, &gone, sizeof gone);
}

bool removeFile(const std::filesystem::path& path) {
    return retryTransient([&] { return fileCalls().deleteFile(path.c_str()); });
}

}  // namespace klas
