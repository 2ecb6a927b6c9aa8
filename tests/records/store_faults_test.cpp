// Every way a system call can fail a load or a save, through the seam of the calls, on the
// store the editors use: what the window is told, and that the file and the entries are kept.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/file_calls_posix.h"
#include "platform/save_lock.h"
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
enum class Call { None, Read, Write, Fsync, Rename, Fchmod, Fchown, Flock, LostWrites };
Call g_failing = Call::None;
int g_errno = 0;
// A file system without the exchange (many network and FUSE ones): it is refused with EINVAL,
// and a save renames instead.
bool g_noExchange = false;
int g_newFile = -1;  // a descriptor of the new file, while open

bool failing(Call call) {
    if (g_failing != call) return false;
    errno = g_errno;
    return true;
}

const FileCalls kFaulty = [] {
    FileCalls calls = systemFileCalls();
    calls.open = [](const char* path, int flags, mode_t mode) {
        const int fd = systemFileCalls().open(path, flags, mode);
        if (std::string_view(path).ends_with(".tmp")) g_newFile = fd;
        return fd;
    };
    calls.close = [](int fd) {
        if (fd == g_newFile) g_newFile = -1;  // its number goes to the next file opened
        return systemFileCalls().close(fd);
    };
    calls.read = [](int fd, void* d, size_t n) {
        if (failing(Call::Read)) return ssize_t{-1};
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
        // No change by another program: a file that cannot be read now fails the save.
        {"the file cannot be read any more", Call::Read, EIO, SaveStatus::Failed, K::CannotRead},
        {"the lock cannot be taken", Call::Flock, ENOLCK, SaveStatus::Failed, K::CannotLock},
        {"the disk is full", Call::Write, ENOSPC, SaveStatus::Failed, K::CannotWrite},
        {"the mode cannot be kept", Call::Fchmod, EPERM, SaveStatus::Failed, K::CannotKeepOwner},
        {"the new file cannot be synced", Call::Fsync, EIO, SaveStatus::Failed,
         K::CannotWriteToDisk},
        {"the file cannot be replaced", Call::Rename, EXDEV, SaveStatus::Failed, K::CannotReplace},
        {"the device stored none of it", Call::LostWrites, 0, SaveStatus::Failed, K::NotOnDisk},
    };
    for (const Case& c : cases) {
        for (const bool noExchange : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (noExchange ? ", no exchange" : ""));
            test::TempHome home;
            test::writeBytes(test::dataFile(RegisterFile::kFileName), kOld);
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
