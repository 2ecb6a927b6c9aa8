// The data files among what else is on disk: links, owners, things that are not files, huge
// files, files a save would change, other writers and the leftovers of killed saves.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files/file_calls_posix.h"
#include "platform/files/save_lock.h"
#include "records/marks_file.h"
#include "records/record_store.h"
#include "records/register_file.h"
#include "tests/support/save_faults.h"
#include "tests/support/tables.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

const char* const kHelper = SAVE_REGISTER_PATH;
const std::locale kClassic = std::locale::classic();
const std::string kOld = "\"1  A  B  1  \"\r\n";
const std::string kOldPlusNine = kOld + "\"9  Kay  Al  1  \"\r\n";

using Clock = std::chrono::steady_clock;

std::filesystem::path registerPath() { return test::dataFile(RegisterFile::kFileName); }

// Run from a copy in the temporary home, where another user can reach it wherever the build is.
int runHelper(const std::string& prefix, const std::string& id) {
    const std::string helper =
        test::runnableByAll(kHelper, std::filesystem::path(::getenv("HOME"))).string();
    return test::exitStatus(prefix + " " + helper + " once " + id + " 2>/dev/null");
}

bool isLink(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// --- Symbolic links -------------------------------------------------------------------------

TEST(DataSafety, SavingThroughALinkKeepsTheLinkAndWritesItsTarget) {
    struct Case {
        const char* name;
        bool relative;
        bool dangling;
        bool linkTheFolder;
    };
    const Case cases[] = {
        {"absolute link to the file", false, false, false},
        {"relative link to the file", true, false, false},
        {"dangling link", false, true, false},
        {"the data folder is a link", false, false, true},
        {"the data folder is a dangling link", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const auto synced = home.path() / "Sync" / "class";
        std::filesystem::create_directories(synced);
        const auto target = synced / (c.linkTheFolder ? "k318_info.dat" : "register.dat");
        if (!c.dangling) test::writeBytes(target, kOld);
        if (c.linkTheFolder) {
            if (c.dangling) {
                std::filesystem::remove(synced);
            } else {
                std::filesystem::rename(synced, home.path() / "Sync" / "klas318");
            }
            std::filesystem::create_directory_symlink(home.path() / "Sync" / "klas318",
                                                      home.path() / "klas318");
        } else {
            std::filesystem::create_directories(registerPath().parent_path());
            std::filesystem::create_symlink(
                c.relative ? "../Sync/class/register.dat" : target.string(), registerPath());
        }
        ASSERT_EQ(runHelper("", "9"), 0);
        const auto written =
            c.linkTheFolder ? home.path() / "Sync" / "klas318" / target.filename() : target;
        EXPECT_EQ(test::fileBytes(written), c.dangling ? "\"9  Kay  Al  1  \"\r\n" : kOldPlusNine);
        EXPECT_TRUE(isLink(c.linkTheFolder ? home.path() / "klas318" : registerPath()));
        EXPECT_EQ(test::folderListing(written.parent_path()), written.filename().string() + "\n");
        if (!c.linkTheFolder) {
            EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
        }
    }
}

TEST(DataSafety, ALinkToALinkIsFollowedToTheEndAndLeftoversThereAreRemoved) {
    test::TempHome home;
    const auto sync = home.path() / "Sync";
    std::filesystem::create_directories(sync);
    test::writeBytes(sync / "register.dat", kOld);
    std::filesystem::create_symlink(sync / "register.dat", sync / "current.dat");
    std::filesystem::create_directories(registerPath().parent_path());
    std::filesystem::create_symlink(sync / "current.dat", registerPath());
    // What a killed save left beside the target, where saves of it write: a record cut short
    // that the file holds whole.
    test::writeBytes(sync / ".register.dat.dead0000.tmp", "\"1  A");
    ASSERT_EQ(runHelper("", "9"), 0);
    EXPECT_EQ(test::fileBytes(sync / "register.dat"), kOldPlusNine);
    EXPECT_TRUE(isLink(registerPath()));
    EXPECT_TRUE(isLink(sync / "current.dat"));
    EXPECT_EQ(test::folderListing(sync), "current.dat\nregister.dat\n");
}

TEST(DataSafety, AHardLinkKeepsTheOldContentAsABackupDoes) {
    test::TempHome home;
    test::writeBytes(registerPath(), kOld);
    const auto backup = home.path() / "backup-k318_info.dat";
    std::filesystem::create_hard_link(registerPath(), backup);
    ASSERT_EQ(runHelper("", "9"), 0);
    EXPECT_EQ(test::fileBytes(registerPath()), kOldPlusNine);
    EXPECT_EQ(test::fileBytes(backup), kOld);
    EXPECT_EQ(std::filesystem::hard_link_count(registerPath()), 1u);
}

TEST(DataSafety, ALoopOfLinksIsReportedNotFollowedForever) {
    test::TempHome home;
    std::filesystem::create_directories(registerPath().parent_path());
    std::filesystem::create_symlink("k318_info.dat", registerPath());
    const auto error = test::saveTable<RegisterFile>(registerPath(), RegisterFile::Table{});
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, ELOOP);
    EXPECT_TRUE(isLink(registerPath()));
}

// --- Owner, group and mode ------------------------------------------------------------------

class Owners : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to other users";
        if (!test::onPath("setpriv")) GTEST_SKIP() << "setpriv is not installed";
        std::filesystem::create_directories(registerPath().parent_path());
        // Reachable and writable by the user nobody, as a teacher's own folder would be.
        ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(registerPath().parent_path().c_str(), kNobody, kNobody), 0);
        test::writeBytes(registerPath(), kOld);
    }
    static struct stat statOf(const std::filesystem::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st;
    }
    static constexpr uid_t kNobody = 65534;
    static constexpr gid_t kOtherGroup = 100;  // "users" on Debian
    test::TempHome home;
};

