// The save against another program's writes and saves, its lock and what killed saves left,
// through the store as the editors save: under Wine here.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <future>
#include <locale>
#include <string>
#include <thread>

#include "platform/files/save_lock.h"
#include "records/record_store.h"
#include "records/register_file.h"
#include "tests/support/child_process_windows.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

// The tests compare whole files byte for byte, so the two spaces between fields, the two before
// the closing quote and the CRLF all count.
const std::string kOld = "\"1  A  B  1  \"\r\n";
// What the helper program writes for ID 9. One test also plants it by hand as a record that the
// register lacks.
const std::string kNine = "\"9  Kay  Al  1  \"\r\n";
// The line that append({"2", "Lee", "Bo", "7"}) becomes in the file; change the two together.
const std::string kEntered = "\"2  Lee  Bo  7  \"\r\n";

std::filesystem::path registerPath() { return test::dataFile(RegisterFile::kFileName); }

// Another program saving the record of ID, as the register editor does; its exit status.
DWORD saveInAnotherProcess(const std::string& id) {
    // The folder is quoted so that a space in it does not split the argument. The ID is widened
    // char by char, which holds for plain ASCII such as "9".
    test::ChildProcess saver(L"\"" SAVE_REGISTER_PATH L"\" --in \"" +
                             test::TempHome::currentDataFolder().wstring() + L"\" once " +
                             std::wstring(id.begin(), id.end()));
    // 99 means never started and 98 that no exit status could be read. A helper still running
    // after the 60 seconds gives STILL_ACTIVE (259), so none of these passes a caller's check for
    // 0.
    if (!saver.started) return 99;
    ::WaitForSingleObject(saver.process.hProcess, 60000);
    DWORD status = 98;
    ::GetExitCodeProcess(saver.process.hProcess, &status);
    ::CloseHandle(saver.process.hThread);
    ::CloseHandle(saver.process.hProcess);
    return status;
}

TEST(DataSafetyWindows, ASecondProcessSavingMeanwhileKeepsItsRecordsAndOurs) {
    test::TempHome home;
    test::writeBytes(registerPath(), kOld);
    FileRecordStore<RegisterFile> store(std::locale::classic(), registerPath());
    ASSERT_TRUE(store.load().whole());
    // append returns a problem if there is one, so false means that the entry was taken.
    ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}));
    // Must fall between load and save: the store has read only record 1, while the file now holds
    // 1 and 9.
    ASSERT_EQ(saveInAnotherProcess("9"), 0u);  // another program saves in between
    const SaveOutcome outcome = store.save();
    EXPECT_EQ(outcome.status, SaveStatus::Saved);
    EXPECT_TRUE(outcome.changedOnDisk);
    // Record 1 from the start, 9 from the other program and 2 entered here.
    EXPECT_EQ(outcome.recordCount, 3);
    // The other program's record stays ahead of ours: the merge appends and does not sort by ID.
    EXPECT_EQ(test::fileBytes(registerPath()), kOld + kNine + kEntered);
    // Unchanged since: a save writes the same again and says nothing of another program.
    const SaveOutcome again = store.save();
    EXPECT_EQ(again.status, SaveStatus::Saved);
    EXPECT_FALSE(again.changedOnDisk);
    EXPECT_EQ(test::fileBytes(registerPath()), kOld + kNine + kEntered);
    EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
}

TEST(DataSafetyWindows, AFileCreatedBetweenTheStartAndAFirstSaveIsKept) {
    test::TempHome home;
    FileRecordStore<RegisterFile> store(std::locale::classic(), registerPath());
    // With no file at the load, the one written below counts as a change on disk, and its record
    // goes ahead of the entry.
    ASSERT_TRUE(store.load().missing.has_value());
    ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}));
    test::writeBytes(registerPath(), kOld);
    const SaveOutcome outcome = store.save();
    EXPECT_TRUE(outcome.saved());
    EXPECT_TRUE(outcome.changedOnDisk);
    EXPECT_EQ(test::fileBytes(registerPath()), kOld + kEntered);
    EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
}

TEST(DataSafetyWindows, AChangedFileThatCannotBeMergedIsLeftAloneAndTheEntriesKept) {
    struct Case {
        const char* name;
        std::string changedTo;
        SaveStatus status;
    };
    // Record 1 plus 2 to kMaxRecords fills the file, so our entry would be one too many. The
    // file's own record 2 has other fields and does not stand in for ours.
    std::string thirty = kOld;
    for (int i = 2; i <= kMaxRecords; ++i) thirty += "\"" + std::to_string(i) + "  F  G  1  \"\r\n";
    const Case cases[] = {
        {"no longer reads whole", kOld + "garbage\r\n", SaveStatus::ChangedNotWhole},
        {"would pass 30 records", thirty, SaveStatus::ChangedTooMany},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        test::writeBytes(registerPath(), kOld);
        FileRecordStore<RegisterFile> store(std::locale::classic(), registerPath());
        ASSERT_TRUE(store.load().whole());
        ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}));
        test::writeBytes(registerPath(), c.changedTo);
        const SaveOutcome outcome = store.save();
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(test::fileBytes(registerPath()), c.changedTo);
        // The one loaded and the one entered: the refused save took in nothing from the changed
        // file.
        EXPECT_EQ(store.recordCount(), 2);  // the entry is still held
        EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
    }
}

