// Every way a system call can fail a load or a save, through the seam of the calls, on the
// store the editors use: what the window is told, and that the file and the entries are kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/files/file_calls_posix.h"
#include "platform/files/save_lock.h"
#include "records/record_store.h"
#include "records/register_file.h"
#include "tests/support/save_faults.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

const std::locale kClassic = std::locale::classic();
const std::string kOld = "\"1  A  B  1  \"\r\n";

// LostWrites: a failing stick that takes the new file's writes and its sync and stores
// nothing, so that it reads back as NUL bytes.
enum class Call {
    None,
    StatFolder,
    Read,
    Write,
    Fsync,
    Rename,
    Fchmod,
    Fchown,
    Flock,
    LostWrites,
    Stat,
    Lstat,
    Fstat,
    Access,
    Readlink,
    Unlink,
    Listxattr,
    Getxattr,
    Fsetxattr,
    OpenFolder,
    ReadFolder,       // at once
    ReadFolderLater,  // after its first entry
    OpenReadBack,     // the new file's, to be read back from the device
    ReadBack,
};
Call g_failing = Call::None;
int g_errno = 0;
// A file system without the exchange (many network and FUSE ones): it is refused with EINVAL,
// and a save renames instead.
bool g_noExchange = false;
int g_newFile = -1;     // a descriptor of the new file, while open
int g_entriesRead = 0;  // of the folder's listing last opened

bool failing(Call call) {
    if (g_failing != call) return false;
    errno = g_errno;
    return true;
}

const FileCalls kFaulty = [] {
    FileCalls calls = systemFileCalls();
    calls.open = [](const char* path, int flags, mode_t mode) {
        const bool reading = (flags & O_ACCMODE) == O_RDONLY;
        if (std::string_view(path).ends_with(".tmp") && reading && failing(Call::OpenReadBack)) {
            return -1;
        }
        const int fd = systemFileCalls().open(path, flags, mode);
        if (std::string_view(path).ends_with(".tmp")) g_newFile = fd;
        return fd;
    };
    calls.close = [](int fd) {
        if (fd == g_newFile) g_newFile = -1;  // its number goes to the next file opened
        return systemFileCalls().close(fd);
    };
    calls.read = [](int fd, void* d, size_t n) {
        if (failing(Call::Read) || (fd == g_newFile && failing(Call::ReadBack))) return ssize_t{-1};
        const ssize_t got = systemFileCalls().read(fd, d, n);
        if (got > 0 && fd == g_newFile && g_failing == Call::LostWrites) {
            std::memset(d, 0, static_cast<std::size_t>(got));
        }
        return got;
    };
    calls.write = [](int fd, const void* d, size_t n) {
        return failing(Call::Write) ? ssize_t{-1} : systemFileCalls().write(fd, d, n);
    };
    calls.fsync = [](int fd) { return failing(Call::Fsync) ? -1 : systemFileCalls().fsync(fd); };
    calls.rename = [](const char* a, const char* b, Rename mode) {
        if (g_noExchange && mode == Rename::Exchange) return errno = EINVAL, -1;
        return failing(Call::Rename) ? -1 : systemFileCalls().rename(a, b, mode);
    };
    calls.fchmod = [](int fd, mode_t m) {
        return failing(Call::Fchmod) ? -1 : systemFileCalls().fchmod(fd, m);
    };
    calls.fchown = [](int fd, uid_t u, gid_t g) {
        return failing(Call::Fchown) ? -1 : systemFileCalls().fchown(fd, u, g);
    };
    calls.flock = [](int fd, int op) {
        return failing(Call::Flock) ? -1 : systemFileCalls().flock(fd, op);
    };
    calls.stat = [](const char* p, struct stat* st) {
        // The folder is looked at first, by its identity.
        const bool file = std::string_view(p).ends_with(".dat");
        if (file ? failing(Call::Stat) : failing(Call::StatFolder)) return -1;
        return systemFileCalls().stat(p, st);
    };
    calls.lstat = [](const char* p, struct stat* st) {
        return failing(Call::Lstat) ? -1 : systemFileCalls().lstat(p, st);
    };
    calls.fstat = [](int fd, struct stat* st) {
        return failing(Call::Fstat) ? -1 : systemFileCalls().fstat(fd, st);
    };
    calls.access = [](const char* p, int mode) {
        return failing(Call::Access) ? -1 : systemFileCalls().access(p, mode);
    };
    calls.readlink = [](const char* p, char* t, size_t n) {
        return failing(Call::Readlink) ? ssize_t{-1} : systemFileCalls().readlink(p, t, n);
    };
    calls.unlink = [](const char* p) {
        return failing(Call::Unlink) ? -1 : systemFileCalls().unlink(p);
    };
    calls.listxattr = [](const char* p, char* l, size_t n) {
        return failing(Call::Listxattr) ? ssize_t{-1} : systemFileCalls().listxattr(p, l, n);
    };
    calls.getxattr = [](const char* p, const char* name, void* v, size_t n) {
        return failing(Call::Getxattr) ? ssize_t{-1} : systemFileCalls().getxattr(p, name, v, n);
    };
    calls.fsetxattr = [](int fd, const char* name, const void* v, size_t n, int flags) {
        return failing(Call::Fsetxattr) ? -1 : systemFileCalls().fsetxattr(fd, name, v, n, flags);
    };
    calls.openFolder = [](const char* p) -> DIR* {
        g_entriesRead = 0;
        return failing(Call::OpenFolder) ? nullptr : systemFileCalls().openFolder(p);
    };
    calls.readFolder = [](DIR* folder) -> dirent* {
        const bool later = ++g_entriesRead > 1;
        if (failing(Call::ReadFolder) || (later && failing(Call::ReadFolderLater))) return nullptr;
        return systemFileCalls().readFolder(folder);
    };
    return calls;
}();