TEST_F(Owners, RootSavingAnotherUsersFileLeavesItTheirs) {
    ASSERT_EQ(::chown(registerPath().c_str(), kNobody, kOtherGroup), 0);
    ASSERT_EQ(::chmod(registerPath().c_str(), 0640), 0);
    ASSERT_EQ(runHelper("", "9"), 0);
    const struct stat st = statOf(registerPath());
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kOtherGroup);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(test::fileBytes(registerPath()), kOldPlusNine);
}

TEST_F(Owners, AUserKeepsTheGroupTheyBelongToAndCannotKeepOneTheyDoNot) {
    for (const bool member : {true, false}) {
        SCOPED_TRACE(member ? "member of the file's group" : "not a member");
        test::writeBytes(registerPath(), kOld);
        ASSERT_EQ(::chown(registerPath().c_str(), kNobody, kOtherGroup), 0);
        ASSERT_EQ(::chmod(registerPath().c_str(), 0664), 0);
        const std::string groups = member ? "--groups=100" : "--clear-groups";
        ASSERT_EQ(runHelper("setpriv --reuid=65534 --regid=65534 " + groups +
                                " env HOME=" + home.path().string(),
                            "9"),
                  0);
        const struct stat st = statOf(registerPath());
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, member ? kOtherGroup : kNobody);
        EXPECT_EQ(st.st_mode & 07777, 0664u);
        EXPECT_EQ(test::fileBytes(registerPath()), kOldPlusNine);
    }
}

