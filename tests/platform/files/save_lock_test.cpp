// The save lock where the folder's flock keeps no one out (a network share grants it to every
// client): the lock file in the folder keeps the saves apart, tells who holds it, and one
// left by a save that ended without removing it is taken over.
#include "platform/files/save_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/files/file_calls_posix.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The system's calls, but every flock is granted at once, as on NFS, SMB and sshfs.
const FileCalls kGrantedToAll = [] {
    FileCalls calls = systemFileCalls();
    calls.flock = [](int, int) { return 0; };
    return calls;
}();

std::string thisHost() {
    char name[256] = {};
    (void)::gethostname(name, sizeof name - 1);
    return name;
}

std::string thisBoot() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

std::int64_t secondsAgo(std::int64_t seconds) {
    return static_cast<std::int64_t>(std::time(nullptr)) - seconds;
}

// A lock file as a save of HOLDER writes it, BOOT its computer's start.
std::string lockFileOf(const LockHolder& holder, const std::string& boot) {
    return "klas318 save lock\nhost=" + holder.host + "\nboot=" + boot +
           "\npid=" + std::to_string(holder.pid) + "\nuser=" + holder.user +
           "\nsince=" + std::to_string(holder.since) + "\n";
}

// A process of this computer that runs until killed, or has ended (when ENDED).
pid_t aProcess(bool ended) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!ended) ::pause();
        _exit(0);
    }
    if (ended) ::waitpid(child, nullptr, 0);
    return child;
}

class SaveLock : public ::testing::Test {
protected:
    std::filesystem::path lockFile() const { return folder / kSaveLockFileName; }
    test::TempHome home;
    const std::filesystem::path folder = home.path() / "klas318";
    FileCallsOverride granted{kGrantedToAll};
};

TEST_F(SaveLock, TwoSavesWhoseFlocksAreBothGrantedRunOneAfterTheOther) {
    // Another computer's save holds the lock for a moment.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        {
            auto lock = FolderLock::take(folder, milliseconds(1000));
            (void)!::write(ready[1], lock ? "y" : "n", 1);
            std::this_thread::sleep_for(milliseconds(600));
        }
        _exit(0);
    }
    char said = 0;
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    ASSERT_EQ(said, 'y');
    const auto started = Clock::now();
    auto lock = FolderLock::take(folder, milliseconds(3000));
    const auto waited = Clock::now() - started;
    ::waitpid(other, nullptr, 0);
    ASSERT_TRUE(lock) << "not taken";
    EXPECT_GE(waited, milliseconds(400));
    EXPECT_FALSE(lock->takenOverFrom().has_value());  // the other let it go
    EXPECT_EQ(test::folderListing(folder), std::string(kSaveLockFileName) + "\n");
}

TEST_F(SaveLock, ALockFileLeavesNothingBehindOnceLetGo) {
    {
        auto lock = FolderLock::take(folder, milliseconds(0));
        ASSERT_TRUE(lock);
        // What another computer's user is shown of the holder.
        const std::string text = test::fileBytes(lockFile());
        EXPECT_TRUE(text.starts_with("klas318 save lock\nhost=" + thisHost() + "\n")) << text;
        EXPECT_NE(text.find("\npid=" + std::to_string(::getpid()) + "\n"), std::string::npos);
    }
    EXPECT_EQ(test::folderListing(folder), "");
}

TEST_F(SaveLock, ALockFileIsTakenOverOnlyWhenItsSaveHasEnded) {
    const pid_t alive = aProcess(false);
    const pid_t ended = aProcess(true);
    struct Case {
        const char* name;
        LockHolder holder;
        std::string boot;
        bool takenOver;
    };
    const Case cases[] = {
        {"another computer's, begun a moment ago",
         {"pc-12", "ann", 4242, secondsAgo(2)},
         "another-boot",
         false},
        {"another computer's, older than any save lasts",
         {"pc-12", "ann", 4242, secondsAgo(11 * 60)},
         "another-boot",
         true},
        {"this computer's, its process running",
         {thisHost(), "bo", alive, secondsAgo(2)},
         thisBoot(),
         false},
        {"this computer's, its process ended",
         {thisHost(), "bo", ended, secondsAgo(2)},
         thisBoot(),
         true},
        // The same name, another start: perhaps another computer of that name.
        {"a computer of this name since started again",
         {thisHost(), "bo", ended, secondsAgo(2)},
         "another-boot",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(folder);
        const std::string left = lockFileOf(c.holder, c.boot);
        test::writeBytes(lockFile(), left);
        const auto started = Clock::now();
        {
            auto lock = FolderLock::take(folder, milliseconds(300));
            ASSERT_EQ(lock.ok(), c.takenOver);
            if (c.takenOver) {
                EXPECT_LT(Clock::now() - started, milliseconds(300));
                ASSERT_TRUE(lock->takenOverFrom().has_value());
                EXPECT_EQ(*lock->takenOverFrom(), c.holder);
                EXPECT_NE(test::fileBytes(lockFile()), left);  // its own now
            } else {
                EXPECT_EQ(lock.error().kind, ProblemKind::SaveLockTimeout);
                ASSERT_TRUE(lock.error().holder.has_value());
                EXPECT_EQ(*lock.error().holder, c.holder);
                EXPECT_EQ(test::fileBytes(lockFile()), left);
            }
        }
        EXPECT_EQ(test::folderListing(folder),
                  c.takenOver ? "" : std::string(kSaveLockFileName) + "\n");
        std::filesystem::remove(lockFile());
    }
    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);
}