TEST(StoreFaults, EveryFailingCallOfASaveIsReportedAndLosesNothing) {
    struct Case {
        const char* name;
        Call call;
        int code;
        SaveStatus status;
        ProblemKind kind;
    };
    using K = ProblemKind;
    const Case cases[] = {
        // Not said to be another folder, nor taken for the same one: a failing disk.
        {"the folder cannot be looked at", Call::StatFolder, EIO, SaveStatus::Failed,
         K::CannotOpen},
        // No change by another program: a file that cannot be read now fails the save.
        {"the file cannot be read any more", Call::Read, EIO, SaveStatus::Failed, K::CannotRead},
        {"the lock cannot be taken", Call::Flock, ENOLCK, SaveStatus::Failed, K::CannotLock},
        {"the disk is full", Call::Write, ENOSPC, SaveStatus::Failed, K::CannotWrite},
        {"the mode cannot be kept", Call::Fchmod, EPERM, SaveStatus::Failed, K::CannotKeepOwner},
        {"the new file cannot be synced", Call::Fsync, EIO, SaveStatus::Failed,
         K::CannotWriteToDisk},
        {"the file cannot be replaced", Call::Rename, EXDEV, SaveStatus::Failed, K::CannotReplace},
        {"the device stored none of it", Call::LostWrites, 0, SaveStatus::Failed, K::NotOnDisk},
        // Reading back is not writing: said as what it is.
        {"the new file cannot be opened to be read back", Call::OpenReadBack, EACCES,
         SaveStatus::Failed, K::CannotReadBack},
        {"the new file cannot be read back", Call::ReadBack, EIO, SaveStatus::Failed,
         K::CannotReadBack},
        {"the file cannot be looked at", Call::Stat, EIO, SaveStatus::Failed, K::CannotOpen},
        {"the open file cannot be looked at", Call::Fstat, EIO, SaveStatus::Failed, K::CannotRead},
        {"whether it is a link cannot be told", Call::Lstat, EACCES, SaveStatus::Failed,
         K::CannotReadLink},
        {"whether it may be written cannot be told", Call::Access, EIO, SaveStatus::Failed,
         K::MayNotBeWritten},
        {"its access rights cannot be listed", Call::Listxattr, EIO, SaveStatus::Failed,
         K::CannotKeepAccessRights},
        {"an access right cannot be read", Call::Getxattr, EIO, SaveStatus::Failed,
         K::CannotKeepAccessRights},
        {"an access right cannot be given", Call::Fsetxattr, EIO, SaveStatus::Failed,
         K::CannotKeepAccessRights},
    };
    for (const Case& c : cases) {
        for (const bool noExchange : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (noExchange ? ", no exchange" : ""));
            test::TempHome home;
            test::writeBytes(test::dataFile(RegisterFile::kFileName), kOld);
            // An attribute of the user's, which a save keeps.
            ASSERT_EQ(
                ::setxattr(test::dataFile(RegisterFile::kFileName).c_str(), "user.klas", "1", 1, 0),
                0)
                << std::strerror(errno);
            FileRecordStore<RegisterFile> store(kClassic, test::dataFile(RegisterFile::kFileName));
            ASSERT_TRUE(store.load().whole());
            ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
            g_failing = c.call;
            g_errno = c.code;
            g_noExchange = noExchange;
            const SaveOutcome outcome = test::saveThrough(store, kFaulty);
            g_failing = Call::None;
            g_noExchange = false;
            EXPECT_EQ(outcome.status, c.status);
            const Problem* problem = outcome.problem            ? &*outcome.problem
                                     : outcome.problems.empty() ? nullptr
                                                                : &outcome.problems.front();
            ASSERT_NE(problem, nullptr);
            EXPECT_EQ(problem->kind, c.kind);
            EXPECT_EQ(problem->code, c.code);
            EXPECT_EQ(test::fileBytes(test::dataFile(RegisterFile::kFileName)), kOld);
            EXPECT_EQ(test::folderListing(test::dataFile(RegisterFile::kFileName).parent_path()),
                      "k318_info.dat\n");
            // The entry is still held, and a later save writes it.
            EXPECT_EQ(store.recordCount(), 2);
            EXPECT_EQ(store.save().status, SaveStatus::Saved);
            EXPECT_EQ(test::fileBytes(test::dataFile(RegisterFile::kFileName)),
                      kOld + "\"2  Lee  Bo  7  \"\r\n");
        }
    }
}