TEST_F(Owners, AclAndExtendedAttributesSurviveASave) {
    for (const char* tool : {"setfacl", "getfacl", "setfattr", "getfattr", "runuser"}) {
        if (!test::onPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    const std::string file = registerPath().string();
    // A colleague (nobody) given write access by an ACL alone; the group may only read.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(test::exitStatus("setfacl -m u:nobody:rw " + file), 0);
    if (test::exitStatus("setfattr -n user.klas.note -v kept " + file + " 2>/dev/null") != 0) {
        GTEST_SKIP() << "this file system keeps no user attributes";
    }
    const auto rights = [&] {
        return test::commandOutput("getfacl -c " + file + " 2>&1; getfattr -d " + file +
                                   " 2>&1 | grep -v '^# file'");
    };
    const std::string before = rights();
    ASSERT_NE(before.find("user:nobody:rw-"), std::string::npos) << before;
    ASSERT_NE(before.find("user.klas.note=\"kept\""), std::string::npos) << before;
    ASSERT_EQ(runHelper("", "9"), 0);
    EXPECT_EQ(rights(), before);
    const struct stat st = statOf(registerPath());
    EXPECT_EQ(st.st_mode & 07777, 0660u);  // the group bits are the ACL's mask, as before
    // The colleague can still write, and someone with no entry still cannot.
    EXPECT_EQ(test::exitStatus("runuser -u nobody -- sh -c 'printf x >> " + file + "'"), 0);
    EXPECT_NE(test::exitStatus("runuser -u daemon -- sh -c 'printf x >> " + file + "' 2>/dev/null"),
              0);
    EXPECT_EQ(test::fileBytes(registerPath()), kOldPlusNine + "x");
}

// --- Things that are not regular files, and files too large to be data files ---------------

// What a load in a child process found first.
struct Found {
    AnyProblemKind kind = ProblemKind::PastEnd;  // until a child says otherwise
    FileType fileType;
    std::uintmax_t number;
};

// Loads PATH in a child process, so that a load that blocked would show as a time-out here
// rather than hang the test; the child's exit status: 0 loaded whole, 1 a problem, 2 blocked.
int loadInChild(const std::filesystem::path& path, Found* found) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        RegisterFile::Table table;
        const LoadReport report = test::loadTable<RegisterFile>(path, table, kClassic);
        if (!report.whole()) {
            const Problem& first = report.problems.front();
            const Found what{first.kind, first.fileType, first.number};
            (void)!::write(pipeFds[1], &what, sizeof what);
        }
        _exit(report.whole() ? 0 : 1);
    }
    ::close(pipeFds[1]);
    const auto until = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ::close(pipeFds[0]);
            return 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Found what{};
    const ssize_t n = ::read(pipeFds[0], &what, sizeof what);
    ::close(pipeFds[0]);
    if (found != nullptr && n == static_cast<ssize_t>(sizeof what)) *found = what;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DataSafety, WhatIsNotARegularFileIsReportedWithoutWaiting) {
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path&);
        FileType type;
    };
    const Case cases[] = {
        {"FIFO with no writer", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         FileType::Fifo},
        {"endless device", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
         FileType::Device},
        {"socket",
         [](const auto& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         FileType::Socket},
        {"folder", [](const auto& p) { std::filesystem::create_directories(p); }, FileType::Folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        std::filesystem::create_directories(registerPath().parent_path());
        c.make(registerPath());
        Found found{};
        EXPECT_EQ(loadInChild(registerPath(), &found), 1);
        EXPECT_EQ(found.kind, ProblemKind::NotAFile);
        EXPECT_EQ(found.fileType, c.type);
        // A save refuses it too and leaves it as it is.
        FileRecordStore<RegisterFile> store(kClassic, test::dataFile(RegisterFile::kFileName));
        ASSERT_FALSE(store.load().whole());
        ASSERT_FALSE(store.append({"9", "Kay", "Al", "1"}).has_value());
        EXPECT_EQ(store.save().status, SaveStatus::NotReadWhole);
        EXPECT_FALSE(std::filesystem::is_regular_file(registerPath()));
    }
}

TEST(DataSafety, FilesLargerThanThirtyRecordsCanTakeAreNotRead) {
    struct Case {
        const char* name;
        std::uintmax_t size;
        bool refused;
    };
    const Case cases[] = {
        {"2 GiB sparse file", std::uintmax_t{2} << 30, true},
        {"200 MB single line", 200'000'000, true},
        {"one byte over the bound", RegisterFile::kMaxFileBytes + 1, true},
        {"exactly the bound", RegisterFile::kMaxFileBytes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        test::writeBytes(registerPath(), "");
        std::filesystem::resize_file(registerPath(), c.size);  // zeros: one endless line
        const auto started = Clock::now();
        Found found{};
        const int status = loadInChild(registerPath(), &found);
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
        EXPECT_EQ(status, 1);
        if (c.refused) {
            EXPECT_EQ(found.kind, ProblemKind::TooLarge);
            EXPECT_EQ(found.number, 3932400u);
        } else {
            EXPECT_EQ(found.kind, RecordKind::ZeroedFile);  // read, and found no register
        }
    }
    // The marks file's bound is its own, far smaller one.
    test::TempHome home;
    test::writeBytes(test::dataFile(MarksFile::kFileName),
                     std::string(MarksFile::kMaxFileBytes + 1, '1'));
    MarksFile::Table table;
    const LoadReport report =
        test::loadTable<MarksFile>(test::dataFile(MarksFile::kFileName), table);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].kind, ProblemKind::TooLarge);
    EXPECT_EQ(report.problems[0].number, 1470u);
}

