#include <random>
#include <string>

#include "platform/atomic_write.h"
#include "platform/file_calls_windows.h"
#include "platform/links.h"
#include "platform/new_file_names.h"

namespace klas {

Result<NewFile> NewFile::write(const std::filesystem::path& target, const std::string& bytes) {
    const std::string targetName = target.string();
    const std::filesystem::path folder = folderOf(target);
    if (auto problem = makeFolder(folder)) return *problem;

    // Looked at, not read: a folder or device in the file's place is refused before anything
    // is asked of it.
    if (Descriptor old(openShared(target, 0)); old.valid()) {
        if (const auto type = notRegular(old.get())) return notAFile(targetName, *type);
        // Read-only, as Explorer's properties set it: the replacement would be refused.
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(old.get(), &info) &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
            return systemProblem(ProblemKind::MayNotBeWritten, targetName, EACCES);
        }
        // Opened for writing only to learn whether it may be: nothing is written to it.
        Descriptor writable(openShared(target, GENERIC_WRITE));
        if (!writable.valid()) {
            return systemProblem(ProblemKind::MayNotBeWritten, targetName, lastErrno());
        }
    } else if (const int code = lastErrno(); code != ENOENT) {
        return systemProblem(ProblemKind::MayNotBeWritten, targetName, code);
    }

    std::mt19937 random(std::random_device{}());
    std::string temporary;
    HANDLE opened = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && opened == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = temporaryName(target, random);
        // Shared for reading only while written, so that the clean-up of killed saves cannot
        // remove it: the system lets it go when the writer dies.
        opened = fileCalls().createFile(std::filesystem::path(temporary).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
        if (opened == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            return systemProblem(ProblemKind::CannotCreateNewFile, targetName, lastErrno());
        }
    }
    if (opened == INVALID_HANDLE_VALUE) {
        return systemProblem(ProblemKind::CannotCreateNewFile, targetName, EEXIST);
    }
    // Removes the new file on every way out but success, after it is closed (declared first,
    // it goes last): an open file cannot be removed here.
    NewFile file(target, temporary);
    Descriptor fd(opened);

    auto fail = [&](ProblemKind step) { return systemProblem(step, targetName, lastErrno()); };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto want =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
        DWORD n = 0;
        if (!fileCalls().writeFile(fd.get(), bytes.data() + written, want, &n)) {
            return fail(ProblemKind::CannotWrite);
        }
        if (n == 0) return systemProblem(ProblemKind::CannotWrite, targetName, EIO);
        written += n;
    }
    if (!fileCalls().flushFileBuffers(fd.get())) return fail(ProblemKind::CannotWriteToDisk);
    if (!fileCalls().closeHandle(fd.release())) return fail(ProblemKind::CannotWriteToDisk);
    return file;
}

NewFile::~NewFile() {
    if (!m_temporary.empty()) ::DeleteFileW(std::filesystem::path(m_temporary).c_str());
}

Result<ReplacedFile> NewFile::putInPlace() && {
    const std::string target = m_target.string();
    const std::filesystem::path fresh(m_temporary);
    std::mt19937 random(std::random_device{}());
    // What the file held at the instant of the replacement is kept under this name, to be
    // looked at; the replacement gives the new file the old one's ACL and attributes.
    std::string oldAt = temporaryName(m_target, random, kReplacedEnd);
    if (!fileCalls().replaceFile(m_target.c_str(), fresh.c_str(),
                                 std::filesystem::path(oldAt).c_str())) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
            // The old file was moved aside but the new one not moved in: the old one goes back.
            fileCalls().moveFile(std::filesystem::path(oldAt).c_str(), m_target.c_str(), 0);
        }
        if (error != ERROR_FILE_NOT_FOUND) {
            return systemProblem(ProblemKind::CannotReplace, target, errnoOf(error));
        }
        // No file yet (or it went meanwhile): the new one is moved there, through to the disk.
        oldAt.clear();
        if (!fileCalls().moveFile(fresh.c_str(), m_target.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return systemProblem(ProblemKind::CannotReplace, target, lastErrno());
        }
    }
    m_temporary.clear();
    return ReplacedFile(m_target, std::move(oldAt));
}

ReplacedFile::~ReplacedFile() {
    if (!m_path.empty()) ::DeleteFileW(std::filesystem::path(m_path).c_str());
}

Result<std::filesystem::path> ReplacedFile::keepAside() {
    for (int n = 1; n < 1000; ++n) {
        std::filesystem::path name = m_target;
        name += ".kept-" + std::to_string(n);
        if (fileCalls().moveFile(std::filesystem::path(m_path).c_str(), name.c_str(),
                                 MOVEFILE_WRITE_THROUGH)) {
            m_path.clear();
            return name;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            return systemProblem(ProblemKind::CannotReplace, name.string(), errnoOf(error));
        }
    }
    return systemProblem(ProblemKind::CannotReplace, m_target.string(), EEXIST);
}

}  // namespace klas