// A sync client removes the data file just as the save reads its access rights to give them
// to the new file: a file gone has none to keep, and the save goes on and saves.
enum class GoneAt { ListingRights, ReadingARight };
GoneAt g_goneAt = GoneAt::ListingRights;
bool g_removeNow = false;

void removedBySyncClient() {
    if (std::exchange(g_removeNow, false)) {
        ::unlink(test::dataFile(RegisterFile::kFileName).c_str());
    }
}

TEST(StoreFaults, ADataFileGoneAsItsAccessRightsAreReadIsNoFailure) {
    FileCalls calls = systemFileCalls();
    calls.listxattr = [](const char* p, char* l, size_t n) {
        if (g_goneAt == GoneAt::ListingRights) removedBySyncClient();
        return systemFileCalls().listxattr(p, l, n);
    };
    calls.getxattr = [](const char* p, const char* name, void* v, size_t n) {
        if (g_goneAt == GoneAt::ReadingARight) removedBySyncClient();
        return systemFileCalls().getxattr(p, name, v, n);
    };
    for (const GoneAt at : {GoneAt::ListingRights, GoneAt::ReadingARight}) {
        SCOPED_TRACE(at == GoneAt::ListingRights ? "listing its rights" : "reading a right");
        test::TempHome home;
        const auto file = test::dataFile(RegisterFile::kFileName);
        test::writeBytes(file, kOld);
        ASSERT_EQ(::setxattr(file.c_str(), "user.klas", "1", 1, 0), 0) << std::strerror(errno);
        FileRecordStore<RegisterFile> store(kClassic, file);
        ASSERT_TRUE(store.load().whole());
        ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
        g_goneAt = at;
        g_removeNow = true;
        const SaveOutcome outcome = test::saveThrough(store, calls);
        g_removeNow = false;
        EXPECT_EQ(outcome.status, SaveStatus::Saved)
            << (outcome.problem ? static_cast<int>(outcome.problem->code) : 0);
        EXPECT_TRUE(outcome.wasRemoved);
        EXPECT_EQ(test::fileBytes(file), kOld + "\"2  Lee  Bo  7  \"\r\n");
        EXPECT_EQ(test::folderListing(file.parent_path()), "k318_info.dat\n");
    }
}

// --- Killed at each step of a replacement without the exchange ------------------------------

// A file system that cannot exchange two files: an SMB share (whose client deletes a file that
// a rename fails to replace, and whose server refuses to replace an open one), or a FAT stick
// (no links; its folder changes reach the device by a sync of the whole file system). The
// process is killed before its KILLAT-th call that changes the folder or syncs it.
struct NoExchange {
    unsigned long type;
    bool links;
};
NoExchange g_kind{};
int g_killAt = 0;
int g_steps = 0;

void stepOrKilled() {
    if (++g_steps == g_killAt) _exit(9);
}