// --- Another writer -------------------------------------------------------------------------

TEST(DataSafety, ASecondProcessSavingMeanwhileKeepsItsRecordsAndOurs) {
    test::TempHome home;
    test::writeBytes(registerPath(), kOld);
    FileRecordStore<RegisterFile> store(kClassic, test::dataFile(RegisterFile::kFileName));
    ASSERT_TRUE(store.load().whole());
    ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
    ASSERT_EQ(runHelper("", "9"), 0);  // another program saves in between

    const SaveOutcome outcome = store.save();
    EXPECT_EQ(outcome.status, SaveStatus::Saved);
    EXPECT_TRUE(outcome.changedOnDisk);
    EXPECT_EQ(outcome.recordCount, 3);
    EXPECT_EQ(outcome.entered, 1);
    const std::string merged = kOldPlusNine + "\"2  Lee  Bo  7  \"\r\n";
    EXPECT_EQ(test::fileBytes(registerPath()), merged);
    EXPECT_EQ(store.recordCount(), 3);
    EXPECT_EQ(store.displayText(2), "9  Kay  Al  1");

    // Unchanged since: a save writes the same again and says nothing of another program.
    const SaveOutcome again = store.save();
    EXPECT_EQ(again.status, SaveStatus::Saved);
    EXPECT_FALSE(again.changedOnDisk);
    EXPECT_EQ(test::fileBytes(registerPath()), merged);
}

TEST(DataSafety, AChangeByContentAloneIsFoundAndTheFileCreatedMeanwhileIsKept) {
    test::TempHome home;
    FileRecordStore<RegisterFile> store(kClassic, test::dataFile(RegisterFile::kFileName));
    ASSERT_TRUE(store.load().missing.has_value());
    ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
    // Written with the same size and time stamp as what it replaced would not hide it either.
    test::writeBytes(registerPath(), kOld);
    const SaveOutcome outcome = store.save();
    EXPECT_TRUE(outcome.changedOnDisk);
    EXPECT_EQ(test::fileBytes(registerPath()), kOld + "\"2  Lee  Bo  7  \"\r\n");
}

TEST(DataSafety, AChangedFileThatCannotBeMergedIsLeftAloneAndTheEntriesKept) {
    struct Case {
        const char* name;
        std::string changedTo;
        SaveStatus status;
    };
    std::string thirty = kOld;  // records added to ours, up to 30
    for (int i = 2; i <= kMaxRecords; ++i) thirty += "\"" + std::to_string(i) + "  F  G  1  \"\r\n";
    const Case cases[] = {
        {"no longer reads whole", kOld + "garbage\r\n", SaveStatus::ChangedNotWhole},
        {"would pass 30 records", thirty, SaveStatus::ChangedTooMany},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        test::writeBytes(registerPath(), kOld);
        FileRecordStore<RegisterFile> store(kClassic, test::dataFile(RegisterFile::kFileName));
        ASSERT_TRUE(store.load().whole());
        ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
        test::writeBytes(registerPath(), c.changedTo);
        const SaveOutcome outcome = store.save();
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(test::fileBytes(registerPath()), c.changedTo);
        EXPECT_EQ(store.recordCount(), 2);  // the entry is still held
        EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
    }
}

