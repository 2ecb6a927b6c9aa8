#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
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
// file had: nothing that the file system held is lost then. A first save (no OWNER) loses
// nothing either where the file system gives its files an owner other than the user who
// made them (a stick mounted by root for everyone), or has no such call at all.
bool keptByTheFileSystem(int error, int fd, const struct stat* owner, std::optional<mode_t> mode,
                         bool firstSave) {
    if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EINVAL &&
        error != ENOSYS) {
        return false;
    }
    struct stat now {};
    if (fileCalls().fstat(fd, &now) != 0) return false;
    if (firstSave) return error != EPERM || now.st_uid != ::geteuid();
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
        return keptByTheFileSystem(error, fd, owner, wanted, old == nullptr) ? std::nullopt
                                                                             : std::optional(error);
    };
    if (old != nullptr) {
        if (::geteuid() == 0) {
            if (fileCalls().fchown(fd, old->st_uid, old->st_gid) != 0) {
                if (auto error = failed(old, std::nullopt)) return error;
            }
        } else if (old->st_gid != ::getegid() &&
                   fileCalls().fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0) {
            // Not a member of the old group: the file takes the user's, as any new file would.
            if (errno != EPERM) {
                if (auto error = failed(old, std::nullopt)) return error;
            }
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
// them, as "system.posix_acl_access"), none when the system keeps none or the file has gone
// meanwhile (a sync client removed it: there is no ACL to keep then); the errno when they
// cannot be listed.
std::optional<int> attributeNames(const char* path, std::vector<std::string>& names) {
    std::string list;
    for (int attempt = 0;; ++attempt) {
        const ssize_t size = fileCalls().listxattr(path, nullptr, 0);
        if (size < 0 && (keepsNoAttributes(errno) || errno == ENOENT)) return std::nullopt;
        if (size < 0) return errno;
        if (size == 0) return std::nullopt;
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = fileCalls().listxattr(path, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno == ENOENT) return std::nullopt;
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
        if (size < 0 && errno == ENODATA) continue;            // gone meanwhile
        if (size < 0 && errno == ENOENT) return std::nullopt;  // the file with it
        if (size < 0) return errno;
        value.resize(static_cast<std::size_t>(size));
        size = fileCalls().getxattr(path, name.c_str(), value.data(), value.size());
        if (size < 0 && errno == ENOENT) return std::nullopt;
        if (size < 0) return errno;
        value.resize(static_cast<std::size_t>(size));
        if (fileCalls().fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
            const bool mustKeep = name.starts_with("user.") || name.starts_with("system.");
            if (mustKeep || (errno != EPERM && errno != ENOTSUP)) return errno;
        }
    }
    return std::nullopt;
}

// What fstatfs calls the file systems whose folders a save treats apart.
constexpr unsigned long kMsdosMagic = 0x4d44;      // vfat and msdos
constexpr unsigned long kExfatMagic = 0x2011BAB0;  // the kernel's exFAT
constexpr unsigned long kFuseMagic = 0x65735546;   // FUSE and fuseblk: exFAT, NTFS, sshfs, ...

// The data folder, open, and how its file system takes a replacement.
struct Folder {
    Descriptor fd;
    int openError = 0;  // why it could not be opened, when it could not
    // A folder's fsync alone does not bring its renames to the device: FAT's and exFAT's
    // folder sectors and tables wait for the writeback, and a FUSE file system may keep them.
    // The whole file system is synced there too, after each step of a replacement.
    bool syncsWhole = false;
    // An exchange is one step on the device, too: not on FAT, whose two folder entries are
    // written apart, nor through FUSE, where exFAT takes it and renames instead.
    bool exchanges = true;
};

Folder openFolder(const std::filesystem::path& path) {
    Folder folder{
        Descriptor(fileCalls().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0))};
    if (!folder.fd.valid()) {
        folder.openError = errno;
        return folder;
    }
    struct statfs fs {};
    if (fileCalls().fstatfs(folder.fd.get(), &fs) != 0) return folder;  // as most are
    switch (static_cast<unsigned long>(fs.f_type)) {
        case kMsdosMagic:
        case kExfatMagic:
        case kFuseMagic:
            folder.syncsWhole = true;
            folder.exchanges = false;
            break;
        default:
            break;
    }
    return folder;
}

// Brings what was changed in FOLDER to the device; the errno when it cannot. Where the whole
// file system is synced, the folder's fsync follows: syncfs writes the folder sectors and the
// tables but does not flush the device's cache (FAT has no sync of its own), which the
// folder's fsync does.
std::optional<int> sync(const Folder& folder) {
    if (!folder.fd.valid()) return folder.openError;
    const int fd = folder.fd.get();
    if (folder.syncsWhole && fileCalls().syncfs(fd) != 0) return errno;
    if (fileCalls().fsync(fd) != 0) return errno;
    return std::nullopt;
}

// True when ERROR says that the file system gives no file a second name (FAT: EPERM).
bool makesNoLinks(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS ||
           error == EMLINK || error == EACCES;
}

// Gives the file FROM the name TO when no file has it, and takes FROM's name away: by a link,
// which no file system makes over another file, or where there are none by a rename that
// replaces nothing. 0, or the errno (EEXIST when another file has TO).
int placeWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (fileCalls().link(from.c_str(), to.c_str()) == 0) {
        // A second name left by a failure here holds what the data file does: tidied later.
        (void)fileCalls().unlink(from.c_str());
        return 0;
    }
    if (!makesNoLinks(errno)) return errno;
    // Looked at first, for a FUSE file system that takes a rename's flags and ignores them.
    struct stat st {};
    if (fileCalls().lstat(to.c_str(), &st) == 0) return EEXIST;
    if (fileCalls().rename(from.c_str(), to.c_str(), Rename::NoReplace) == 0) return 0;
    // No flags taken at all (NFS): the look above was the last.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (fileCalls().rename(from.c_str(), to.c_str(), Rename::Replace) == 0) return 0;
    return errno;
}

