#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/files/atomic_write.h"
#include "platform/files/bounded_read.h"
#include "platform/files/file_calls_posix.h"
#include "platform/files/links.h"
#include "platform/files/new_file_names.h"
#include "platform/files/posix_file_type.h"

namespace klas {

namespace {

mode_t modeForNewFile() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// True when ERROR says that the file system stores no owner or mode of its own (FAT, exFAT,
// NTFS mounted for everyone) and FD has, as every file there, the OWNER or MODE that the old
// file had: nothing that the file system held is lost then.
bool keptByTheFileSystem(int error, int fd, const struct stat* owner, std::optional<mode_t> mode) {
    if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EINVAL &&
        error != ENOSYS) {
        return false;
    }
    struct stat now {};
    if (fileCalls().fstat(fd, &now) != 0) return false;
    if (owner != nullptr && (now.st_uid != owner->st_uid || now.st_gid != owner->st_gid)) {
        return false;
    }
    return !mode || (now.st_mode & 07777) == *mode;
}

// Gives the new file the old one's group and, as root, its owner; then its mode, which a
// change of owner may have cut (set-ID bits).
std::optional<int> keepOwnerAndMode(int fd, const struct stat* old, mode_t mode) {
    auto failed = [&](const struct stat* owner, std::optional<mode_t> wanted) {
        const int error = errno;
        return keptByTheFileSystem(error, fd, owner, wanted) ? std::nullopt : std::optional(error);
    };
    if (old != nullptr) {
        if (::geteuid() == 0) {
            if (fileCalls().fchown(fd, old->st_uid, old->st_gid) != 0) {
                if (auto error = failed(old, std::nullopt)) return error;
            }
        } else if (old->st_gid != ::getegid() &&
                   fileCalls().fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0) {
            // Not a member of the old group: the file takes the user's, as any new file would.
            if (errno != EPERM) return errno;
        }
    }
    if (fileCalls().fchmod(fd, mode) != 0) return failed(nullptr, mode);
    return std::nullopt;
}

// True when ERROR says that the file system keeps no extended attributes at all.
bool keepsNoAttributes(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// Puts into NAMES the names of the extended attributes of the file at PATH (its ACL among
// them, as "system.posix_acl_access"), none when the system keeps none; the errno when they
// cannot be listed.
std::optional<int> attributeNames(const char* path, std::vector<std::string>& names) {
    std::string list;
    for (int attempt = 0;; ++attempt) {
        const ssize_t size = fileCalls().listxattr(path, nullptr, 0);
        if (size < 0) return keepsNoAttributes(errno) ? std::nullopt : std::optional(errno);
        if (size == 0) return std::nullopt;
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = fileCalls().listxattr(path, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE || attempt == 2) return errno;  // ERANGE: grown meanwhile
    }
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\0', at);
        names.emplace_back(list.substr(at, end - at));
        at = end == std::string::npos ? list.size() : end + 1;
    }
    return std::nullopt;
}

// Gives the new file FD the extended attributes of the old file at PATH, the ACL last, after
// the mode, whose group bits it then holds as its mask. Attributes that only the system or an
// administrator may set (security.*, trusted.*) are kept where the user may; the ACL and the
// user's own attributes must be kept, or the errno says why not.
std::optional<int> keepAttributes(int fd, const char* path) {
    std::vector<std::string> names;
    if (auto error = attributeNames(path, names)) return error;
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string& n) { return !n.starts_with("system.posix_acl"); });
    for (const std::string& name : names) {
        std::string value;
        ssize_t size = fileCalls().getxattr(path, name.c_str(), nullptr, 0);
        if (size < 0 && errno == ENODATA) continue;  // gone meanwhile
        if (size < 0) return errno;
        value.resize(static_cast<std::size_t>(size));
        size = fileCalls().getxattr(path, name.c_str(), value.data(), value.size());
        if (size < 0) return errno;
        value.resize(static_cast<std::size_t>(size));
        if (fileCalls().fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
            const bool mustKeep = name.starts_with("user.") || name.starts_with("system.");
            if (mustKeep || (errno != EPERM && errno != ENOTSUP)) return errno;
        }
    }
    return std::nullopt;
}

// Syncs FOLDER, so that a rename in it is on disk; the errno when it cannot.
std::optional<int> syncFolder(const std::filesystem::path& folder) {
    Descriptor dir(fileCalls().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!dir.valid()) return errno;
    if (fileCalls().fsync(dir.get()) != 0) return errno;
    return std::nullopt;
}

// Reads the new file at PATH from the device itself, not from the cache that the writes filled:
// a failing stick can take writes and a sync without storing them. Opened anew, as some FUSE
// file systems show what was written only after the file is closed. The Problem when it does
// not read back as BYTES.
std::optional<Problem> readBack(const std::filesystem::path& path,
                                const std::filesystem::path& target, const std::string& bytes) {
    Descriptor fd(fileCalls().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!fd.valid()) return systemProblem(ProblemKind::CannotWriteToDisk, target, errno);
    (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    auto same = readsAs(fd, target, bytes);
    if (!same) return same.error();
    if (!*same) return systemProblem(ProblemKind::NotOnDisk, target, 0);
    return std::nullopt;
}

}  // namespace

