// Other programs writing the register while the editor's save replaces it, at every moment
// between the replacement's calls, and a sync client racing the saves from a process of its
// own: under Wine here. Nothing saved, and nothing another program wrote, is ever lost.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <locale>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files/file_calls_windows.h"
#include "records/record_store.h"
#include "records/register_file.h"
#include "tests/support/child_process_windows.h"
#include "tests/support/describe_problem.h"
#include "tests/support/kill_rounds.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

const std::string kOne = "\"1  A  B  1  \"\r\n";
const std::string kFive = "\"5  Lee  Bo  2  \"\r\n";
const std::string kOurs = "\"2  Lee  Bo  7  \"\r\n";
const std::string kTheirs = "\"9  Sync  Cy  4  \"\r\n";

std::filesystem::path registerPath() { return test::dataFile(RegisterFile::kFileName); }

// The line of a record, as test::keptLines gives it.
std::string lineOf(const std::string& record) { return record.substr(0, record.size() - 2); }

// What another program does to the register at one moment of the replacement.
enum class Other {
    Appends,      // as ">>" does, creating the file where none stands
    RenamesOver,  // a sync client's version (the file as the window read it, and a record of
                  // its own), renamed over whatever stands there
    Creates,      // the same version, only where no file stands
};

// Where: before the old file goes aside, between that and the new file's rename, or once the
// new file is in place (before the save's last look).
enum class Gap { BeforeAside, BetweenRenames, AfterIn };

Gap g_gap = Gap::BeforeAside;
Other g_other = Other::Appends;
bool g_firstSave = false;
int g_acted = 0;

void actAsOther() {
    ++g_acted;
    const std::filesystem::path part = registerPath().parent_path() / "sync-client.part";
    const std::string version = (g_firstSave ? "" : kOne + kFive) + kTheirs;
    switch (g_other) {
        case Other::Appends: {
            HANDLE file = ::CreateFileW(registerPath().c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_ALWAYS, 0, nullptr);
            DWORD n = 0;
            ::WriteFile(file, kTheirs.data(), static_cast<DWORD>(kTheirs.size()), &n, nullptr);
            ::CloseHandle(file);
            break;
        }
        case Other::RenamesOver:
            test::writeBytes(part, version);
            ::MoveFileExW(part.c_str(), registerPath().c_str(), MOVEFILE_REPLACE_EXISTING);
            break;
        case Other::Creates:
            test::writeBytes(part, version);
            if (!::MoveFileExW(part.c_str(), registerPath().c_str(), 0))
                ::DeleteFileW(part.c_str());
            break;
    }
}

// The system's calls, with the other program acting once in the chosen gap.
FileCalls otherInAGap() {
    FileCalls calls = systemFileCalls();
    calls.moveFile = [](const wchar_t* from, const wchar_t* to, DWORD flags) -> BOOL {
        const bool aside = registerPath() == from;
        const bool in = registerPath() == to && std::wstring_view(from).ends_with(L".tmp");
        if (g_acted == 0 &&
            ((g_gap == Gap::BeforeAside && aside) || (g_gap == Gap::BetweenRenames && in))) {
            actAsOther();
        }
        const BOOL moved = systemFileCalls().moveFile(from, to, flags);
        if (g_acted == 0 && g_gap == Gap::AfterIn && in && moved) actAsOther();
        return moved;
    };
    return calls;
}

