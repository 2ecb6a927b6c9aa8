// The file layer's promises, on Windows' own calls: run under Wine here.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/atomic_write.h"
#include "platform/bounded_read.h"
#include "platform/file_calls_windows.h"
#include "platform/leftovers.h"
#include "platform/links.h"
#include "platform/save_lock.h"
#include "tests/support/describe_problem.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

const std::filesystem::path kFile = "C:\\klas318\\k318_info.dat";

bool isKind(const Problem& problem, ProblemKind kind) { return problem.kind == kind; }

TEST(FileLayerWindows, ReplacementKeepsWhatTheFileHeldAndLeavesNothingBehind) {
    test::TempHome home;
    // A first save creates the folder and the file.
    ASSERT_FALSE(writeFileAtomically(kFile, "one\r\n"));
    EXPECT_EQ(test::fileBytes(kFile), "one\r\n");
    {
        auto fresh = NewFile::write(kFile, "two\r\n");
        ASSERT_TRUE(fresh) << describeForTerminal(fresh.error());
        EXPECT_EQ(test::fileBytes(kFile), "one\r\n");  // not in place yet
        auto replaced = std::move(fresh).value().putInPlace();
        ASSERT_TRUE(replaced) << describeForTerminal(replaced.error());
        EXPECT_EQ(test::fileBytes(kFile), "two\r\n");
        ASSERT_TRUE(replaced->kept());
        auto old = replaced->read(100);
        ASSERT_TRUE(old);
        EXPECT_EQ(*old, "one\r\n");
    }
    EXPECT_EQ(test::folderListing(kFile.parent_path()), "k318_info.dat\n");

    // A version kept aside gets the next free name.
    for (const char* expected : {"k318_info.dat.kept-1", "k318_info.dat.kept-2"}) {
        auto fresh = NewFile::write(kFile, "three\r\n");
        ASSERT_TRUE(fresh);
        auto replaced = std::move(fresh).value().putInPlace();
        ASSERT_TRUE(replaced);
        auto kept = replaced.value().keepAside();
        ASSERT_TRUE(kept) << describeForTerminal(kept.error());
        EXPECT_EQ(kept->filename().string(), expected);
    }
    EXPECT_EQ(test::fileBytes(kFile.parent_path() / "k318_info.dat.kept-2"), "three\r\n");
}

TEST(FileLayerWindows, WhatIsNoFileIsRefusedWithoutWaiting) {
    test::TempHome home;
    std::filesystem::create_directories(kFile);  // a folder in the file's place
    struct Case {
        std::filesystem::path path;
        const char* what;
    };
    for (const Case& c : {Case{kFile, "folder"}, Case{"NUL", "device"},
                          Case{"\\\\.\\NUL", "device by its device path"},
                          Case{"C:\\klas318\\CON", "console in any folder"}}) {
        SCOPED_TRACE(c.what);
        const auto started = std::chrono::steady_clock::now();
        auto read = readFileBytes(c.path, 100);
        EXPECT_FALSE(read);
        if (!read) {
            EXPECT_TRUE(isKind(read.error(), ProblemKind::NotAFile) ||
                        isKind(read.error(), ProblemKind::CannotOpen))
                << describeForTerminal(read.error());
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    }
    auto read = readFileBytes(kFile, 100);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().fileType, FileType::Folder);
    auto save = NewFile::write(kFile, "x");
    ASSERT_FALSE(save);
    EXPECT_TRUE(isKind(save.error(), ProblemKind::NotAFile)) << describeForTerminal(save.error());
    EXPECT_EQ(save.error().fileType, FileType::Folder);
}

TEST(FileLayerWindows, TheSizeBoundHolds) {
    test::TempHome home;
    test::writeBytes(kFile, std::string(101, 'x'));
    auto read = readFileBytes(kFile, 100);
    ASSERT_FALSE(read);
    EXPECT_TRUE(isKind(read.error(), ProblemKind::TooLarge));
    EXPECT_EQ(read.error().number, 100u);
    auto whole = readFileBytes(kFile, 101);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 101u);
}