// Holds the save lock of the data folder in a child process until killed or for HOLD.
pid_t holdLockInChild(std::chrono::milliseconds hold) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        auto lock = FolderLock::take(registerPath().parent_path(), std::chrono::seconds(1));
        (void)!::write(ready[1], lock ? "y" : "n", 1);
        std::this_thread::sleep_for(hold);
        _exit(0);
    }
    char answer = 0;
    (void)!::read(ready[0], &answer, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    return answer == 'y' ? child : -1;
}

TEST(DataSafety, SavesWaitForEachOtherAndADeadHolderBlocksNothing) {
    test::TempHome home;
    test::writeBytes(registerPath(), kOld);
    const std::string before = test::folderListing(registerPath().parent_path());

    // A save running elsewhere for a moment: this one waits for it, then saves.
    pid_t holder = holdLockInChild(std::chrono::milliseconds(600));
    ASSERT_GT(holder, 0);
    auto started = Clock::now();
    EXPECT_EQ(runHelper("", "9"), 0);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(400));
    ::waitpid(holder, nullptr, 0);

    // A holder killed midway: the system has released its lock, the next save does not wait.
    holder = holdLockInChild(std::chrono::seconds(60));
    ASSERT_GT(holder, 0);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    started = Clock::now();
    EXPECT_EQ(runHelper("", "8"), 0);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(test::fileBytes(registerPath()), kOldPlusNine + "\"8  Kay  Al  1  \"\r\n");
    EXPECT_EQ(test::folderListing(registerPath().parent_path()), before);  // no lock file
}

TEST(DataSafety, ASaveHeldUpTooLongGivesUpAndWritesNothing) {
    test::TempHome home;
    test::writeBytes(registerPath(), kOld);
    // The store's patience is its own; the programs wait kSavePatience.
    constexpr std::chrono::milliseconds kPatience{1000};
    const pid_t holder = holdLockInChild(kPatience + std::chrono::seconds(3));
    ASSERT_GT(holder, 0);
    FileRecordStore<RegisterFile> store(kClassic, test::dataFile(RegisterFile::kFileName),
                                        kPatience);
    ASSERT_TRUE(store.load().whole());
    ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
    const auto started = Clock::now();
    // Told while it waits whose save it waits for.
    std::optional<LockHolder> waitingFor;
    const SaveOutcome outcome =
        store.save(SaveConsent::OnlyAppends, [&] { waitingFor = store.waitingFor(); });
    const auto waited = Clock::now() - started;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(outcome.status, SaveStatus::Failed);
    ASSERT_TRUE(outcome.problem.has_value());
    EXPECT_EQ(outcome.problem->kind, ProblemKind::SaveLockTimeout);
    EXPECT_EQ(outcome.problem->number, 1u);  // seconds
    // The holder named, as its lock file tells it.
    ASSERT_TRUE(outcome.problem->holder.has_value());
    EXPECT_EQ(outcome.problem->holder->pid, holder);
    EXPECT_TRUE(outcome.waited);
    ASSERT_TRUE(waitingFor.has_value());
    EXPECT_EQ(*waitingFor, *outcome.problem->holder);
    EXPECT_GE(waited, kPatience);
    EXPECT_LT(waited, kPatience + std::chrono::seconds(2));
    EXPECT_EQ(test::fileBytes(registerPath()), kOld);
}