TEST(OtherWritersWindows, AWriteIntoEveryGapOfTheReplacementLosesNoRecord) {
    struct Case {
        const char* name;
        bool firstSave;  // no register yet: the window read none
        Gap gap;
        Other other;
        bool merged;  // their record ends in the register itself, not beside it
    };
    const Case cases[] = {
        {"appended before the old file goes aside", false, Gap::BeforeAside, Other::Appends, true},
        {"renamed over before the old file goes aside", false, Gap::BeforeAside, Other::RenamesOver,
         true},
        {"appended between the renames", false, Gap::BetweenRenames, Other::Appends, false},
        {"renamed over between the renames", false, Gap::BetweenRenames, Other::RenamesOver, true},
        {"created between the renames", false, Gap::BetweenRenames, Other::Creates, true},
        {"appended once ours is in", false, Gap::AfterIn, Other::Appends, true},
        {"renamed over once ours is in", false, Gap::AfterIn, Other::RenamesOver, false},
        {"first save: created before the look", true, Gap::BeforeAside, Other::Creates, true},
        {"first save: created between the renames", true, Gap::BetweenRenames, Other::Creates,
         true},
        {"first save: renamed there between the renames", true, Gap::BetweenRenames,
         Other::RenamesOver, true},
    };
    const FileCalls calls = otherInAGap();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        if (!c.firstSave) test::writeBytes(registerPath(), kOne + kFive);
        FileRecordStore<RegisterFile> store(std::locale::classic(), registerPath());
        ASSERT_TRUE(store.load().whole());
        ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}));
        g_gap = c.gap;
        g_other = c.other;
        g_firstSave = c.firstSave;
        g_acted = 0;
        SaveOutcome outcome;
        {
            FileCallsOverride seam(calls);
            outcome = store.save();
        }
        EXPECT_EQ(g_acted, 1);
        ASSERT_TRUE(outcome.saved())
            << (outcome.problem ? describeForTerminal(*outcome.problem) : "refused");
        const std::set<std::string> inRegister = test::linesOf(registerPath());
        const std::set<std::string> kept = test::keptLines(registerPath());
        std::set<std::string> expected = {lineOf(kOurs), lineOf(kTheirs)};
        if (!c.firstSave) expected.insert({lineOf(kOne), lineOf(kFive)});
        for (const std::string& line : expected) {
            EXPECT_TRUE(kept.contains(line)) << "lost: " << line;
        }
        EXPECT_TRUE(inRegister.contains(lineOf(kOurs)));
        EXPECT_EQ(inRegister.contains(lineOf(kTheirs)), c.merged);
        // What was kept beside the register is named in the save's message.
        EXPECT_EQ(outcome.keptAside.has_value(), !c.merged);
        EXPECT_EQ(test::folderListing(registerPath().parent_path()),
                  c.merged ? "k318_info.dat\n" : "k318_info.dat\nk318_info.dat.kept-1\n");
    }
}

// Two programs, one after the other: a line appended to the register as it goes aside, and a
// sync client's version put at its name before the new file's rename. Both versions are
// looked at: the one that adds to the file read is merged, the other kept beside it.
TEST(OtherWritersWindows, EveryVersionOfOneReplacementIsLookedAt) {
    test::TempHome home;
    test::writeBytes(registerPath(), kOne + kFive);
    FileRecordStore<RegisterFile> store(std::locale::classic(), registerPath());
    ASSERT_TRUE(store.load().whole());
    ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}));
    static const std::string kLate = "\"7  Late  Di  3  \"\r\n";
    FileCalls calls = systemFileCalls();
    calls.moveFile = [](const wchar_t* from, const wchar_t* to, DWORD flags) -> BOOL {
        if (g_acted == 0 && registerPath() == from) {
            ++g_acted;
            HANDLE file = ::CreateFileW(registerPath().c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
            DWORD n = 0;
            ::WriteFile(file, kLate.data(), static_cast<DWORD>(kLate.size()), &n, nullptr);
            ::CloseHandle(file);
        } else if (g_acted == 1 && registerPath() == to &&
                   std::wstring_view(from).ends_with(L".tmp")) {
            g_other = Other::Creates;
            g_firstSave = false;
            actAsOther();
        }
        return systemFileCalls().moveFile(from, to, flags);
    };
    g_acted = 0;
    SaveOutcome outcome;
    {
        FileCallsOverride seam(calls);
        outcome = store.save();
    }
    EXPECT_EQ(g_acted, 2);
    ASSERT_TRUE(outcome.saved());
    EXPECT_EQ(test::fileBytes(registerPath()), kOne + kFive + kOurs + kTheirs);
    ASSERT_TRUE(outcome.keptAside);
    EXPECT_EQ(outcome.keptAside->filename(), "k318_info.dat.kept-1");
    EXPECT_EQ(test::fileBytes(*outcome.keptAside), kOne + kFive + kLate);
    EXPECT_EQ(test::folderListing(registerPath().parent_path()),
              "k318_info.dat\nk318_info.dat.kept-1\n");
}

