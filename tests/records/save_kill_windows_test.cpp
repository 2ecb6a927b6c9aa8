// A save killed with TerminateProcess at any moment, as Task Manager's End task does: under
// Wine here.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/files/data_limits.h"
#include "platform/files/leftovers.h"
#include "platform/files/save_lock.h"
#include "records/record_store.h"
#include "records/register_file.h"
#include "tests/support/child_process_windows.h"
#include "tests/support/grown_registers.h"
#include "tests/support/kill_rounds.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

// The helper saving as the editor does: MODE "grow" saves one record more each time until
// killed, and says so before it begins; "once ID" adds the record ID and ends.
struct Saver {
    test::ChildProcess child;
    PROCESS_INFORMATION& process = child.process;
    bool began = false;

    explicit Saver(const std::wstring& mode = L"grow")
        : child(L"\"" SAVE_REGISTER_PATH L"\" --in \"" +
                test::TempHome::currentDataFolder().wstring() + L"\" " + mode) {
        char word = 0;
        DWORD n = 0;
        began = child.started &&
                (mode != L"grow" || (::ReadFile(child.output, &word, 1, &n, nullptr) && n == 1));
    }

    // Waits for it to end by itself; its exit status.
    DWORD status() {
        ::WaitForSingleObject(process.hProcess, 60000);
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return code;
    }

    // Ends it at once; true when it had not ended by itself.
    bool kill() {
        const bool killed = ::TerminateProcess(process.hProcess, 99);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 0;
        ::GetExitCodeProcess(process.hProcess, &status);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return killed && status == 99;
    }

    // True when it said that it saved (once it has ended).
    bool saidSaved() const { return child.available() >= 5; }
};

TEST(SaveKillWindows, KilledAtAnyMomentTheEditorsSaveLeavesAWholeFile) {
    // After a kill the register is missing (between two rounds of 30) or holds records 1 to N
    // whole, never a torn file; killed between the replacement's two steps, the old file is
    // put back by the next save's clean-up.
    test::TempHome home;
    const auto path = test::dataFile(RegisterFile::kFileName);
    test::KilledGrowth left;
    std::mt19937 random(4242);
    for (int kill = 0; kill < 40; ++kill) {
        Saver saver;
        ASSERT_TRUE(saver.began) << "the helper did not start saving";
        ::Sleep(random() % 40);
        ASSERT_TRUE(saver.kill()) << "the saver ended by itself";
        // Killed perhaps while it held the save lock: the system lets it go, and the next
        // save has it at once and clears up, as the editor's would.
        auto lock = FolderLock::take(path.parent_path(), std::chrono::milliseconds(2000));
        ASSERT_TRUE(lock) << "the save lock stayed taken after a kill";
        (void)tidyLeftoverSaves(path, kMaxRegisterBytes);
        ASSERT_TRUE(left.note(path))
            << "after kill " << kill << ": " << test::fileBytes(path).size() << " bytes";
    }
    // The kills landed at many points of the growing file.
    EXPECT_GT(left.lengths(), 5u);
}

TEST(SaveKillWindows, NoRecordSavedBeforeAKillIsLostWhateverComesNext) {
    // TerminateProcess at every moment of a save (its whole length, measured), then a backup
    // copied back, a program appending, or a sync client renaming its version over the
    // register, while the next save runs.
    test::TempHome home;
    const auto path = test::dataFile(RegisterFile::kFileName);
    test::KillRounds rounds(path);
    const ULONGLONG started = ::GetTickCount64();
    {
        Saver whole(L"once " + std::wstring(L"k0"));
        ASSERT_EQ(whole.status(), 0u);
    }
    (void)rounds.nextId();
    const auto whole = static_cast<DWORD>(::GetTickCount64() - started);
    std::mt19937 random(2020);
    int confirmed = 0;
    constexpr int kKills = 200;
    for (int kill = 0; kill < kKills; ++kill) {
        const std::string id = rounds.nextId();
        Saver saver(L"once " + std::wstring(id.begin(), id.end()));
        ASSERT_TRUE(saver.began) << "kill " << kill << ": not started, error " << saver.child.error;
        ::WaitForSingleObject(saver.process.hProcess, random() % (whole * 3 / 2 + 1));
        saver.kill();
        // Killed perhaps while it held the save lock: the system lets it go.
        const bool saved = saver.saidSaved();
        confirmed += saved ? 1 : 0;
        const std::string problem =
            rounds.afterKill(id, saved, test::kAfterKills[kill % 4], random);
        ASSERT_TRUE(problem.empty()) << "after kill " << kill << ": " << problem;
    }
    // The kills landed before, in the middle of and after saves; none left the register gone
    // (one between the replacement's two renames leaves it aside, and the start puts it back).
    EXPECT_GT(confirmed, 0);
    EXPECT_LT(confirmed, kKills);
    EXPECT_EQ(rounds.missing(), 0);
    std::printf(
        "%d kills over %lu ms: %d after the save said so, %d left a file of a save, %d the "
        "register aside for the start to put back; the appending program's open was refused "
        "%d times\n",
        kKills, static_cast<unsigned long>(whole), confirmed, rounds.leftovers(), rounds.putBack(),
        rounds.appendsRefused());
}