// Saves of several computers on one network share, where the folder's flock is granted to
// every client: each process here saves one record at the same moment, its flock granted
// at once, so that only the lock file keeps them apart.
TEST(DataSafety, SavesWhoseFlocksAreAllGrantedKeepEveryRecordReportedSaved) {
    static const FileCalls grantedToAll = [] {
        FileCalls calls = systemFileCalls();
        calls.flock = [](int, int) { return 0; };
        return calls;
    }();
    constexpr int kSavers = 6;
    constexpr int kRounds = 10;
    int reported = 0, present = 0;
    for (int round = 0; round < kRounds; ++round) {
        test::TempHome home;
        test::writeBytes(registerPath(), kOld);
        const auto start = Clock::now() + std::chrono::milliseconds(100);
        std::vector<pid_t> savers;
        for (int n = 0; n < kSavers; ++n) {
            const pid_t child = fork();
            if (child == 0) {
                FileCallsOverride seam(grantedToAll);
                FileRecordStore<RegisterFile> store(kClassic,
                                                    test::dataFile(RegisterFile::kFileName));
                if (!store.load().whole()) _exit(2);
                if (store.append({std::to_string(10 + n), "Kay", "Al", "1"})) _exit(2);
                std::this_thread::sleep_until(start);
                _exit(store.save().saved() ? 0 : 1);
            }
            savers.push_back(child);
        }
        std::vector<bool> saved;
        for (const pid_t child : savers) {
            int status = 0;
            ::waitpid(child, &status, 0);
            saved.push_back(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string file = test::fileBytes(registerPath());
        for (int n = 0; n < kSavers; ++n) {
            if (!saved[static_cast<std::size_t>(n)]) continue;
            ++reported;
            const std::string line = "\"" + std::to_string(10 + n) + "  Kay  Al  1  \"\r\n";
            if (file.find(line) != std::string::npos) ++present;
        }
        EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
    }
    std::printf("%d of %d records reported saved are in the file\n", present, reported);
    EXPECT_EQ(present, reported);
    EXPECT_EQ(reported, kSavers * kRounds);  // each waited for the others, none gave up
}

// --- Leftovers of killed saves --------------------------------------------------------------

std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(registerPath().parent_path())) {
        if (e.path().filename().string().ends_with(".tmp")) names.push_back(e.path().string());
    }
    return names;
}