// A virus scanner that quarantines the new file before it takes the register's place: the save
// says so, the register is as it was, and the entry stays for the next save, which saves it.
TEST(OtherWritersWindows, ANewFileRemovedByAScannerIsSaidSoAndTheEntryKept) {
    test::TempHome home;
    test::writeBytes(registerPath(), kOne + kFive);
    FileRecordStore<RegisterFile> store(std::locale::classic(), registerPath());
    ASSERT_TRUE(store.load().whole());
    ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}));
    FileCalls calls = systemFileCalls();
    calls.moveFile = [](const wchar_t* from, const wchar_t* to, DWORD flags) -> BOOL {
        if (registerPath() == to && std::wstring_view(from).ends_with(L".tmp")) {
            ::DeleteFileW(from);
        }
        return systemFileCalls().moveFile(from, to, flags);
    };
    SaveOutcome outcome;
    {
        FileCallsOverride seam(calls);
        outcome = store.save();
    }
    EXPECT_EQ(outcome.status, SaveStatus::Failed);
    ASSERT_TRUE(outcome.problem);
    EXPECT_EQ(outcome.problem->kind, AnyProblemKind(ProblemKind::NewFileRemoved))
        << describeForTerminal(*outcome.problem);
    EXPECT_EQ(test::fileBytes(registerPath()), kOne + kFive);
    EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
    EXPECT_EQ(store.recordCount(), 3);
    EXPECT_TRUE(store.save().saved());
    EXPECT_EQ(test::fileBytes(registerPath()), kOne + kFive + kOurs);
}

// How often the save met a file that another program had put at the register's name between
// its two renames.
int g_met = 0;
bool g_heldOpen = false;  // the save's first moment between the renames was held open

TEST(OtherWritersWindows, ASyncClientRacingTheSavesFromAnotherProcessLosesNothing) {
    // The sync client, a process of its own, puts its version in place whenever no file stands
    // at the register's name, which is only ever between a save's two renames: the seam holds
    // the first such moment of each save open for 3 ms, so that its race happens in most.
    test::TempHome home;
    test::writeBytes(registerPath(), kOne + kFive);
    test::ChildProcess client(L"\"" SYNC_CLIENT_PATH L"\" \"" + registerPath().wstring() + L"\"",
                              1 << 16);
    ASSERT_TRUE(client.started) << "error " << client.error;
    FileCalls calls = systemFileCalls();
    calls.moveFile = [](const wchar_t* from, const wchar_t* to, DWORD flags) -> BOOL {
        const BOOL moved = systemFileCalls().moveFile(from, to, flags);
        const DWORD error = ::GetLastError();
        if (moved && registerPath() == from && !std::exchange(g_heldOpen, true)) ::Sleep(3);
        if (!moved && registerPath() == to && error == ERROR_ALREADY_EXISTS) ++g_met;
        ::SetLastError(error);
        return moved;
    };
    g_met = 0;
    // Each version it puts in place adds a record of its own: it is stopped after the save that
    // met its third, so that the register stays within its 30.
    constexpr int kSaves = 14;
    struct Stopped {
        test::ChildProcess& client;
        bool racing = true;
        void operator()() {
            if (!std::exchange(racing, false)) return;
            ::TerminateProcess(client.process.hProcess, 0);
            ::WaitForSingleObject(client.process.hProcess, INFINITE);
            ::CloseHandle(client.process.hThread);
            ::CloseHandle(client.process.hProcess);
        }
        ~Stopped() { (*this)(); }  // on every way out, a failed check's too
    } stop{client};
    std::set<std::string> ours;
    for (int id = 100; id < 100 + kSaves; ++id) {
        FileRecordStore<RegisterFile> store(std::locale::classic(), registerPath());
        ASSERT_TRUE(store.load().whole());
        ASSERT_FALSE(store.append({std::to_string(id), "Kay", "Al", "1"}));
        SaveOutcome outcome;
        g_heldOpen = false;
        {
            FileCallsOverride seam(calls);
            outcome = store.save();
        }
        // A version that differs from the file the save read otherwise than by adding records
        // is put before the user: the teacher answers Yes.
        if (outcome.status == SaveStatus::ChangedNotAppended) {
            FileCallsOverride seam(calls);
            outcome = store.save(SaveConsent::TakeTheFileAsItIs);
        }
        ASSERT_TRUE(outcome.saved())
            << "save " << id << ": "
            << (outcome.problem ? describeForTerminal(*outcome.problem) : "refused");
        ours.insert(test::recordLine(std::to_string(id)));
        if (client.available() >= 9) stop();  // "s1\n" to "s3\n"
    }
    stop();
    std::string said(client.available(), '\0');
    DWORD n = 0;
    if (!said.empty())
        ::ReadFile(client.output, said.data(), static_cast<DWORD>(said.size()), &n, nullptr);
    std::set<std::string> theirs;
    for (std::size_t at = 0; at < said.size();) {
        const std::size_t end = said.find('\n', at);
        if (end == std::string::npos) break;
        theirs.insert("\"" + said.substr(at, end - at) + "  Sync  Cy  4  \"");
        at = end + 1;
    }
    // The race happened, and the saves saw it.
    EXPECT_GT(theirs.size(), 0u) << "the sync client never put its version in place";
    EXPECT_GE(g_met, static_cast<int>(theirs.size()));
    const std::set<std::string> kept = test::keptLines(registerPath());
    for (const std::string& line : ours) EXPECT_TRUE(kept.contains(line)) << "lost: " << line;
    for (const std::string& line : theirs) EXPECT_TRUE(kept.contains(line)) << "lost: " << line;
    EXPECT_TRUE(kept.contains(lineOf(kOne)) && kept.contains(lineOf(kFive)));
    std::printf(
        "%d saves: the sync client put its version in place %zu times, the saves met it %d times\n",
        kSaves, theirs.size(), g_met);
}