TEST(FileLayerWindows, AFileThatMayNotBeWrittenStaysAsItWas) {
    test::TempHome home;
    test::writeBytes(kFile, "mine\r\n");
    // Read-only, as Explorer's property sets it.
    ASSERT_TRUE(::SetFileAttributesW(kFile.c_str(), FILE_ATTRIBUTE_READONLY));
    auto save = writeFileAtomically(kFile, "theirs\r\n");
    ASSERT_TRUE(save);
    EXPECT_TRUE(isKind(*save, ProblemKind::MayNotBeWritten)) << describeForTerminal(*save);
    EXPECT_EQ(save->code, EACCES);
    ASSERT_TRUE(::SetFileAttributesW(kFile.c_str(), FILE_ATTRIBUTE_NORMAL));

    // Held open by another program that shares it with no one.
    HANDLE held = ::CreateFileW(kFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    save = writeFileAtomically(kFile, "theirs\r\n");
    ::CloseHandle(held);
    ASSERT_TRUE(save);
    EXPECT_EQ(save->code, EBUSY) << describeForTerminal(*save);
    EXPECT_EQ(test::fileBytes(kFile), "mine\r\n");
    EXPECT_EQ(test::folderListing(kFile.parent_path()), "k318_info.dat\n");
}

// The system's calls, but the one that CALL names fails with ERROR.
struct Fault {
    const char* step;
    FileCalls calls;
    ProblemKind expected;
};

DWORD g_error = ERROR_DISK_FULL;

FileCalls failing(void (*change)(FileCalls&)) {
    FileCalls calls = systemFileCalls();
    change(calls);
    return calls;
}

TEST(FileLayerWindows, EachFailingCallLeavesTheFileAsItWas) {
    const Fault faults[] = {
        {"create the new file", failing([](FileCalls& c) {
             c.createFile = [](const wchar_t* p, DWORD a, DWORD s, DWORD d, DWORD f) {
                 if (d == CREATE_NEW) return ::SetLastError(g_error), INVALID_HANDLE_VALUE;
                 return systemFileCalls().createFile(p, a, s, d, f);
             };
         }),
         ProblemKind::CannotCreateNewFile},
        {"write", failing([](FileCalls& c) {
             c.writeFile = [](HANDLE, const void*, DWORD, DWORD*) -> BOOL {
                 return ::SetLastError(g_error), FALSE;
             };
         }),
         ProblemKind::CannotWrite},
        {"flush", failing([](FileCalls& c) {
             c.flushFileBuffers = [](HANDLE) -> BOOL { return ::SetLastError(g_error), FALSE; };
         }),
         ProblemKind::CannotWriteToDisk},
        {"replace", failing([](FileCalls& c) {
             c.replaceFile = [](const wchar_t*, const wchar_t*, const wchar_t*) -> BOOL {
                 return ::SetLastError(g_error), FALSE;
             };
         }),
         ProblemKind::CannotReplace},
        // The replacement moved the old file aside, then could not move the new one in.
        {"replace, second step", failing([](FileCalls& c) {
             c.replaceFile = [](const wchar_t* replaced, const wchar_t*,
                                const wchar_t* backup) -> BOOL {
                 ::MoveFileExW(replaced, backup, 0);
                 return ::SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), FALSE;
             };
         }),
         ProblemKind::CannotReplace},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.step);
        test::TempHome home;
        test::writeBytes(kFile, "old\r\n");
        std::optional<Problem> problem;
        {
            FileCallsOverride seam(fault.calls);
            problem = writeFileAtomically(kFile, "new\r\n");
        }
        ASSERT_TRUE(problem);
        EXPECT_TRUE(isKind(*problem, fault.expected)) << describeForTerminal(*problem);
        EXPECT_EQ(test::fileBytes(kFile), "old\r\n");
        EXPECT_EQ(test::folderListing(kFile.parent_path()), "k318_info.dat\n");
    }
    // A first save whose move fails leaves no file and nothing else.
    test::TempHome home;
    const FileCalls moveFails = failing([](FileCalls& c) {
        c.moveFile = [](const wchar_t*, const wchar_t*, DWORD) -> BOOL {
            return ::SetLastError(ERROR_ACCESS_DENIED), FALSE;
        };
    });
    FileCallsOverride seam(moveFails);
    const auto problem = writeFileAtomically(kFile, "new\r\n");
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->code, EACCES);
    EXPECT_EQ(test::folderListing(kFile.parent_path()), "");
}

