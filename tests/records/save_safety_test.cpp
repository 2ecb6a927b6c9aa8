// The save as other processes see it: killed midway, watched by strace, run without the
// rights to write, and read by the viewer's stream while it happens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/files/file_system_object.h"
#include "records/register_file.h"
#include "tests/support/grown_registers.h"
#include "tests/support/kill_rounds.h"
#include "tests/support/save_faults.h"
#include "tests/support/tables.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

const char* const kHelper = SAVE_REGISTER_PATH;

std::string tableBytes(const std::string& name) {
    std::string out;
    for (int i = 1; i <= kMaxRecords; ++i) {
        out += "\"" + std::to_string(i) + "  " + name + "  " + name + "x  " +
               std::to_string(i * 3) + "  \"\r\n";
    }
    return out;
}

// Runs COMMAND through the shell with HOME set; its exit status and standard error.
struct Outcome {
    int status;
    std::string err;
};
Outcome run(const std::string& command, const std::filesystem::path& errFile) {
    const int status = test::exitStatus(command + " 2>" + errFile.string());
    return {status, test::fileBytes(errFile)};
}

TEST(SaveSafety, KilledAtAnyMomentLeavesOneWholeVersion) {
    test::TempHome home;
    const auto path = test::dataFile(RegisterFile::kFileName);
    const std::string a = tableBytes("Alpha"), b = tableBytes("Bravo");
    test::writeBytes(path, a);
    std::mt19937 random(12345);
    int sawA = 0, sawB = 0;
    // How long the saver takes for its first two saves (A, then B), so that the kills land
    // at random moments across a few saves.
    const pid_t first = test::startLoopingSaver(kHelper);
    ASSERT_GE(first, 0) << "the saver never began";
    const auto began = std::chrono::steady_clock::now();
    while (test::fileBytes(path) != b &&
           std::chrono::steady_clock::now() - began < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const auto twoSaves = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - began);
    ::kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    ASSERT_LT(twoSaves, std::chrono::seconds(10)) << "the saver never saved";
    for (int kill = 0; kill < 200; ++kill) {
        const pid_t child = test::startLoopingSaver(kHelper);
        ASSERT_GE(child, 0);
        std::this_thread::sleep_for(
            std::chrono::microseconds(random() % (2 * twoSaves.count() + 1)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself, status " << status;
        const std::string now = test::fileBytes(path);
        ASSERT_TRUE(now == a || now == b)
            << "after kill " << kill << ": " << now.size() << " bytes";
        (now == a ? sawA : sawB)++;
        RegisterFile::Table table;
        ASSERT_TRUE(test::loadTable<RegisterFile>(path, table).whole());
        ASSERT_EQ(table.recordCount(), kMaxRecords);
    }
    // Both versions were seen, so the kills did land during saving.
    EXPECT_GT(sawA, 0) << sawB << " kills left B";
    EXPECT_GT(sawB, 0) << sawA << " kills left A";
}

TEST(SaveSafety, KilledAtAnyMomentTheEditorsSaveLeavesAWholeFile) {
    // The save the editors make, through the record store: after a kill the register is
    // missing (between two rounds of 30) or holds records 1 to N whole, never a torn file.
    test::TempHome home;
    const auto path = test::dataFile(RegisterFile::kFileName);
    test::KilledGrowth left;
    std::mt19937 random(4242);
    for (int kill = 0; kill < 150; ++kill) {
        const pid_t child = test::startLoopingSaver(kHelper, "grow");
        ASSERT_GE(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself, status " << status;
        ASSERT_TRUE(left.note(path))
            << "after kill " << kill << ": " << test::fileBytes(path).size() << " bytes";
    }
    // The kills landed at many points of the growing file.
    EXPECT_GT(left.lengths(), 5u);
}

// Starts the helper saving the record of ID once, kills it after DELAY, and tells whether it
// had said that it saved.
bool killedWhileSaving(const std::string& id, std::chrono::microseconds delay) {
    int said[2];
    if (::pipe(said) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        ::dup2(said[1], STDOUT_FILENO);
        ::close(said[0]);
        ::close(said[1]);
        execl(kHelper, kHelper, "once", id.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(said[1]);
    const auto until = std::chrono::steady_clock::now() + delay;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < until) {
        ended = ::waitpid(child, nullptr, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    char word[6] = {};
    const bool saved = ::read(said[0], word, sizeof word) == 6;
    ::close(said[0]);
    return saved;
}

TEST(SaveSafety, NoRecordSavedBeforeAKillIsLostWhateverComesNext) {
    // Kills at every moment of a save (its whole length, measured), then a backup copied
    // back, a program appending, or a sync client renaming its version over the register,
    // while the next save runs.
    test::TempHome home;
    const auto path = test::dataFile(RegisterFile::kFileName);
    test::KillRounds rounds(path);
    const auto started = std::chrono::steady_clock::now();
    (void)killedWhileSaving(rounds.nextId(), std::chrono::seconds(5));
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    std::mt19937 random(2020);
    int confirmed = 0;
    constexpr int kKills = 240;
    for (int kill = 0; kill < kKills; ++kill) {
        const std::string id = rounds.nextId();
        // Now and then past its end, so that some kills come after the save said so.
        const auto delay = std::chrono::microseconds(random() % (whole.count() * 3 / 2 + 1));
        const bool saved = killedWhileSaving(id, delay);
        confirmed += saved ? 1 : 0;
        const auto action = test::kAfterKills[kill % 4];
        const std::string problem = rounds.afterKill(id, saved, action, random);
        ASSERT_TRUE(problem.empty()) << "after kill " << kill << ": " << problem;
    }
    // The kills landed before, in the middle of and after saves; none left the register gone.
    EXPECT_GT(confirmed, 0);
    EXPECT_LT(confirmed, kKills);
    EXPECT_GT(rounds.leftovers(), 0);
    EXPECT_EQ(rounds.missing(), 0);
    std::printf("%d kills over %lld us: %d after the save said so, %d left a file of a save\n",
                kKills, static_cast<long long>(whole.count()), confirmed, rounds.leftovers());
}

TEST(SaveSafety, StepsComeInTheSafeOrder) {
    if (!test::onPath("strace")) GTEST_SKIP() << "strace is not installed";
    test::TempHome home;
    test::writeBytes(test::dataFile(RegisterFile::kFileName), "\"1  A  B  1  \"\r\n");
    const auto trace = home.path() / "trace.txt";
    // LeakSanitizer cannot run under ptrace; the sanitizer build's helper must not try.
    const Outcome r =
        run("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e "
            "trace=openat,read,write,fsync,fdatasync,fadvise64,close,rename,renameat,"
            "renameat2 -o " +
                trace.string() + " " + kHelper + " once 2",
            home.path() / "err.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    // The new file: created exclusively beside the old one, owner-only while written.
    const std::regex create(R"re(openat\(AT_FDCWD, "([^"]*/\.k318_info\.dat\.[^"]*\.tmp)", )re"
                            R"re(O_WRONLY\|O_CREAT\|O_EXCL\|O_CLOEXEC, 0600\) += (\d+))re");
    std::size_t at = 0;
    std::smatch m;
    std::string fd, temporary;
    for (; at < lines.size(); ++at) {
        if (std::regex_search(lines[at], m, create)) {
            temporary = m[1];
            fd = m[2];
            break;
        }
    }
    ASSERT_FALSE(fd.empty()) << "no exclusive creation of a temporary file";
    auto next = [&](const std::string& pattern, const char* what) {
        const std::regex re(pattern);
        for (++at; at < lines.size(); ++at) {
            if (std::regex_search(lines[at], re)) return true;
        }
        ADD_FAILURE() << "missing, or out of order: " << what;
        return false;
    };
    ASSERT_TRUE(next("write\\(" + fd + ", ", "writing the new file"));
    ASSERT_TRUE(next("fsync\\(" + fd + "\\) += 0", "syncing the new file"));
    ASSERT_TRUE(next("close\\(" + fd + "\\) += 0", "closing the new file"));
    // Opened again, its pages dropped from the cache, and read back from the device.
    const std::string escaped = std::regex_replace(temporary, std::regex(R"([.])"), R"(\.)");
    ASSERT_TRUE(next("openat\\(AT_FDCWD, \"" + escaped + "\", O_RDONLY", "opening it again"));
    ASSERT_TRUE(next("fadvise64\\(\\d+, 0, 0, POSIX_FADV_DONTNEED\\) += 0",
                     "dropping the new file's cached pages"));
    ASSERT_TRUE(next("read\\(\\d+, ", "reading the new file back"));
    // The folder opened, to be told its file system and synced; then the new file exchanged
    // with the old one, which the save then reads for a last change; then the folder synced.
    const std::regex folderOpen(
        R"re(openat\(AT_FDCWD, "[^"]*klas318", O_RDONLY\|O_CLOEXEC\|O_DIRECTORY\) += (\d+))re");
    std::string folderFd;
    for (++at; at < lines.size() && folderFd.empty(); ++at) {
        if (std::regex_search(lines[at], m, folderOpen)) folderFd = m[1];
    }
    ASSERT_FALSE(folderFd.empty()) << "missing, or out of order: opening the folder";
    --at;
    ASSERT_TRUE(next("renameat2\\(AT_FDCWD, \"" + escaped +
                         "\", AT_FDCWD, \"[^\"]*/k318_info\\.dat\", RENAME_EXCHANGE\\) += 0",
                     "exchanging it with the old file"));
    ASSERT_TRUE(next("fsync\\(" + folderFd + "\\) += 0", "syncing the folder"));
}

// Runs the helper as the unprivileged user nobody, for whom permission bits count.
class AsNobody : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
        if (!test::onPath("setpriv")) GTEST_SKIP() << "setpriv is not installed";
        std::filesystem::create_directories(test::dataFile(RegisterFile::kFileName).parent_path());
        ASSERT_EQ(::chown(home.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
        test::writeBytes(test::dataFile(RegisterFile::kFileName), kOld);
        ASSERT_EQ(::chown(test::dataFile(RegisterFile::kFileName).c_str(), 65534, 65534), 0);
    }
    std::filesystem::path folder() const {
        return test::dataFile(RegisterFile::kFileName).parent_path();
    }
    Outcome saveAsNobody() {
        // Reachable by nobody: the temporary HOME's parents are searchable by all.
        return run(
            "setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=" + home.path().string() +
                " " + test::runnableByAll(kHelper, home.path()).string() + " once 9",
            std::filesystem::temp_directory_path() / ("klas-err-" + std::to_string(::getpid())));
    }
    test::TempHome home;
    const std::string kOld = "\"1  A  B  1  \"\r\n";
};

TEST_F(AsNobody, ReadOnlyDataFileIsRefused) {
    ASSERT_EQ(::chmod(test::dataFile(RegisterFile::kFileName).c_str(), 0444), 0);
    const Outcome r = saveAsNobody();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("may not be written"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::strerror(EACCES)), std::string::npos) << r.err;
    EXPECT_EQ(test::fileBytes(test::dataFile(RegisterFile::kFileName)), kOld);
    EXPECT_EQ(test::folderListing(folder()), "k318_info.dat\n");
}

TEST_F(AsNobody, FolderThatMayNotBeWrittenIsReported) {
    ASSERT_EQ(::chmod(folder().c_str(), 0555), 0);
    const Outcome r = saveAsNobody();
    ::chmod(folder().c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::strerror(EACCES)), std::string::npos) << r.err;
    EXPECT_EQ(test::fileBytes(test::dataFile(RegisterFile::kFileName)), kOld);
    EXPECT_EQ(test::folderListing(folder()), "k318_info.dat\n");
}

TEST_F(AsNobody, SavedFileKeepsItsModeAndOwner) {
    ASSERT_EQ(::chmod(test::dataFile(RegisterFile::kFileName).c_str(), 0640), 0);
    const Outcome r = saveAsNobody();
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(test::dataFile(RegisterFile::kFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(test::fileBytes(test::dataFile(RegisterFile::kFileName)),
              kOld + "\"9  Kay  Al  1  \"\r\n");
}

TEST(SaveSafety, ViewerReadingDuringASaveSeesTheOldFileWhole) {
    test::TempHome home;
    const std::string a = tableBytes("Alpha");
    test::writeBytes(test::dataFile(RegisterFile::kFileName), a);
    FileSystemObject fso;
    auto stream = fso.GetFile(home.dataFolder() / "k318_info.dat").OpenAsTextStream(1 << 20);
    ASSERT_TRUE(stream.ok());
    ASSERT_TRUE(stream.value()->ReadLine().ok());  // the viewer is part way through

    RegisterFile::Table b;
    for (int i = 1; i <= 3; ++i) ASSERT_FALSE(b.append({"n" + std::to_string(i), "N", "M", "1"}));
    ASSERT_FALSE(
        test::saveTable<RegisterFile>(test::dataFile(RegisterFile::kFileName), b).has_value());

    int lines = 1;
    while (!stream.value()->AtEndOfStream()) {
        const auto line = stream.value()->ReadLine();
        ASSERT_TRUE(line.ok());
        EXPECT_NE(line->find("Alpha"), std::string::npos) << *line;
        ++lines;
    }
    EXPECT_EQ(lines, kMaxRecords);  // the old file, whole: the save replaced the name only
}

}  // namespace
}  // namespace klas