TEST(OtherWritersWindows, AProgramAppendingWhileSavesRunLosesNothing) {
    // Another process appends a record every 4 ms, as ">>" does, while 14 saves run,
    // each with one entry of ours: every record of both is in the register at the end, or
    // kept beside it (one appended between the replacement's two renames makes a file of its
    // own at the name, which the save keeps aside).
    constexpr int kSaves = 14;
    test::TempHome home;
    test::writeBytes(registerPath(), "");
    FileRecordStore<RegisterFile> store(std::locale::classic(), registerPath());
    ASSERT_TRUE(store.load().whole());
    test::ChildProcess appender(L"\"" SYNC_CLIENT_PATH L"\" \"" + registerPath().wstring() +
                                L"\" append " + std::to_wstring(kSaves) + L" 4");
    ASSERT_TRUE(appender.started) << "error " << appender.error;
    // Its start takes longer than a save: the saves begin with its first record.
    for (int waited = 0; test::fileBytes(registerPath()).empty() && waited < 10000; ++waited) {
        ::Sleep(1);
    }
    int changed = 0;
    for (int i = 0; i < kSaves; ++i) {
        ASSERT_FALSE(store.append({"s" + std::to_string(i), "Our", "Own", "1"}));
        SaveOutcome outcome = store.save();
        if (outcome.status == SaveStatus::ChangedNotAppended) {
            outcome = store.save(SaveConsent::TakeTheFileAsItIs);
        }
        ASSERT_TRUE(outcome.saved())
            << "save " << i << ": "
            << (outcome.problem ? describeForTerminal(*outcome.problem) : "refused");
        changed += outcome.changedOnDisk || outcome.mergedDuringSave > 0 ? 1 : 0;
    }
    ::WaitForSingleObject(appender.process.hProcess, 60000);
    DWORD status = 1;
    ::GetExitCodeProcess(appender.process.hProcess, &status);
    ::CloseHandle(appender.process.hThread);
    ::CloseHandle(appender.process.hProcess);
    EXPECT_EQ(status, 0u);
    // Its last records may come after the last save: one more takes them in.
    ASSERT_TRUE(store.save().saved());
    const std::set<std::string> kept = test::keptLines(registerPath());
    for (int i = 0; i < kSaves; ++i) {
        EXPECT_TRUE(kept.contains("\"s" + std::to_string(i) + "  Our  Own  1  \"")) << i;
        EXPECT_TRUE(kept.contains("\"w" + std::to_string(i) + "  Race  Er  1  \"")) << i;
    }
    // The race happened: saves found the file changed under them.
    EXPECT_GT(changed, 0) << "no save met the appended records: nothing was raced";
    std::printf("%d saves beside an appending process: %d found its records\n", kSaves, changed);
}

}  // namespace
}  // namespace klas