const FileCalls kKilledWithoutExchange = [] {
    FileCalls calls = systemFileCalls();
    calls.fstatfs = [](int fd, struct statfs* st) {
        const int result = systemFileCalls().fstatfs(fd, st);
        st->f_type = static_cast<decltype(st->f_type)>(g_kind.type);
        return result;
    };
    calls.rename = [](const char* from, const char* to, Rename mode) {
        stepOrKilled();
        if (mode == Rename::Exchange) return errno = EINVAL, -1;
        struct stat st {};
        if (mode == Rename::Replace && ::lstat(to, &st) == 0) {
            ::unlink(to);  // the client's own way with a refused replacement
            return errno = EACCES, -1;
        }
        return systemFileCalls().rename(from, to, mode);
    };
    calls.link = [](const char* from, const char* to) {
        stepOrKilled();
        if (!g_kind.links) return errno = EPERM, -1;
        return systemFileCalls().link(from, to);
    };
    calls.unlink = [](const char* path) {
        stepOrKilled();
        return systemFileCalls().unlink(path);
    };
    calls.fsync = [](int fd) {
        stepOrKilled();
        return systemFileCalls().fsync(fd);
    };
    calls.syncfs = [](int fd) {
        stepOrKilled();
        return systemFileCalls().syncfs(fd);
    };
    return calls;
}();