TEST(DataSafety, TheNextSaveRemovesWhatKilledSavesLeftButNotALiveOnesFile) {
    test::TempHome home;
    test::writeBytes(registerPath(), kOld);
    // How long a saver takes for its first save, so that the kills land while it writes.
    const pid_t first = test::startLoopingSaver(kHelper);
    ASSERT_GE(first, 0) << "the saver never began";
    const auto began = Clock::now();
    while (test::fileBytes(registerPath()) == kOld &&
           Clock::now() - began < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const auto oneSave =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began);
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    // Kill savers at random moments until some have died while writing.
    std::mt19937 random(2718);
    for (int attempt = 0; attempt < 400 && leftovers().size() < 2; ++attempt) {
        const pid_t child = test::startLoopingSaver(kHelper);
        ASSERT_GE(child, 0);
        std::this_thread::sleep_for(
            std::chrono::microseconds(random() % (2 * oneSave.count() + 1)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ASSERT_GE(leftovers().size(), 1u) << "no save was killed while writing";
    // One more, held open and locked as a save that is still running holds it.
    const auto live = registerPath().parent_path() / ".k318_info.dat.live0000.tmp";
    test::writeBytes(live, "\"half");
    const int liveFd = ::open(live.c_str(), O_RDONLY);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);

    test::writeBytes(registerPath(), kOld);  // room for one more record
    ASSERT_EQ(runHelper("", "9"), 0);
    EXPECT_EQ(leftovers(), std::vector<std::string>{live.string()});
    ::close(liveFd);
    EXPECT_EQ(test::fileBytes(registerPath()), kOldPlusNine);
}

// The system's calls, but a virus scanner holds each new file of a save: it can be neither
// put in place nor removed.
const FileCalls kScannerHolds = [] {
    FileCalls calls = systemFileCalls();
    calls.rename = [](const char* from, const char* to, Rename mode) {
        if (std::string_view(from).ends_with(".tmp") && mode != Rename::NoReplace) {
            errno = EACCES;
            return -1;
        }
        return systemFileCalls().rename(from, to, mode);
    };
    calls.unlink = [](const char* path) {
        if (std::string_view(path).ends_with(".tmp")) {
            errno = EBUSY;
            return -1;
        }
        return systemFileCalls().unlink(path);
    };
    return calls;
}();

TEST(DataSafety, ALeftoverOfTheRecordsASaveWritesIsNeitherToldNorKept) {
    struct Case {
        const char* name;
        std::string changedTo;  // by another program after the failed save; empty: not changed
        SaveStatus status;      // of the next save
        bool leftoverStays;
    };
    const Case cases[] = {
        {"the next save writes them", "", SaveStatus::Saved, false},
        {"the next save merges them with another program's", kOld + "\"4  X  Y  1  \"\r\n",
         SaveStatus::Saved, false},
        // Nothing written: the records are still held here, and the leftover waits.
        {"the next save is asked about a change", "\"4  X  Y  1  \"\r\n",
         SaveStatus::ChangedNotAppended, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        test::writeBytes(registerPath(), kOld);
        FileRecordStore<RegisterFile> store(kClassic, registerPath());
        ASSERT_TRUE(store.load().whole());
        ASSERT_FALSE(store.append({"9", "Kay", "Al", "1"}).has_value());
        const SaveOutcome refused = test::saveThrough(store, kScannerHolds);
        ASSERT_EQ(refused.status, SaveStatus::Failed);
        const std::vector<std::string> left = leftovers();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(test::fileBytes(left[0]), kOldPlusNine);
        if (!c.changedTo.empty()) test::writeBytes(registerPath(), c.changedTo);
        const SaveOutcome next = store.save();
        EXPECT_EQ(next.status, c.status);
        EXPECT_TRUE(next.leftoversKept.empty());
        EXPECT_EQ(leftovers(), c.leftoverStays ? left : std::vector<std::string>{});
        const std::string listing = "k318_info.dat\n";
        const std::string leftoverName = std::filesystem::path(left[0]).filename().string();
        EXPECT_EQ(test::folderListing(registerPath().parent_path()),
                  c.leftoverStays ? leftoverName + "\n" + listing : listing);
    }
    // A leftover with a line that the save does not write is kept and told, as before.
    test::TempHome home;
    test::writeBytes(registerPath(), kOld);
    FileRecordStore<RegisterFile> store(kClassic, registerPath());
    ASSERT_TRUE(store.load().whole());
    ASSERT_FALSE(store.append({"9", "Kay", "Al", "1"}).has_value());
    const std::string theirs = kOldPlusNine + "\"7  Lee  Bo  1  \"\r\n";
    test::writeBytes(registerPath().parent_path() / ".k318_info.dat.abcdefgh.tmp", theirs);
    const SaveOutcome outcome = store.save();
    EXPECT_EQ(outcome.status, SaveStatus::Saved);
    ASSERT_EQ(outcome.leftoversKept.size(), 1u);
    EXPECT_EQ(test::fileBytes(outcome.leftoversKept[0]), theirs);
    EXPECT_EQ(test::fileBytes(registerPath()), kOldPlusNine);
}

// --- A save in place but not yet durable ----------------------------------------------------

TEST(DataSafety, AFolderThatCannotBeSyncedIsSavedNotFailed) {
    test::TempHome home;
    test::writeBytes(registerPath(), kOld);
    FileRecordStore<RegisterFile> store(kClassic, test::dataFile(RegisterFile::kFileName));
    ASSERT_TRUE(store.load().whole());
    ASSERT_FALSE(store.append({"9", "Kay", "Al", "1"}).has_value());
    const SaveOutcome outcome = test::saveThrough(store, test::folderSyncFails());
    EXPECT_EQ(outcome.status, SaveStatus::SavedNotSynced);
    EXPECT_TRUE(outcome.saved());
    ASSERT_TRUE(outcome.problem.has_value());
    EXPECT_EQ(outcome.problem->kind, ProblemKind::FolderNotSynced);
    EXPECT_EQ(outcome.problem->code, EIO);
    EXPECT_EQ(test::fileBytes(registerPath()), kOldPlusNine);
    // It counts as saved: the next save finds the file as this one left it.
    EXPECT_FALSE(store.save().changedOnDisk);
}

}  // namespace
}  // namespace klas