TEST(FileLayerWindows, TheSaveLockWaitsBoundedAndIsFreedWhenItsHolderEnds) {
    test::TempHome home;
    const std::filesystem::path folder = kFile.parent_path();
    std::promise<void> taken;
    std::promise<void> release;
    // Another save that holds the lock, then ends without letting it go, as a killed one.
    std::thread holder([&] {
        auto lock = FolderLock::take(folder, std::chrono::milliseconds(0));
        ASSERT_TRUE(lock);
        taken.set_value();
        release.get_future().wait();
        new FolderLock(std::move(lock).value());  // never released: the thread ends holding it
    });
    taken.get_future().wait();
    const auto started = std::chrono::steady_clock::now();
    // The same folder, spelled otherwise.
    auto waited = FolderLock::take("c:\\KLAS318\\", std::chrono::milliseconds(300));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(waited);
    EXPECT_TRUE(isKind(waited.error(), ProblemKind::SaveLockTimeout))
        << describeForTerminal(waited.error());
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::seconds(3));
    release.set_value();
    holder.join();
    EXPECT_TRUE(FolderLock::take(folder, std::chrono::milliseconds(2000)));
    // The lock leaves nothing in the folder.
    EXPECT_EQ(test::folderListing(folder), "");
}

TEST(FileLayerWindows, LeftoversOfKilledSavesGoAndALiveOneStays) {
    test::TempHome home;
    const std::filesystem::path folder = kFile.parent_path();
    test::writeBytes(kFile, "now\r\n");
    test::writeBytes(folder / ".k318_info.dat.abcdefgh.tmp", "torn");
    test::writeBytes(folder / ".k318_info.dat.ijklmnop.old", "before\r\n");
    test::writeBytes(folder / ".k318_info.dat.qrstuvwx.tmp", "being written");
    test::writeBytes(folder / "notes.txt", "the teacher's");
    // A save that is writing its new file shares it with no one who would remove it.
    HANDLE live = ::CreateFileW((folder / ".k318_info.dat.qrstuvwx.tmp").c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(live, INVALID_HANDLE_VALUE);
    EXPECT_EQ(removeLeftoverSaves(kFile), 2);
    ::CloseHandle(live);
    EXPECT_EQ(test::folderListing(folder),
              ".k318_info.dat.qrstuvwx.tmp\nk318_info.dat\nnotes.txt\n");
    EXPECT_EQ(test::fileBytes(kFile), "now\r\n");

    // Killed between the replacement's two steps: the old file is aside and none in its place.
    std::filesystem::rename(kFile, folder / ".k318_info.dat.ijklmnop.old");
    EXPECT_EQ(removeLeftoverSaves(kFile), 1);
    EXPECT_EQ(test::fileBytes(kFile), "now\r\n");
    EXPECT_EQ(test::folderListing(folder), "k318_info.dat\nnotes.txt\n");
}

TEST(FileLayerWindows, APathWithoutLinksIsItsOwnTarget) {
    test::TempHome home;
    auto none = resolveLinks(kFile);  // nothing there yet
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, kFile);
    test::writeBytes(kFile, "x");
    auto plain = resolveLinks(kFile);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, kFile);
}

TEST(FileLayerWindows, ASaveThroughALinkWritesWhereItLeadsAndKeepsTheLink) {
    test::TempHome home;
    const std::filesystem::path real = "C:\\klas318\\records\\register.dat";
    test::writeBytes(real, "old\r\n");
    if (!::CreateSymbolicLinkW(kFile.c_str(), real.c_str(), 0)) {
        GTEST_SKIP() << "no symbolic links here (error " << ::GetLastError() << ")";
    }
    const DWORD attributes = ::GetFileAttributesW(kFile.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // Wine 8 says it made the link, and makes none.
        GTEST_SKIP() << "the system makes no symbolic link here";
    }
    auto target = resolveLinks(kFile);
    ASSERT_TRUE(target) << describeForTerminal(target.error());
    EXPECT_EQ(*target, real);
    ASSERT_FALSE(writeFileAtomically(kFile, "new\r\n"));
    EXPECT_EQ(test::fileBytes(real), "new\r\n");
    EXPECT_NE(::GetFileAttributesW(kFile.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u)
        << "the link was replaced by a file";
}

}  // namespace
}  // namespace klas