// Another save's lock file, put in the place of an ended one's between the look at it and its
// taking away: the rename that takes it away then moves this one.
std::string g_newerLock;
std::filesystem::path g_lockPath;
const FileCalls kReplacedBeforeTaken = [] {
    FileCalls calls = kGrantedToAll;
    calls.rename = [](const char* from, const char* to, Rename mode) {
        if (!g_newerLock.empty() && from == g_lockPath.string() &&
            std::string_view(to).ends_with(".gone")) {
            test::writeBytes(g_lockPath, std::exchange(g_newerLock, std::string()));
        }
        return systemFileCalls().rename(from, to, mode);
    };
    return calls;
}();

TEST_F(SaveLock, ALockFileReplacedBeforeItIsTakenAwayIsPutBackAndWaitedFor) {
    const pid_t ended = aProcess(true);
    std::filesystem::create_directories(folder);
    test::writeBytes(lockFile(), lockFileOf({thisHost(), "bo", ended, secondsAgo(2)}, thisBoot()));
    const LockHolder newer{"pc-12", "ann", 4242, secondsAgo(1)};
    const std::string newerText = lockFileOf(newer, "another-boot");
    g_lockPath = lockFile();
    g_newerLock = newerText;
    FileCallsOverride replaced(kReplacedBeforeTaken);
    auto lock = FolderLock::take(folder, milliseconds(300));
    EXPECT_TRUE(g_newerLock.empty()) << "never taken away";
    g_newerLock.clear();
    ASSERT_FALSE(lock.ok());
    EXPECT_EQ(lock.error().kind, ProblemKind::SaveLockTimeout);
    ASSERT_TRUE(lock.error().holder.has_value());
    EXPECT_EQ(*lock.error().holder, newer);
    EXPECT_EQ(test::fileBytes(lockFile()), newerText);
    EXPECT_EQ(test::folderListing(folder), std::string(kSaveLockFileName) + "\n");
}

TEST_F(SaveLock, OnlyWhatEndedSavesOfThisComputerLeftBesideTheLockIsRemoved) {
    const pid_t alive = aProcess(false);
    const pid_t ended = aProcess(true);
    std::filesystem::create_directories(folder);
    const auto beside = [&](const std::string& host, pid_t pid, const char* kind) {
        return std::string(kSaveLockFileName) + "." + host + "." + std::to_string(pid) + "." + kind;
    };
    // A save of this computer that runs, one that ended, another computer's.
    const std::string running = beside(thisHost(), alive, "new");
    const std::string left = beside(thisHost(), ended, "gone");
    const std::string others = beside("pc-12", ended, "new");
    for (const std::string& name : {running, left, others}) test::writeBytes(folder / name, "x");
    {
        auto lock = FolderLock::take(folder, milliseconds(300));
        ASSERT_TRUE(lock.ok());
    }
    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);
    const std::set<std::string> stays{running, others};
    std::string listing;
    for (const std::string& name : stays) listing += name + "\n";
    EXPECT_EQ(test::folderListing(folder), listing);
}

TEST_F(SaveLock, ALockFileNeverWrittenIsTakenOverOnlyAfterAMoment) {
    // A save killed between making its lock file and writing it, or one writing it now.
    std::filesystem::create_directories(folder);
    test::writeBytes(lockFile(), "klas318 sa");
    auto soon = FolderLock::take(folder, milliseconds(500));
    ASSERT_FALSE(soon);
    EXPECT_EQ(soon.error().kind, ProblemKind::SaveLockTimeout);
    EXPECT_FALSE(soon.error().holder.has_value());
    EXPECT_EQ(test::fileBytes(lockFile()), "klas318 sa");
    const auto started = Clock::now();
    {
        auto later = FolderLock::take(folder, milliseconds(4000));
        ASSERT_TRUE(later);
        EXPECT_GE(Clock::now() - started, milliseconds(1500));
        EXPECT_FALSE(later->takenOverFrom().has_value());  // no one to name
    }
    EXPECT_EQ(test::folderListing(folder), "");
}

TEST_F(SaveLock, ALockFileThatCannotBeReadIsWaitedForWithinThePatience) {
    // A link in its place, which is not followed: judged by its age, it is new.
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(home.path() / "elsewhere", lockFile());
    const auto started = Clock::now();
    auto lock = FolderLock::take(folder, milliseconds(300));
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, ProblemKind::SaveLockTimeout);
    EXPECT_FALSE(lock.error().holder.has_value());
    EXPECT_LT(Clock::now() - started, milliseconds(1000));
    EXPECT_TRUE(std::filesystem::is_symlink(lockFile()));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "elsewhere"));
}

}  // namespace
}  // namespace klas