TEST(SaveKillWindows, AfterAKillBetweenTheReplacementsStepsTheStartPutsTheOldRecordsBack) {
    // The old file aside, none in its place, as a save in two steps (ReplaceFileW) killed in
    // between left it: the start puts it back and says so, and the save adds to it.
    test::TempHome home;
    const auto path = test::dataFile(RegisterFile::kFileName);
    const auto aside = path.parent_path() / ".k318_info.dat.abcdefgh.old";
    test::writeBytes(aside, "\"1  A  B  1  \"\r\n");
    FileRecordStore<RegisterFile> store(std::locale::classic(),
                                        test::dataFile(RegisterFile::kFileName));
    const LoadReport report = store.load();
    EXPECT_TRUE(report.whole());
    EXPECT_FALSE(report.missing);
    EXPECT_EQ(report.putBackFrom, std::optional<std::filesystem::path>(aside));
    EXPECT_EQ(store.recordCount(), 1);
    ASSERT_FALSE(store.append({"2", "C", "D", "2"}));
    const SaveOutcome outcome = store.save();
    EXPECT_TRUE(outcome.saved()) << int(outcome.status);
    EXPECT_EQ(test::fileBytes(path), "\"1  A  B  1  \"\r\n\"2  C  D  2  \"\r\n");
    EXPECT_EQ(test::folderListing(path.parent_path()), "k318_info.dat\n");
}

TEST(SaveKillWindows, ASaveThatFindsTheFileLeftAsideByAKillPutsItBackAndSaysSo) {
    // Another program's save, killed between the replacement's two steps after the file was
    // read here, left it under its aside name: this save puts it back, says so, and adds to it.
    test::TempHome home;
    const auto path = test::dataFile(RegisterFile::kFileName);
    const std::string one = "\"1  A  B  1  \"\r\n";
    test::writeBytes(path, one);
    FileRecordStore<RegisterFile> store(std::locale::classic(), path);
    ASSERT_TRUE(store.load().whole());
    ASSERT_FALSE(store.append({"2", "C", "D", "2"}));
    const auto aside = path.parent_path() / ".k318_info.dat.abcdefgh.old";
    std::filesystem::rename(path, aside);
    const SaveOutcome outcome = store.save();
    EXPECT_TRUE(outcome.saved()) << int(outcome.status);
    EXPECT_EQ(outcome.putBackFrom, std::optional<std::filesystem::path>(aside));
    EXPECT_FALSE(outcome.wasRemoved);
    EXPECT_EQ(test::fileBytes(path), one + "\"2  C  D  2  \"\r\n");
    EXPECT_EQ(test::folderListing(path.parent_path()), "k318_info.dat\n");
}

TEST(SaveKillWindows, SavesOfSeveralProgramsAtOnceKeepEveryRecord) {
    // Eight programs save one record each into one register at the same moment: the save lock
    // lets one at a time, and each adds to what the one before it saved.
    test::TempHome home;
    const auto path = test::dataFile(RegisterFile::kFileName);
    std::deque<Saver> savers;  // each stays where it was started
    for (int id = 1; id <= 8; ++id) savers.emplace_back(L"once " + std::to_wstring(id));
    std::set<std::string> lines;
    for (Saver& saver : savers) {
        ASSERT_TRUE(saver.began);
        EXPECT_EQ(saver.status(), 0u);
    }
    std::string bytes = test::fileBytes(path);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << bytes;
        lines.insert(bytes.substr(at, end - at));
        at = end + 2;
    }
    std::set<std::string> expected;
    for (int id = 1; id <= 8; ++id) expected.insert("\"" + std::to_string(id) + "  Kay  Al  1  \"");
    EXPECT_EQ(lines, expected) << bytes;
}

}  // namespace
}  // namespace klas