TEST(StoreFaults, KilledAtAnyStepOfASaveWithoutTheExchangeTheNextStartFindsTheRegister) {
    const std::string entered = "\"2  Lee  Bo  7  \"\r\n";
    const std::string later = "\"3  Kay  Al  1  \"\r\n";
    struct Kind {
        const char* name;
        NoExchange kind;
    };
    const Kind kinds[] = {{"SMB", {0xFE534D42, true}}, {"FAT", {0x4d44, false}}};
    for (const Kind& k : kinds) {
        int steps = 0;
        for (int killAt = 1;; ++killAt) {
            SCOPED_TRACE(std::string(k.name) + ", killed before step " + std::to_string(killAt));
            test::TempHome home;
            const auto file = test::dataFile(RegisterFile::kFileName);
            test::writeBytes(file, kOld);
            g_kind = k.kind;
            g_killAt = killAt;
            g_steps = 0;
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                FileRecordStore<RegisterFile> store(kClassic, file);
                if (!store.load().whole() || store.append({"2", "Lee", "Bo", "7"})) _exit(2);
                _exit(test::saveThrough(store, kKilledWithoutExchange).saved() ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            const int code = WEXITSTATUS(status);
            ASSERT_TRUE(code == 0 || code == 9) << "the save failed, status " << code;
            // The next start finds the register: the old one, or the one saved.
            FileRecordStore<RegisterFile> next(kClassic, file);
            const LoadReport loaded = next.load();
            ASSERT_TRUE(loaded.whole());
            ASSERT_FALSE(loaded.missing.has_value());
            const std::string found = test::fileBytes(file);
            EXPECT_TRUE(found == kOld || found == kOld + entered) << found;
            if (code == 0) {
                EXPECT_EQ(found, kOld + entered) << "said saved";
            }
            // And its next save leaves nothing of the killed one's but what it names.
            ASSERT_FALSE(next.append({"3", "Kay", "Al", "1"}));
            const SaveOutcome outcome = next.save();
            ASSERT_TRUE(outcome.saved());
            EXPECT_EQ(test::fileBytes(file), found + later);
            std::string listing = "k318_info.dat\n";
            for (const auto& kept : outcome.leftoversKept) {
                EXPECT_EQ(test::fileBytes(kept), kOld + entered);
                listing += kept.filename().string() + "\n";
            }
            EXPECT_EQ(test::folderListing(file.parent_path()), listing);
            if (code == 0) {
                steps = killAt - 1;
                break;  // the save ended before this step: every step was tried
            }
        }
        std::printf("%s: killed before each of %d steps\n", k.name, steps);
        EXPECT_GE(steps, 5);
    }
}

// The clean-up of killed saves only tidies: a folder that cannot be listed, at once or part
// way, leaves it for a later save, and the save goes on.
TEST(StoreFaults, AFolderThatCannotBeListedLeavesTheTidyingForLater) {
    struct Case {
        const char* name;
        Call call;
        bool leftoverStays;  // the killed save's new file is still there after the save
    };
    const Case cases[] = {
        {"the folder cannot be listed", Call::OpenFolder, true},
        {"its listing fails at once", Call::ReadFolder, true},
        // Whether the leftover came before the failure is the file system's order.
        {"its listing fails part way", Call::ReadFolderLater, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const auto file = test::dataFile(RegisterFile::kFileName);
        test::writeBytes(file, kOld);
        const auto leftover = file.parent_path() / ".k318_info.dat.abcdefgh.tmp";
        test::writeBytes(leftover, kOld);  // a killed save's, whose lines the file holds
        FileRecordStore<RegisterFile> store(kClassic, file);
        ASSERT_TRUE(store.load().whole());
        ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
        g_failing = c.call;
        g_errno = EIO;
        const SaveOutcome outcome = test::saveThrough(store, kFaulty);
        g_failing = Call::None;
        EXPECT_EQ(outcome.status, SaveStatus::Saved);
        const std::string saved = kOld + "\"2  Lee  Bo  7  \"\r\n";
        EXPECT_EQ(test::fileBytes(file), saved);
        if (c.leftoverStays) {
            EXPECT_EQ(test::fileBytes(leftover), kOld);
        }
        // The next save tidies what is left.
        EXPECT_EQ(store.save().status, SaveStatus::Saved);
        EXPECT_EQ(test::fileBytes(file), saved);
        EXPECT_EQ(test::folderListing(file.parent_path()), "k318_info.dat\n");
    }
}

TEST(StoreFaults, AFirstSaveThatFailsLeavesNoFileAndSaysSo) {
    struct Case {
        const char* name;
        Call call;
        int code;
        ProblemKind kind;
    };
    const Case cases[] = {
        {"the disk is full", Call::Write, ENOSPC, ProblemKind::CannotWrite},
        {"the new file cannot be synced", Call::Fsync, EIO, ProblemKind::CannotWriteToDisk},
        {"the new file cannot be put in place", Call::Rename, EIO, ProblemKind::CannotReplace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const auto file = test::dataFile(RegisterFile::kFileName);
        FileRecordStore<RegisterFile> store(kClassic, file);
        ASSERT_TRUE(store.load().missing.has_value());
        ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
        g_failing = c.call;
        g_errno = c.code;
        const SaveOutcome outcome = test::saveThrough(store, kFaulty);
        g_failing = Call::None;
        EXPECT_EQ(outcome.status, SaveStatus::Failed);
        ASSERT_TRUE(outcome.problem);
        EXPECT_EQ(outcome.problem->kind, c.kind);
        EXPECT_EQ(outcome.problem->code, c.code);
        EXPECT_EQ(test::fileBytes(file), "<missing>");
        EXPECT_EQ(test::folderListing(file.parent_path()), "");
        EXPECT_EQ(store.save().status, SaveStatus::Saved);
        EXPECT_EQ(test::fileBytes(file), "\"2  Lee  Bo  7  \"\r\n");
    }
}

// Whether another save could take the folder's lock while this one put its file in place.
std::filesystem::path g_lockedFolder;
std::optional<bool> g_lockFreeAtRename;

TEST(StoreFaults, TheSaveLockIsHeldFromTheReadToThePlaceWithOrWithoutTheExchange) {
    FileCalls calls = systemFileCalls();
    calls.rename = [](const char* a, const char* b, Rename mode) {
        if (g_noExchange && mode == Rename::Exchange) return errno = EINVAL, -1;
        g_lockFreeAtRename = FolderLock::take(g_lockedFolder, std::chrono::milliseconds(0)).ok();
        return systemFileCalls().rename(a, b, mode);
    };
    for (const bool noExchange : {false, true}) {
        SCOPED_TRACE(noExchange ? "no exchange" : "exchange");
        test::TempHome home;
        const auto file = test::dataFile(RegisterFile::kFileName);
        test::writeBytes(file, kOld);
        g_lockedFolder = file.parent_path();
        g_lockFreeAtRename.reset();
        FileRecordStore<RegisterFile> store(kClassic, file);
        ASSERT_TRUE(store.load().whole());
        ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
        g_noExchange = noExchange;
        EXPECT_EQ(test::saveThrough(store, calls).status, SaveStatus::Saved);
        g_noExchange = false;
        ASSERT_TRUE(g_lockFreeAtRename.has_value());
        EXPECT_FALSE(*g_lockFreeAtRename);
        EXPECT_EQ(test::fileBytes(file), kOld + "\"2  Lee  Bo  7  \"\r\n");
    }
}

TEST(StoreFaults, ALinkThatCannotBeReadIsSaidSoAndLeftAsItIs) {
    test::TempHome home;
    const auto file = test::dataFile(RegisterFile::kFileName);
    const auto real = home.path() / "elsewhere.dat";
    test::writeBytes(real, kOld);
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::create_symlink(real, file);
    FileRecordStore<RegisterFile> store(kClassic, file);
    ASSERT_TRUE(store.load().whole());
    ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
    g_failing = Call::Readlink;
    g_errno = EIO;
    const SaveOutcome outcome = test::saveThrough(store, kFaulty);
    g_failing = Call::None;
    EXPECT_EQ(outcome.status, SaveStatus::Failed);
    ASSERT_TRUE(outcome.problem);
    EXPECT_EQ(outcome.problem->kind, ProblemKind::CannotReadLink);
    EXPECT_EQ(outcome.problem->code, EIO);
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(test::fileBytes(real), kOld);
}

TEST(StoreFaults, ANewFileThatCannotBeRemovedAfterAFailureIsTidiedByTheNextSave) {
    test::TempHome home;
    const auto file = test::dataFile(RegisterFile::kFileName);
    test::writeBytes(file, kOld);
    FileRecordStore<RegisterFile> store(kClassic, file);
    ASSERT_TRUE(store.load().whole());
    ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
    // The disk fills, and the new file's clean-up fails too.
    static int s_writes;
    s_writes = 0;
    FileCalls calls = kFaulty;
    calls.write = [](int fd, const void* d, size_t n) -> ssize_t {
        if (++s_writes > 1) return errno = ENOSPC, -1;
        return systemFileCalls().write(fd, d, n < 5 ? n : 5);  // a part written first
    };
    g_failing = Call::Unlink;
    g_errno = EIO;
    const SaveOutcome outcome = test::saveThrough(store, calls);
    g_failing = Call::None;
    EXPECT_EQ(outcome.status, SaveStatus::Failed);
    ASSERT_TRUE(outcome.problem);
    EXPECT_EQ(outcome.problem->kind, ProblemKind::CannotWrite);
    EXPECT_EQ(test::fileBytes(file), kOld);
    EXPECT_NE(test::folderListing(file.parent_path()), "k318_info.dat\n");  // it stayed
    EXPECT_EQ(store.save().status, SaveStatus::Saved);
    EXPECT_EQ(test::fileBytes(file), kOld + "\"2  Lee  Bo  7  \"\r\n");
    EXPECT_EQ(test::folderListing(file.parent_path()), "k318_info.dat\n");
}

TEST(StoreFaults, AFileThatCannotBeReadIsNeverTakenForAMissingOne) {
    for (const int code : {EACCES, EIO}) {
        SCOPED_TRACE(code);
        test::TempHome home;
        test::writeBytes(test::dataFile(RegisterFile::kFileName), kOld);
        FileRecordStore<RegisterFile> store(kClassic, test::dataFile(RegisterFile::kFileName));
        g_failing = Call::Read;
        g_errno = code;
        FileCallsOverride seam(kFaulty);
        const LoadReport report = store.load();
        EXPECT_FALSE(report.missing.has_value());
        ASSERT_EQ(report.problems.size(), 1u);
        EXPECT_EQ(report.problems[0].kind, ProblemKind::CannotRead);
        ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
        // Still unreadable at the save: refused, the file left as it is.
        EXPECT_EQ(store.save().status, SaveStatus::NotReadWhole);
        g_failing = Call::None;
        EXPECT_EQ(test::fileBytes(test::dataFile(RegisterFile::kFileName)), kOld);
    }
}

TEST(StoreFaults, AFileGrownPastTheBoundSinceTheLoadIsLeftAlone) {
    test::TempHome home;
    test::writeBytes(test::dataFile(RegisterFile::kFileName), kOld);
    FileRecordStore<RegisterFile> store(kClassic, test::dataFile(RegisterFile::kFileName));
    ASSERT_TRUE(store.load().whole());
    ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
    std::filesystem::resize_file(test::dataFile(RegisterFile::kFileName),
                                 RegisterFile::kMaxFileBytes + 1);
    const SaveOutcome outcome = store.save();
    EXPECT_EQ(outcome.status, SaveStatus::ChangedNotWhole);
    ASSERT_EQ(outcome.problems.size(), 1u);
    EXPECT_EQ(outcome.problems[0].kind, ProblemKind::TooLarge);
    EXPECT_EQ(std::filesystem::file_size(test::dataFile(RegisterFile::kFileName)),
              RegisterFile::kMaxFileBytes + 1);
}

}  // namespace
}  // namespace klas