Result<NewFile> NewFile::write(const std::filesystem::path& target, const std::string& bytes) {
    const std::filesystem::path& targetName = target;
    const std::filesystem::path folder = folderOf(target);
    if (auto problem = makeFolder(folder)) return *problem;

    mode_t mode = modeForNewFile();
    struct stat old {};
    const bool replacing = fileCalls().stat(targetName.c_str(), &old) == 0;
    if (replacing) {
        if (const auto type = notRegular(old.st_mode)) return notAFile(targetName, *type);
        if (fileCalls().access(targetName.c_str(), W_OK) != 0) {
            return systemProblem(ProblemKind::MayNotBeWritten, targetName, errno);
        }
        mode = old.st_mode & 07777;
    }

    auto created = createBeside(target);
    if (!created) return created.error();
    NewFile file(target, created->first);  // removes the new file on every way out but success
    Descriptor fd = std::move(created).value().second;
    // Held while written, so that the clean-up of killed saves can tell this file is alive.
    (void)fileCalls().flock(fd.get(), LOCK_EX | LOCK_NB);

    auto fail = [&](int code, ProblemKind step) { return systemProblem(step, targetName, code); };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            fileCalls().write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : EIO, ProblemKind::CannotWrite);
        written += static_cast<std::size_t>(n);
    }
    // Owner, mode and access rights before the sync, so that the sync covers them too.
    if (const auto code = keepOwnerAndMode(fd.get(), replacing ? &old : nullptr, mode)) {
        return fail(*code, ProblemKind::CannotKeepOwner);
    }
    if (replacing) {
        if (const auto code = keepAttributes(fd.get(), targetName.c_str())) {
            return fail(*code, ProblemKind::CannotKeepAccessRights);
        }
    }
    if (fileCalls().fsync(fd.get()) != 0) return fail(errno, ProblemKind::CannotWriteToDisk);
    if (fileCalls().close(fd.release()) != 0) return fail(errno, ProblemKind::CannotWriteToDisk);
    if (auto problem = readBack(file.m_temporary, target, bytes)) return *std::move(problem);
    return file;
}

Result<ReplacedFile> NewFile::putInPlace(bool tryExchange) && {
    const std::filesystem::path& target = m_target;
    std::filesystem::path oldAt;  // where the replaced file is kept, when it is
    // Exchanged where the system can, so that a write that lands in the old file at the last
    // moment is not lost unseen; renamed where it cannot (no file yet, a file system without
    // exchange), the old file then held open through the rename so that what it held is still
    // seen (exFAT, NTFS through FUSE, many network file systems).
    std::optional<Descriptor> old;
    bool exchangeRenamed = false;
    if (tryExchange &&
        fileCalls().rename(m_temporary.c_str(), target.c_str(), Rename::Exchange) == 0) {
        // A file system may take the exchange and rename all the same (exFAT through FUSE 3).
        struct stat st {};
        if (fileCalls().lstat(m_temporary.c_str(), &st) == 0) {
            oldAt = m_temporary;
        } else {
            exchangeRenamed = true;
        }
    } else if (tryExchange && errno != ENOENT && errno != EINVAL && errno != ENOSYS) {
        return systemProblem(ProblemKind::CannotReplace, target, errno);
    } else {
        if (!tryExchange || errno != ENOENT) {
            old.emplace(fileCalls().open(target.c_str(),
                                         O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
        }
        if (fileCalls().rename(m_temporary.c_str(), target.c_str(), Rename::Replace) != 0) {
            return systemProblem(ProblemKind::CannotReplace, target, errno);
        }
    }
    m_temporary.clear();
    ReplacedFile replaced = old && old->valid() ? ReplacedFile(m_target, std::move(*old))
                                                : ReplacedFile(m_target, std::move(oldAt));
    replaced.exchangeRenamed = exchangeRenamed;
    if (const auto code = syncFolder(folderOf(m_target))) {
        replaced.notSynced = systemProblem(ProblemKind::FolderNotSynced, target, *code);
    }
    return replaced;
}

std::optional<Problem> moveWithoutReplacing(const std::filesystem::path& from,
                                            const std::filesystem::path& to) {
    if (fileCalls().rename(from.c_str(), to.c_str(), Rename::NoReplace) == 0) return std::nullopt;
    return systemProblem(ProblemKind::CannotReplace, to, errno);
}

Result<Descriptor> createExclusive(const std::filesystem::path& path) {
    Descriptor fd(fileCalls().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) return systemProblem(ProblemKind::CannotCreateNewFile, path, errno);
    return fd;
}

bool removeFile(const std::filesystem::path& path) { return fileCalls().unlink(path.c_str()) == 0; }

void removeReplaced(const std::filesystem::path& path, const std::optional<Digest>& /*seen*/) {
    (void)removeFile(path);
}

}  // namespace klas