TEST(DataSafetyWindows, ASaveHeldUpTooLongGivesUpAndWritesNothing) {
    test::TempHome home;
    test::writeBytes(registerPath(), kOld);
    // The problem reports this wait in seconds, so 1000 ms is the 1 expected below; change both
    // together.
    constexpr std::chrono::milliseconds kPatience{1000};
    // Another save holds the folder's lock, in a thread of its own (the lock is a mutex, which
    // its holding thread owns).
    std::promise<void> taken;
    std::promise<void> release;
    std::thread holder([&] {
        auto lock = FolderLock::take(registerPath().parent_path(), std::chrono::milliseconds(0));
        taken.set_value();
        release.get_future().wait();
    });
    // Without this wait the save could reach the lock before the holder does, and succeed.
    taken.get_future().wait();
    FileRecordStore<RegisterFile> store(std::locale::classic(), registerPath(), kPatience);
    ASSERT_TRUE(store.load().whole());
    ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}));
    const auto started = std::chrono::steady_clock::now();
    const SaveOutcome outcome = store.save();
    const auto waited = std::chrono::steady_clock::now() - started;
    release.set_value();
    // The lock goes when the holder's lambda returns, so after the join the second save finds it
    // free.
    holder.join();
    EXPECT_EQ(outcome.status, SaveStatus::Failed);
    ASSERT_TRUE(outcome.problem.has_value());
    EXPECT_EQ(outcome.problem->kind, AnyProblemKind(ProblemKind::SaveLockTimeout));
    EXPECT_EQ(outcome.problem->number, 1u);  // seconds
    EXPECT_GE(waited, kPatience);
    // The wait must be at least 1 second and under 3, the slack being for a slow machine.
    EXPECT_LT(waited, kPatience + std::chrono::seconds(2));
    EXPECT_EQ(test::fileBytes(registerPath()), kOld);
    // Once it has ended, the same store saves.
    EXPECT_TRUE(store.save().saved());
    // The entry outlived the failed save: it is written without a second append.
    EXPECT_EQ(test::fileBytes(registerPath()), kOld + kEntered);
}

TEST(DataSafetyWindows, TheNextSaveTidiesWhatKilledSavesLeftButNotALiveOnesFile) {
    test::TempHome home;
    const std::filesystem::path folder = registerPath().parent_path();
    test::writeBytes(registerPath(), kOld);
    // A new file cut short, an old version the register holds, an old version with a record it
    // lacks, and a live save's new file, held as a writer holds it.
    test::writeBytes(folder / ".k318_info.dat.aaaaaaaa.tmp", "\"1  A");
    // Every record in it is in the register too, so it can go without loss.
    test::writeBytes(folder / ".k318_info.dat.bbbbbbbb.old", kOld);
    test::writeBytes(folder / ".k318_info.dat.cccccccc.old", kOld + kNine);
    const auto live = folder / ".k318_info.dat.live0000.tmp";
    test::writeBytes(live, "\"half");
    // Sharing for reading only, without FILE_SHARE_DELETE, makes Windows refuse to delete or
    // rename the file while this handle is open. The handle is therefore closed only after the
    // save.
    HANDLE held = ::CreateFileW(live.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    FileRecordStore<RegisterFile> store(std::locale::classic(), registerPath());
    ASSERT_TRUE(store.load().whole());
    ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}));
    const SaveOutcome outcome = store.save();
    ::CloseHandle(held);
    EXPECT_TRUE(outcome.saved());
    // Record 9 is not merged into the register; it survives in the kept file alone.
    EXPECT_EQ(test::fileBytes(registerPath()), kOld + kEntered);
    ASSERT_EQ(outcome.leftoversKept.size(), 1u);
    EXPECT_EQ(outcome.leftoversKept[0], folder / "k318_info.dat.kept-1");
    // The old version is kept whole, record 1 included, not cut down to the record that was
    // lacking.
    EXPECT_EQ(test::fileBytes(folder / "k318_info.dat.kept-1"), kOld + kNine);
    // Of the four files planted beside the register, aaaaaaaa and bbbbbbbb are gone, cccccccc has
    // become kept-1 and the live one is untouched.
    EXPECT_EQ(test::folderListing(folder),
              ".k318_info.dat.live0000.tmp\nk318_info.dat\nk318_info.dat.kept-1\n");
}

}  // namespace
}  // namespace klas