// Where the versions stand once a new file took the target's place beside the old one.
struct Moved {
    std::filesystem::path old;  // the file that stood there, under its second name
    std::filesystem::path met;  // one that another program put there meanwhile, likewise
    std::optional<int> notSynced;
};

// Puts the new file at TEMPORARY in TARGET's place where the system cannot exchange two
// files, so that every version has a name of its own at every instant and none is replaced
// unseen: the new file first renamed to say that it is whole (a crash from here on leaves a
// copy that the next start puts back), the old one then to a second name (never held open:
// an SMB client deletes an open file that a rename fails to replace), and the new one put in
// the free place without replacing anything. TEMPORARY follows the new file until it is in
// place, then is empty. On failure the old file is back in its place.
Result<Moved> moveInBesideTheOld(std::filesystem::path& temporary,
                                 const std::filesystem::path& target, const Folder& folder) {
    std::mt19937 random(std::random_device{}());
    Moved moved;
    auto synced = [&] {
        if (auto code = sync(folder); code && !moved.notSynced) moved.notSynced = code;
    };
    auto failed = [&](int code) { return systemProblem(ProblemKind::CannotReplace, target, code); };
    std::filesystem::path whole = temporaryName(target, random, kWholeEnd);
    if (fileCalls().rename(temporary.c_str(), whole.c_str(), Rename::Replace) != 0) {
        return failed(errno);
    }
    temporary = whole;
    if (folder.syncsWhole) synced();
    std::filesystem::path old = temporaryName(target, random, kReplacedEnd);
    if (fileCalls().rename(target.c_str(), old.c_str(), Rename::Replace) != 0) {
        if (errno != ENOENT) return failed(errno);
        old.clear();  // no file yet, or removed by another program
    } else if (folder.syncsWhole) {
        synced();
    }
    int error = placeWithoutReplacing(whole, target);
    if (error == EEXIST) {
        // Another program put a file there meanwhile: it gets a second name too.
        std::filesystem::path met = temporaryName(target, random, kReplacedEnd);
        if (fileCalls().rename(target.c_str(), met.c_str(), Rename::Replace) == 0) {
            moved.met = std::move(met);
        }
        error = placeWithoutReplacing(whole, target);
    }
    if (error != 0) {
        // Where another file stands by now, the old one stays under its second name, which
        // the next save tidies: kept aside unless the data file holds all of it.
        if (!old.empty()) (void)placeWithoutReplacing(old, target);
        if (!moved.met.empty()) (void)placeWithoutReplacing(moved.met, target);
        return failed(error);
    }
    temporary.clear();
    moved.old = std::move(old);
    synced();
    return moved;
}

// Reads the new file at PATH from the device itself, not from the cache that the writes filled:
// a failing stick can take writes and a sync without storing them. Opened anew, as some FUSE
// file systems show what was written only after the file is closed. The Problem when it does
// not read back as BYTES.
std::optional<Problem> readBack(const std::filesystem::path& path,
                                const std::filesystem::path& target, const std::string& bytes) {
    Descriptor fd(fileCalls().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!fd.valid()) return systemProblem(ProblemKind::CannotReadBack, target, errno);
    (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    auto same = readsAs(fd, target, bytes);
    if (!same) {
        Problem problem = same.error();
        problem.kind = ProblemKind::CannotReadBack;
        return problem;
    }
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
    const Folder folder = openFolder(folderOf(target));
    // Exchanged where the system can, so that a write that lands in the old file at the last
    // moment is not lost unseen; elsewhere each version gets a name of its own.
    if (tryExchange && folder.exchanges) {
        if (fileCalls().rename(m_temporary.c_str(), target.c_str(), Rename::Exchange) == 0) {
            // A file system may take the exchange and rename all the same.
            struct stat st {};
            const bool renamed = fileCalls().lstat(m_temporary.c_str(), &st) != 0;
            ReplacedFile replaced(m_target, renamed ? std::filesystem::path() : m_temporary);
            m_temporary.clear();
            replaced.exchangeRenamed = renamed;
            if (const auto code = sync(folder)) {
                replaced.notSynced = systemProblem(ProblemKind::FolderNotSynced, target, *code);
            }
            return replaced;
        }
        // ENOENT: no file yet, which takes no exchange.
        if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) {
            return systemProblem(ProblemKind::CannotReplace, target, errno);
        }
    }
    auto moved = moveInBesideTheOld(m_temporary, target, folder);
    if (!moved) return moved.error();
    ReplacedFile replaced(m_target, std::move(moved.value().old));
    if (!moved->met.empty()) {
        replaced.metOnTheWay.reset(new ReplacedFile(m_target, moved->met));
    }
    if (moved->notSynced) {
        replaced.notSynced = systemProblem(ProblemKind::FolderNotSynced, target, *moved->notSynced);
    }
    return replaced;
}

std::optional<Problem> moveWithoutReplacing(const std::filesystem::path& from,
                                            const std::filesystem::path& to) {
    // As a new file takes a free place: NFS takes no flags to a rename, FAT no links.
    const int error = placeWithoutReplacing(from, to);
    if (error == 0) return std::nullopt;
    return systemProblem(ProblemKind::CannotReplace, to, error);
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
