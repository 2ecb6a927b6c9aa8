// The file layer's promises, on Windows' own calls: run under Wine here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files/atomic_write.h"
#include "platform/files/bounded_read.h"
#include "platform/files/file_calls_windows.h"
#include "platform/files/folder_identity.h"
#include "platform/files/leftovers.h"
#include "platform/files/links.h"
#include "platform/files/save_lock.h"
#include "tests/support/describe_problem.h"
#include "tests/support/temp_home.h"

// After <windows.h>, which the file layer's seam brings.
#include <sddl.h>

namespace klas {
namespace {

// The register in the test's own data folder.
std::filesystem::path registerFile() { return test::dataFile("k318_info.dat"); }

bool isKind(const Problem& problem, ProblemKind kind) { return problem.kind == kind; }

// PROBLEM is of KIND, and carries the system's own error CODE up for its words.
::testing::AssertionResult isKindWithCode(const Problem& problem, ProblemKind kind, DWORD code) {
    if (isKind(problem, kind) && problem.systemCode == code) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describeForTerminal(problem) << " (system error "
                                         << problem.systemCode << ", expected " << code << ")";
}

TEST(FileLayerWindows, ReplacementKeepsWhatTheFileHeldAndLeavesNothingBehind) {
    test::TempHome home;
    // A first save creates the folder and the file.
    ASSERT_FALSE(writeFileAtomically(registerFile(), "one\r\n"));
    EXPECT_EQ(test::fileBytes(registerFile()), "one\r\n");
    {
        auto fresh = NewFile::write(registerFile(), "two\r\n");
        ASSERT_TRUE(fresh) << describeForTerminal(fresh.error());
        EXPECT_EQ(test::fileBytes(registerFile()), "one\r\n");  // not in place yet
        auto replaced = std::move(fresh).value().putInPlace();
        ASSERT_TRUE(replaced) << describeForTerminal(replaced.error());
        EXPECT_EQ(test::fileBytes(registerFile()), "two\r\n");
        ASSERT_TRUE(replaced->kept());
        auto old = replaced->read(100);
        ASSERT_TRUE(old);
        EXPECT_EQ(*old, "one\r\n");
    }
    EXPECT_EQ(test::folderListing(registerFile().parent_path()), "k318_info.dat\n");

    // A version kept aside gets the next free name.
    for (const char* expected : {"k318_info.dat.kept-1", "k318_info.dat.kept-2"}) {
        auto fresh = NewFile::write(registerFile(), "three\r\n");
        ASSERT_TRUE(fresh);
        auto replaced = std::move(fresh).value().putInPlace();
        ASSERT_TRUE(replaced);
        auto kept = replaced.value().keepAside();
        ASSERT_TRUE(kept) << describeForTerminal(kept.error());
        EXPECT_EQ(kept->filename().string(), expected);
    }
    EXPECT_EQ(test::fileBytes(registerFile().parent_path() / "k318_info.dat.kept-2"), "three\r\n");
}

TEST(FileLayerWindows, WhatIsNoFileIsRefusedWithoutWaiting) {
    test::TempHome home;
    std::filesystem::create_directories(registerFile());  // a folder in the file's place
    struct Case {
        std::filesystem::path path;
        const char* what;
    };
    for (const Case& c :
         {Case{registerFile(), "folder"}, Case{"NUL", "device"},
          Case{"\\\\.\\NUL", "device by its device path"},
          Case{test::TempHome::currentDataFolder() / "CON", "console in any folder"}}) {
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
    auto read = readFileBytes(registerFile(), 100);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().fileType, FileType::Folder);
    auto save = NewFile::write(registerFile(), "x");
    ASSERT_FALSE(save);
    EXPECT_TRUE(isKind(save.error(), ProblemKind::NotAFile)) << describeForTerminal(save.error());
    EXPECT_EQ(save.error().fileType, FileType::Folder);
}

TEST(FileLayerWindows, TheSizeBoundHolds) {
    test::TempHome home;
    test::writeBytes(registerFile(), std::string(101, 'x'));
    auto read = readFileBytes(registerFile(), 100);
    ASSERT_FALSE(read);
    EXPECT_TRUE(isKind(read.error(), ProblemKind::TooLarge));
    EXPECT_EQ(read.error().number, 100u);
    auto whole = readFileBytes(registerFile(), 101);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 101u);
}

TEST(FileLayerWindows, AFileThatMayNotBeWrittenStaysAsItWas) {
    test::TempHome home;
    test::writeBytes(registerFile(), "mine\r\n");
    // Read-only, as Explorer's property sets it.
    ASSERT_TRUE(::SetFileAttributesW(registerFile().c_str(), FILE_ATTRIBUTE_READONLY));
    auto save = writeFileAtomically(registerFile(), "theirs\r\n");
    ASSERT_TRUE(save);
    EXPECT_TRUE(isKind(*save, ProblemKind::MayNotBeWritten)) << describeForTerminal(*save);
    EXPECT_EQ(save->code, EACCES);
    ASSERT_TRUE(::SetFileAttributesW(registerFile().c_str(), FILE_ATTRIBUTE_NORMAL));

    // Held open by another program that shares it with no one.
    HANDLE held =
        ::CreateFileW(registerFile().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto started = std::chrono::steady_clock::now();
    save = writeFileAtomically(registerFile(), "theirs\r\n");
    const auto waited = std::chrono::steady_clock::now() - started;
    ::CloseHandle(held);
    ASSERT_TRUE(save);
    EXPECT_EQ(save->systemCode, ERROR_SHARING_VIOLATION) << describeForTerminal(*save);
    // Waited for, as a scanner's hold would be, but within a bound.
    EXPECT_GE(waited, std::chrono::milliseconds(kTransientPatienceMs));
    EXPECT_LT(waited, std::chrono::milliseconds(kTransientPatienceMs + 2000));
    EXPECT_EQ(test::fileBytes(registerFile()), "mine\r\n");
    EXPECT_EQ(test::folderListing(registerFile().parent_path()), "k318_info.dat\n");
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
        {"read the old file's access rights", failing([](FileCalls& c) {
             c.getAccessRights = [](HANDLE, PACL*, PSECURITY_DESCRIPTOR*) { return g_error; };
         }),
         ProblemKind::CannotKeepAccessRights},
        {"give them to the new file", failing([](FileCalls& c) {
             c.setAccessRights = [](HANDLE, SECURITY_INFORMATION, PACL) { return g_error; };
         }),
         ProblemKind::CannotKeepAccessRights},
        {"move the old file aside", failing([](FileCalls& c) {
             c.moveFile = [](const wchar_t*, const wchar_t*, DWORD) -> BOOL {
                 return ::SetLastError(g_error), FALSE;
             };
         }),
         ProblemKind::CannotReplace},
        // The old file is aside by then, and goes back.
        {"move the new file in", failing([](FileCalls& c) {
             c.moveFile = [](const wchar_t* from, const wchar_t* to, DWORD flags) -> BOOL {
                 if (registerFile() == to && std::wstring_view(from).ends_with(L".tmp")) {
                     return ::SetLastError(g_error), FALSE;
                 }
                 return systemFileCalls().moveFile(from, to, flags);
             };
         }),
         ProblemKind::CannotReplace},
        {"read the old file's attributes", failing([](FileCalls& c) {
             c.getFileInfo = [](HANDLE, FILE_INFO_BY_HANDLE_CLASS, void*, DWORD) -> BOOL {
                 return ::SetLastError(g_error), FALSE;
             };
         }),
         ProblemKind::CannotRead},
        {"give them to the new file", failing([](FileCalls& c) {
             c.setFileInfo = [](HANDLE, FILE_INFO_BY_HANDLE_CLASS, void*, DWORD) -> BOOL {
                 return ::SetLastError(g_error), FALSE;
             };
         }),
         ProblemKind::CannotKeepAccessRights},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.step);
        test::TempHome home;
        test::writeBytes(registerFile(), "old\r\n");
        std::optional<Problem> problem;
        {
            FileCallsOverride seam(fault.calls);
            problem = writeFileAtomically(registerFile(), "new\r\n");
        }
        ASSERT_TRUE(problem);
        EXPECT_TRUE(isKindWithCode(*problem, fault.expected, g_error));
        EXPECT_EQ(test::fileBytes(registerFile()), "old\r\n");
        EXPECT_EQ(test::folderListing(registerFile().parent_path()), "k318_info.dat\n");
    }
    // A first save whose move fails leaves no file and nothing else.
    test::TempHome home;
    const FileCalls moveFails = failing([](FileCalls& c) {
        c.moveFile = [](const wchar_t*, const wchar_t*, DWORD) -> BOOL {
            return ::SetLastError(ERROR_WRITE_PROTECT), FALSE;
        };
    });
    FileCallsOverride seam(moveFails);
    const auto problem = writeFileAtomically(registerFile(), "new\r\n");
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->code, EACCES);
    EXPECT_EQ(test::folderListing(registerFile().parent_path()), "");
}

// While a save writes its new file, another program's clean-up of killed saves (here, this
// one's) finds it alive, and leaves it.
std::size_t g_deadWhileWritten = 99;
TEST(FileLayerWindows, ANewFileBeingWrittenIsNoLeftover) {
    test::TempHome home;
    test::writeBytes(registerFile(), "old\r\n");
    const FileCalls looked = failing([](FileCalls& c) {
        c.writeFile = [](HANDLE file, const void* data, DWORD size, DWORD* written) -> BOOL {
            g_deadWhileWritten = deadLeftovers(registerFile()).size();
            return systemFileCalls().writeFile(file, data, size, written);
        };
    });
    std::optional<Problem> problem;
    {
        FileCallsOverride seam(looked);
        problem = writeFileAtomically(registerFile(), "new\r\n");
    }
    EXPECT_FALSE(problem) << describeForTerminal(*problem);
    EXPECT_EQ(g_deadWhileWritten, 0u);
    EXPECT_EQ(test::fileBytes(registerFile()), "new\r\n");
    EXPECT_EQ(test::folderListing(registerFile().parent_path()), "k318_info.dat\n");
}

// A FAT or exFAT stick makes no links and keeps no access rights, in either of the two ways
// the system says so: the save is made all the same.
DWORD g_unsupported = ERROR_NOT_SUPPORTED;
TEST(FileLayerWindows, AStickWithoutLinksOrAccessRightsIsSavedTo) {
    const FileCalls fat = failing([](FileCalls& c) {
        c.createHardLink = [](const wchar_t*, const wchar_t*) -> BOOL {
            return ::SetLastError(g_unsupported), FALSE;
        };
        c.getAccessRights = [](HANDLE, PACL*, PSECURITY_DESCRIPTOR*) { return g_unsupported; };
    });
    for (const DWORD error : {DWORD{ERROR_NOT_SUPPORTED}, DWORD{ERROR_INVALID_FUNCTION}}) {
        SCOPED_TRACE(error);
        test::TempHome home;
        test::writeBytes(registerFile(), "old\r\n");
        g_unsupported = error;
        std::optional<Problem> problem;
        {
            FileCallsOverride seam(fat);
            problem = writeFileAtomically(registerFile(), "new\r\n");
        }
        EXPECT_FALSE(problem) << describeForTerminal(*problem);
        EXPECT_EQ(test::fileBytes(registerFile()), "new\r\n");
        EXPECT_EQ(test::folderListing(registerFile().parent_path()), "k318_info.dat\n");
    }
}

// Another program creates the data file while the first save moves its new file in: the save
// takes the place all the same, and keeps that program's version to be looked at.
std::string g_createdMeanwhile;
TEST(FileLayerWindows, ADataFileCreatedWhileTheFirstSaveMovesInIsReplacedAndKept) {
    test::TempHome home;
    std::filesystem::create_directories(registerFile().parent_path());
    g_createdMeanwhile = "theirs\r\n";
    const FileCalls createdMeanwhile = failing([](FileCalls& c) {
        c.moveFile = [](const wchar_t* from, const wchar_t* to, DWORD flags) -> BOOL {
            if (!g_createdMeanwhile.empty() && std::wstring_view(from).ends_with(L".tmp") &&
                std::filesystem::path(to) == registerFile()) {
                test::writeBytes(to, std::exchange(g_createdMeanwhile, std::string()));
            }
            return systemFileCalls().moveFile(from, to, flags);
        };
    });
    FileCallsOverride seam(createdMeanwhile);
    auto fresh = NewFile::write(registerFile(), "new\r\n");
    ASSERT_TRUE(fresh);
    auto replaced = std::move(fresh).value().putInPlace();
    EXPECT_TRUE(g_createdMeanwhile.empty()) << "never moved in";
    ASSERT_TRUE(replaced) << describeForTerminal(replaced.error());
    EXPECT_EQ(test::fileBytes(registerFile()), "new\r\n");
    ASSERT_TRUE(replaced->kept());
    EXPECT_EQ(replaced->read(1000).value(), "theirs\r\n");
}

// The system may take fewer bytes than asked for in one write, and a read may fail part way:
// neither is the whole file.
TEST(FileLayerWindows, ShortWritesAreFinishedAndAFailingReadIsNoEnd) {
    test::TempHome home;
    const std::string content = "\"512  Smith  Ann  85  \"\r\n\"513  Lee  Bo  7  \"\r\n";
    {
        const FileCalls threeAtATime = failing([](FileCalls& c) {
            c.writeFile = [](HANDLE file, const void* data, DWORD size, DWORD* written) -> BOOL {
                return systemFileCalls().writeFile(file, data, size < 3 ? size : 3, written);
            };
        });
        FileCallsOverride seam(threeAtATime);
        ASSERT_FALSE(writeFileAtomically(registerFile(), content));
    }
    EXPECT_EQ(test::fileBytes(registerFile()), content);
    // Reads of three bytes, the second failing: an error, not a file of three bytes.
    static int s_reads;
    s_reads = 0;
    const FileCalls secondReadFails = failing([](FileCalls& c) {
        c.readFile = [](HANDLE file, void* data, DWORD size, DWORD* read) -> BOOL {
            if (++s_reads == 2) return ::SetLastError(ERROR_IO_DEVICE), FALSE;
            return systemFileCalls().readFile(file, data, size < 3 ? size : 3, read);
        };
    });
    {
        FileCallsOverride seam(secondReadFails);
        const auto read = readFileBytes(registerFile(), 1000);
        ASSERT_FALSE(read);
        EXPECT_TRUE(isKindWithCode(read.error(), ProblemKind::CannotRead, ERROR_IO_DEVICE));
    }
    // The end told as an error, as some file systems' reads tell it: the end, the file whole.
    const FileCalls endAsAnError = failing([](FileCalls& c) {
        c.readFile = [](HANDLE file, void* data, DWORD size, DWORD* read) -> BOOL {
            if (!systemFileCalls().readFile(file, data, size, read)) return FALSE;
            if (*read == 0) return ::SetLastError(ERROR_HANDLE_EOF), FALSE;
            return TRUE;
        };
    });
    FileCallsOverride seam(endAsAnError);
    const auto read = readFileBytes(registerFile(), 1000);
    ASSERT_TRUE(read) << describeForTerminal(read.error());
    EXPECT_EQ(*read, content);
}

// A file whose size cannot be asked, or that cannot be read again from its start, says why:
// it is never taken for an empty file or for the bytes after where the last read ended.
TEST(FileLayerWindows, AReadThatCannotAskTheSizeOrGoBackSaysWhy) {
    test::TempHome home;
    test::writeBytes(registerFile(), "\"512  Smith  Ann  85  \"\r\n");
    {
        const FileCalls sizeFails = failing([](FileCalls& c) {
            c.getFileSize = [](HANDLE, LARGE_INTEGER*) -> BOOL {
                return ::SetLastError(ERROR_IO_DEVICE), FALSE;
            };
        });
        FileCallsOverride seam(sizeFails);
        const auto read = readFileBytes(registerFile(), 1000);
        ASSERT_FALSE(read);
        EXPECT_TRUE(isKindWithCode(read.error(), ProblemKind::CannotRead, ERROR_IO_DEVICE));
    }
    auto fd = openRegularFile(registerFile(), 1000);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(readToEnd(fd.value(), registerFile(), 1000));
    const FileCalls seekFails = failing([](FileCalls& c) {
        c.seek = [](HANDLE, LARGE_INTEGER, LARGE_INTEGER*, DWORD) -> BOOL {
            return ::SetLastError(ERROR_IO_DEVICE), FALSE;
        };
    });
    FileCallsOverride seam(seekFails);
    const auto again = digestFromStart(fd.value(), registerFile(), 1000);
    ASSERT_FALSE(again);
    EXPECT_TRUE(isKindWithCode(again.error(), ProblemKind::CannotRead, ERROR_IO_DEVICE));
}

// A folder whose drive or card is gone has no identity, which a save takes for another disk;
// one that cannot be looked at says why, and is taken for neither.
TEST(FileLayerWindows, AFolderWithoutAnIdentityIsGoneOrSaysWhy) {
    test::TempHome home;
    const std::filesystem::path folder = registerFile().parent_path();
    test::writeBytes(registerFile(), "now\r\n");
    const auto identity = folderIdentity(folder);
    ASSERT_TRUE(identity);
    ASSERT_TRUE(identity->has_value());
    std::wstring otherwise = folder.wstring() + L"\\";
    for (wchar_t& c : otherwise) c = static_cast<wchar_t>(::towupper(c));
    EXPECT_EQ(*folderIdentity(otherwise), *identity);
    EXPECT_FALSE(folderIdentity(registerFile()).value());  // a file
    // Gone with the folder above it too (the system says the path, not the file, is not
    // found), and on a drive that is not there: no identity, and no problem either.
    for (const std::filesystem::path& gone :
         {folder / "none", folder / "none" / "deeper", std::filesystem::path(L"Q:\\klas318")}) {
        SCOPED_TRACE(gone.string());
        const auto looked = folderIdentity(gone);
        ASSERT_TRUE(looked);
        EXPECT_FALSE(looked->has_value());
    }
    static DWORD s_error;
    const FileCalls fails = failing([](FileCalls& c) {
        c.getIdentity = [](HANDLE, BY_HANDLE_FILE_INFORMATION*) -> BOOL {
            return ::SetLastError(s_error), FALSE;
        };
    });
    FileCallsOverride seam(fails);
    s_error = ERROR_NOT_READY;
    const auto noCard = folderIdentity(folder);
    ASSERT_TRUE(noCard);
    EXPECT_FALSE(noCard->has_value());
    s_error = ERROR_IO_DEVICE;
    const auto failingDisk = folderIdentity(folder);
    ASSERT_FALSE(failingDisk);
    EXPECT_TRUE(isKindWithCode(failingDisk.error(), ProblemKind::CannotOpen, ERROR_IO_DEVICE));
}

TEST(FileLayerWindows, ASaveThatEndsLetsTheNextTakeTheLockAtOnce) {
    test::TempHome home;
    const std::filesystem::path folder = registerFile().parent_path();
    std::promise<void> released;
    std::promise<void> done;
    // Another program's save, in a thread that lives on after it.
    std::thread other([&] {
        { auto lock = FolderLock::take(folder, std::chrono::milliseconds(0)); }
        released.set_value();
        done.get_future().wait();
    });
    released.get_future().wait();
    const auto lock = FolderLock::take(folder, std::chrono::milliseconds(0));
    EXPECT_TRUE(lock) << describeForTerminal(lock.error());
    done.set_value();
    other.join();
}

TEST(FileLayerWindows, TheSaveLockWaitsBoundedAndIsFreedWhenItsHolderEnds) {
    test::TempHome home;
    const std::filesystem::path folder = registerFile().parent_path();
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
    std::wstring otherwise = folder.wstring() + L"\\";
    for (wchar_t& c : otherwise) c = static_cast<wchar_t>(::towupper(c));
    auto waited = FolderLock::take(otherwise, std::chrono::milliseconds(300));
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
    // A lock that the system cannot make says why.
    const FileCalls noMutex = failing([](FileCalls& c) {
        c.createMutex = [](SECURITY_ATTRIBUTES*, const wchar_t*, DWORD) -> HANDLE {
            return ::SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
        };
    });
    FileCallsOverride seam(noMutex);
    const auto refused = FolderLock::take(folder, std::chrono::milliseconds(0));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(isKindWithCode(refused.error(), ProblemKind::CannotLock, ERROR_NOT_ENOUGH_MEMORY));
}

TEST(FileLayerWindows, LeftoversOfKilledSavesGoAndALiveOneStays) {
    test::TempHome home;
    const std::filesystem::path folder = registerFile().parent_path();
    test::writeBytes(registerFile(), "now\r\n");
    test::writeBytes(folder / ".k318_info.dat.abcdefgh.tmp", "no");  // cut short, held
    test::writeBytes(folder / ".k318_info.dat.ijklmnop.old", "before\r\n");
    // Hidden, as a save hides the old file's second name.
    ASSERT_TRUE(::SetFileAttributesW((folder / ".k318_info.dat.ijklmnop.old").c_str(),
                                     FILE_ATTRIBUTE_HIDDEN));
    test::writeBytes(folder / ".k318_info.dat.qrstuvwx.tmp", "being written");
    test::writeBytes(folder / "notes.txt", "the teacher's");
    // A save that is writing its new file shares it with no one who would remove it.
    HANDLE live = ::CreateFileW((folder / ".k318_info.dat.qrstuvwx.tmp").c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(live, INVALID_HANDLE_VALUE);
    const auto started = std::chrono::steady_clock::now();
    const LeftoverReport report = tidyLeftoverSaves(registerFile(), 1000);
    // The live writer's file is passed over at once, not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    ::CloseHandle(live);
    ASSERT_EQ(report.keptAside.size(), 1u);
    EXPECT_EQ(report.keptAside[0], folder / "k318_info.dat.kept-1");
    EXPECT_EQ(test::fileBytes(folder / "k318_info.dat.kept-1"), "before\r\n");
    // Kept where the teacher sees it: not hidden.
    EXPECT_FALSE(::GetFileAttributesW((folder / "k318_info.dat.kept-1").c_str()) &
                 FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(test::folderListing(folder),
              ".k318_info.dat.qrstuvwx.tmp\nk318_info.dat\nk318_info.dat.kept-1\nnotes.txt\n");
    EXPECT_EQ(test::fileBytes(registerFile()), "now\r\n");
}

// The clean-up only tidies: a folder that cannot be listed, at once or part way, leaves the
// leftovers for a later one, and says nothing of them.
TEST(FileLayerWindows, AFolderThatCannotBeListedLeavesTheLeftoversForLater) {
    const FileCalls cases[] = {
        failing([](FileCalls& c) {
            c.findFirstFile = [](const wchar_t*, WIN32_FIND_DATAW*) -> HANDLE {
                return ::SetLastError(ERROR_IO_DEVICE), INVALID_HANDLE_VALUE;
            };
        }),
        // After the first entry, which is ".", so that no leftover has been seen.
        failing([](FileCalls& c) {
            c.findNextFile = [](HANDLE, WIN32_FIND_DATAW*) -> BOOL {
                return ::SetLastError(ERROR_IO_DEVICE), FALSE;
            };
        }),
    };
    for (const FileCalls& calls : cases) {
        test::TempHome home;
        const std::filesystem::path folder = registerFile().parent_path();
        test::writeBytes(registerFile(), "now\r\n");
        test::writeBytes(folder / ".k318_info.dat.abcdefgh.tmp", "now\r\n");
        {
            FileCallsOverride seam(calls);
            const LeftoverReport report = tidyLeftoverSaves(registerFile(), 1000);
            EXPECT_FALSE(report.putBack);
            EXPECT_TRUE(report.keptAside.empty());
        }
        EXPECT_EQ(test::folderListing(folder), ".k318_info.dat.abcdefgh.tmp\nk318_info.dat\n");
        (void)tidyLeftoverSaves(registerFile(), 1000);
        EXPECT_EQ(test::folderListing(folder), "k318_info.dat\n");
    }
}

// What another program does to the data file at one moment of a replacement.
enum class Other { Appends, RenamesOver, Creates };

void actAsOther(Other other, const std::string& line) {
    const std::filesystem::path part = registerFile().parent_path() / "sync-client.part";
    switch (other) {
        case Other::Appends: {
            // As ">>" does: the file is created when it is not there.
            HANDLE file = ::CreateFileW(registerFile().c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_ALWAYS, 0, nullptr);
            DWORD n = 0;
            ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
            ::CloseHandle(file);
            break;
        }
        case Other::RenamesOver:
            // A sync client's version, written beside and renamed over whatever stands there.
            test::writeBytes(part, line);
            ::MoveFileExW(part.c_str(), registerFile().c_str(), MOVEFILE_REPLACE_EXISTING);
            break;
        case Other::Creates:
            // Only where no file stands: a sync client restoring a file it saw go.
            test::writeBytes(part, line);
            if (!::MoveFileExW(part.c_str(), registerFile().c_str(), 0)) {
                ::DeleteFileW(part.c_str());
            }
            break;
    }
}

// Where in the replacement another program acts: before the old file goes aside, or between
// that and the new file's move to the data file's name.
enum class Gap { BeforeAside, BetweenRenames };
Gap g_gap = Gap::BeforeAside;
Other g_other = Other::Appends;
int g_acted = 0;

const FileCalls kOtherInAGap = failing([](FileCalls& c) {
    c.moveFile = [](const wchar_t* from, const wchar_t* to, DWORD flags) -> BOOL {
        const bool aside = registerFile() == from;
        const bool in = registerFile() == to && std::wstring_view(from).ends_with(L".tmp");
        if (g_acted == 0 &&
            ((g_gap == Gap::BeforeAside && aside) || (g_gap == Gap::BetweenRenames && in))) {
            ++g_acted;
            actAsOther(g_other, "theirs\r\n");
        }
        return systemFileCalls().moveFile(from, to, flags);
    };
});

TEST(FileLayerWindows, EveryVersionAtTheNameDuringAReplacementKeepsANameUntilLookedAt) {
    struct Case {
        const char* name;
        bool firstSave;  // no data file yet
        Gap gap;
        Other other;
        const char* replaced;  // what the new file replaced, or nullptr for none
        const char* earlier;   // what stood there before that, or nullptr
    };
    const Case cases[] = {
        {"appended to before it goes aside", false, Gap::BeforeAside, Other::Appends,
         "old\r\ntheirs\r\n", nullptr},
        {"renamed over before it goes aside", false, Gap::BeforeAside, Other::RenamesOver,
         "theirs\r\n", nullptr},
        {"appended to between the renames", false, Gap::BetweenRenames, Other::Appends,
         "theirs\r\n", "old\r\n"},
        {"renamed over between the renames", false, Gap::BetweenRenames, Other::RenamesOver,
         "theirs\r\n", "old\r\n"},
        {"created between the renames", false, Gap::BetweenRenames, Other::Creates, "theirs\r\n",
         "old\r\n"},
        {"first save: created before", true, Gap::BeforeAside, Other::Creates, nullptr, nullptr},
        {"first save: created between the renames", true, Gap::BetweenRenames, Other::Creates,
         "theirs\r\n", nullptr},
        {"first save: renamed there between the renames", true, Gap::BetweenRenames,
         Other::RenamesOver, "theirs\r\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        if (!c.firstSave) test::writeBytes(registerFile(), "old\r\n");
        auto fresh = NewFile::write(registerFile(), "new\r\n");
        ASSERT_TRUE(fresh) << describeForTerminal(fresh.error());
        // A first save's look finds no file: one created before it is one that was there.
        if (c.firstSave && c.gap == Gap::BeforeAside) actAsOther(c.other, "theirs\r\n");
        g_gap = c.gap;
        g_other = c.other;
        g_acted = 0;
        std::optional<Result<ReplacedFile>> replaced;
        {
            FileCallsOverride seam(kOtherInAGap);
            replaced.emplace(std::move(fresh).value().putInPlace());
        }
        ASSERT_TRUE(*replaced) << describeForTerminal(replaced->error());
        EXPECT_EQ(test::fileBytes(registerFile()), "new\r\n");
        const ReplacedFile& was = replaced->value();
        const char* expected = c.replaced != nullptr ? c.replaced
                               : c.firstSave         ? "theirs\r\n"
                                                     : nullptr;
        ASSERT_EQ(was.kept(), expected != nullptr);
        if (expected != nullptr) {
            EXPECT_EQ(was.read(100).value(), expected);
        }
        ASSERT_EQ(was.earlier.size(), c.earlier != nullptr ? 1u : 0u);
        if (c.earlier != nullptr) {
            EXPECT_EQ(was.earlier[0].read(100).value(), c.earlier);
        }
        // Each under a hidden name of a save's, should a kill leave it there.
        int hidden = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator(registerFile().parent_path())) {
            if (entry.path().extension() != ".old") continue;
            ++hidden;
            EXPECT_TRUE(::GetFileAttributesW(entry.path().c_str()) & FILE_ATTRIBUTE_HIDDEN);
        }
        EXPECT_EQ(hidden, (expected != nullptr ? 1 : 0) + (c.earlier != nullptr ? 1 : 0));
        replaced.reset();
        EXPECT_EQ(test::folderListing(registerFile().parent_path()), "k318_info.dat\n");
    }
}

// The viewer or an editor starting while a save is between its two renames finds no file and
// the old one aside: it waits for the save's lock, and then finds the new file in place,
// instead of putting the old one back and telling of a save that did not finish.
TEST(FileLayerWindows, AStartBetweenASavesTwoRenamesWaitsForItInsteadOfPuttingBack) {
    test::TempHome home;
    test::writeBytes(registerFile(), "old\r\n");
    static std::promise<void>* s_inGap;
    static std::shared_future<void> s_goOn;
    std::promise<void> inGap;
    std::promise<void> goOn;
    s_inGap = &inGap;
    s_goOn = goOn.get_future().share();
    const FileCalls pausing = failing([](FileCalls& c) {
        c.moveFile = [](const wchar_t* from, const wchar_t* to, DWORD flags) -> BOOL {
            if (registerFile() == to && std::wstring_view(from).ends_with(L".tmp") &&
                s_inGap != nullptr) {
                std::exchange(s_inGap, nullptr)->set_value();
                s_goOn.wait_for(std::chrono::milliseconds(300));
            }
            return systemFileCalls().moveFile(from, to, flags);
        };
    });
    FileCallsOverride seam(pausing);
    std::thread save([] {
        auto lock = FolderLock::take(registerFile().parent_path(), std::chrono::seconds(1));
        ASSERT_TRUE(lock);
        ASSERT_FALSE(writeFileAtomically(registerFile(), "new\r\n"));
    });
    inGap.get_future().wait();
    EXPECT_EQ(test::fileBytes(registerFile()), "<missing>");
    const auto putBack = putBackLeftover(registerFile());
    goOn.set_value();
    save.join();
    EXPECT_FALSE(putBack.has_value()) << putBack->string();
    EXPECT_EQ(test::fileBytes(registerFile()), "new\r\n");
    EXPECT_EQ(test::folderListing(registerFile().parent_path()), "k318_info.dat\n");
}

// A program that opened the data file before the replacement writes into the old version
// through its handle after the save has looked at it: that version is never removed, and the
// next save's clean-up keeps it beside the data file.
TEST(FileLayerWindows, AVersionWrittenIntoAfterTheLookIsNeverRemoved) {
    struct Case {
        const char* name;
        bool writes;
        bool keepsItOpen;
        const char* kept;  // what the clean-up keeps beside the data file, or nullptr
    };
    for (const Case& c : {Case{"writes, then closes it", true, false, "old\r\nlate\r\n"},
                          Case{"writes and keeps it open", true, true, "old\r\nlate\r\n"},
                          Case{"only reads it", false, false, nullptr}}) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        test::writeBytes(registerFile(), "old\r\n");
        HANDLE other = ::CreateFileW(registerFile().c_str(), GENERIC_READ | FILE_APPEND_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        {
            auto fresh = NewFile::write(registerFile(), "new\r\n");
            ASSERT_TRUE(fresh);
            auto replaced = std::move(fresh).value().putInPlace();
            ASSERT_TRUE(replaced) << describeForTerminal(replaced.error());
            ASSERT_TRUE(replaced->kept());
            EXPECT_TRUE(replaced->digest(100));  // the save's look
            if (c.writes) {
                DWORD n = 0;
                ASSERT_TRUE(::WriteFile(other, "late\r\n", 6, &n, nullptr));
            }
            if (!c.keepsItOpen) ::CloseHandle(other);
        }
        if (c.keepsItOpen) ::CloseHandle(other);
        EXPECT_EQ(test::fileBytes(registerFile()), "new\r\n");
        const LeftoverReport tidied = tidyLeftoverSaves(registerFile(), 1000);
        ASSERT_EQ(tidied.keptAside.size(), c.kept != nullptr ? 1u : 0u);
        if (c.kept != nullptr) {
            EXPECT_EQ(test::fileBytes(tidied.keptAside[0]), c.kept);
        }
        EXPECT_EQ(test::folderListing(registerFile().parent_path()),
                  c.kept != nullptr ? "k318_info.dat\nk318_info.dat.kept-1\n" : "k318_info.dat\n");
    }
}

// A version to be kept that cannot be moved to a kept name stays under its hidden name, for the
// next save's clean-up, which keeps it: it is never removed.
TEST(FileLayerWindows, AVersionThatCannotBeKeptAsideIsNeverRemoved) {
    test::TempHome home;
    test::writeBytes(registerFile(), "theirs\r\n");
    const FileCalls noKeptNames = failing([](FileCalls& c) {
        c.moveFile = [](const wchar_t* from, const wchar_t* to, DWORD flags) -> BOOL {
            if (std::wstring_view(to).find(L".kept-") != std::wstring_view::npos) {
                return ::SetLastError(ERROR_WRITE_PROTECT), FALSE;
            }
            return systemFileCalls().moveFile(from, to, flags);
        };
    });
    {
        FileCallsOverride seam(noKeptNames);
        auto fresh = NewFile::write(registerFile(), "ours\r\n");
        ASSERT_TRUE(fresh);
        auto replaced = std::move(fresh).value().putInPlace();
        ASSERT_TRUE(replaced);
        EXPECT_EQ(replaced->read(100).value(), "theirs\r\n");  // looked at: not ours
        EXPECT_FALSE(replaced.value().keepAside());
    }
    EXPECT_EQ(test::fileBytes(registerFile()), "ours\r\n");
    const LeftoverReport tidied = tidyLeftoverSaves(registerFile(), 1000);
    ASSERT_EQ(tidied.keptAside.size(), 1u);
    EXPECT_EQ(test::fileBytes(tidied.keptAside[0]), "theirs\r\n");
}

// A program that puts a file of its own at the name each time it is free wins every race: the
// tries end, said as that, and every version it put there is kept, the newest in place and the
// others for the next save's clean-up, which keeps them beside the data file.
TEST(FileLayerWindows, AProgramThatAlwaysWinsTheRaceEndsTheTriesAndLosesNothing) {
    test::TempHome home;
    test::writeBytes(registerFile(), "old\r\n");
    static int s_versions;
    s_versions = 0;
    const FileCalls alwaysFirst = failing([](FileCalls& c) {
        c.moveFile = [](const wchar_t* from, const wchar_t* to, DWORD flags) -> BOOL {
            if (registerFile() == to && std::wstring_view(from).ends_with(L".tmp")) {
                test::writeBytes(registerFile(), "theirs " + std::to_string(++s_versions) + "\r\n");
            }
            return systemFileCalls().moveFile(from, to, flags);
        };
    });
    std::optional<Problem> problem;
    {
        FileCallsOverride seam(alwaysFirst);
        problem = writeFileAtomically(registerFile(), "new\r\n");
    }
    ASSERT_TRUE(problem);
    EXPECT_TRUE(isKind(*problem, ProblemKind::FileKeptChanging)) << describeForTerminal(*problem);
    EXPECT_EQ(problem->number, static_cast<std::uintmax_t>(s_versions));
    EXPECT_EQ(test::fileBytes(registerFile()), "theirs " + std::to_string(s_versions) + "\r\n");
    const LeftoverReport tidied = tidyLeftoverSaves(registerFile(), 1000);
    std::set<std::string> kept;
    for (const auto& path : tidied.keptAside) kept.insert(test::fileBytes(path));
    EXPECT_TRUE(kept.contains("old\r\n"));
    for (int n = 1; n < s_versions; ++n) {
        EXPECT_TRUE(kept.contains("theirs " + std::to_string(n) + "\r\n")) << n;
    }
    EXPECT_EQ(tidied.keptAside.size(), static_cast<std::size_t>(s_versions));
}

// FAT32 and exFAT sticks, and some network shares, make no hard links: the replacement needs
// none, and still keeps what the old file held at the last moment.
TEST(FileLayerWindows, ADriveWithoutHardLinksKeepsWhatTheFileHeld) {
    for (const DWORD error : {DWORD{ERROR_INVALID_FUNCTION}, DWORD{ERROR_NOT_SUPPORTED}}) {
        SCOPED_TRACE(error);
        static DWORD s_error;
        s_error = error;
        static int s_links;
        s_links = 0;
        FileCalls noLinks = kOtherInAGap;
        noLinks.createHardLink = [](const wchar_t*, const wchar_t*) -> BOOL {
            ++s_links;
            return ::SetLastError(s_error), FALSE;
        };
        test::TempHome home;
        test::writeBytes(registerFile(), "old\r\n");
        auto fresh = NewFile::write(registerFile(), "new\r\n");
        ASSERT_TRUE(fresh);
        g_gap = Gap::BeforeAside;
        g_other = Other::Appends;
        g_acted = 0;
        FileCallsOverride seam(noLinks);
        auto replaced = std::move(fresh).value().putInPlace();
        ASSERT_TRUE(replaced) << describeForTerminal(replaced.error());
        EXPECT_EQ(test::fileBytes(registerFile()), "new\r\n");
        ASSERT_TRUE(replaced->kept());
        EXPECT_EQ(replaced->read(100).value(), "old\r\ntheirs\r\n");
        EXPECT_EQ(s_links, 0);
    }
}

// A virus scanner that quarantines the new file before it takes the data file's place: said
// as that, the data file as it was, nothing left beside it.
TEST(FileLayerWindows, ANewFileRemovedBeforeItsRenameIsSaidSo) {
    test::TempHome home;
    test::writeBytes(registerFile(), "old\r\n");
    const FileCalls scannerRemoves = failing([](FileCalls& c) {
        c.moveFile = [](const wchar_t* from, const wchar_t* to, DWORD flags) -> BOOL {
            if (registerFile() == to && std::wstring_view(from).ends_with(L".tmp")) {
                ::DeleteFileW(from);
            }
            return systemFileCalls().moveFile(from, to, flags);
        };
    });
    FileCallsOverride seam(scannerRemoves);
    const auto problem = writeFileAtomically(registerFile(), "new\r\n");
    ASSERT_TRUE(problem);
    EXPECT_TRUE(isKindWithCode(*problem, ProblemKind::NewFileRemoved, ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(test::fileBytes(registerFile()), "old\r\n");
    EXPECT_EQ(test::folderListing(registerFile().parent_path()), "k318_info.dat\n");
}

// A write that the system reports as taking nothing is a failure, not a loop for ever.
TEST(FileLayerWindows, AWriteThatTakesNothingFailsAtOnce) {
    test::TempHome home;
    test::writeBytes(registerFile(), "old\r\n");
    static int s_writes;
    s_writes = 0;
    const FileCalls takesNothing = failing([](FileCalls& c) {
        c.writeFile = [](HANDLE, const void*, DWORD, DWORD* written) -> BOOL {
            *written = 0;
            // A bound of our own, so that a loop fails the test instead of hanging it.
            if (++s_writes > 1000) return ::SetLastError(ERROR_GEN_FAILURE), FALSE;
            return TRUE;
        };
    });
    FileCallsOverride seam(takesNothing);
    const auto problem = writeFileAtomically(registerFile(), "new\r\n");
    ASSERT_TRUE(problem);
    EXPECT_TRUE(isKindWithCode(*problem, ProblemKind::CannotWrite, ERROR_WRITE_FAULT));
    EXPECT_EQ(s_writes, 1);
    EXPECT_EQ(test::fileBytes(registerFile()), "old\r\n");
    EXPECT_EQ(test::folderListing(registerFile().parent_path()), "k318_info.dat\n");
}

// The new file is read back from the device, past the system's cache: opened unbuffered, read
// in whole sectors into memory aligned to them. A stick that lost what it took fails the save.
TEST(FileLayerWindows, ASaveReadsItsNewFileBackFromTheDevice) {
    struct Case {
        const char* name;
        int device;  // 0 stores what it takes, 1 loses it (reads back zeros), 2 fails the read
        std::optional<ProblemKind> expected;
    };
    static HANDLE s_unbuffered;
    static int s_device;
    static int s_reads;
    static bool s_aligned;
    const FileCalls device = failing([](FileCalls& c) {
        c.createFile = [](const wchar_t* p, DWORD a, DWORD s, DWORD d, DWORD f) {
            HANDLE file = systemFileCalls().createFile(p, a, s, d, f);
            if (f & FILE_FLAG_NO_BUFFERING) s_unbuffered = file;
            return file;
        };
        c.readFile = [](HANDLE file, void* data, DWORD size, DWORD* read) -> BOOL {
            if (file != s_unbuffered) return systemFileCalls().readFile(file, data, size, read);
            ++s_reads;
            s_aligned =
                s_aligned && reinterpret_cast<std::uintptr_t>(data) % 4096 == 0 && size % 4096 == 0;
            if (s_device == 2) return ::SetLastError(ERROR_CRC), FALSE;
            const BOOL ok = systemFileCalls().readFile(file, data, size, read);
            if (ok && s_device == 1) std::memset(data, 0, *read);
            return ok;
        };
    });
    for (const Case& c :
         {Case{"stored", 0, std::nullopt}, Case{"lost by the stick", 1, ProblemKind::NotOnDisk},
          Case{"unreadable", 2, ProblemKind::CannotRead}}) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        test::writeBytes(registerFile(), "old\r\n");
        s_unbuffered = INVALID_HANDLE_VALUE;
        s_device = c.device;
        s_reads = 0;
        s_aligned = true;
        std::optional<Problem> problem;
        {
            FileCallsOverride seam(device);
            problem = writeFileAtomically(registerFile(), "new\r\n");
        }
        EXPECT_GE(s_reads, 1);
        EXPECT_TRUE(s_aligned);
        EXPECT_EQ(problem.has_value(), c.expected.has_value());
        if (problem && c.expected) {
            EXPECT_TRUE(isKind(*problem, *c.expected)) << describeForTerminal(*problem);
        }
        if (c.device == 2 && problem) {
            EXPECT_EQ(problem->systemCode, DWORD{ERROR_CRC});
        }
        EXPECT_EQ(test::fileBytes(registerFile()), c.expected ? "old\r\n" : "new\r\n");
        EXPECT_EQ(test::folderListing(registerFile().parent_path()), "k318_info.dat\n");
    }
}

TEST(FileLayerWindows, AProgramThatHoldsTheFilesForAMomentIsWaitedForWithinABound) {
    // A virus scanner or sync client has the new file, or the data file, for a moment: each
    // call is tried again, with a growing pause, for about two seconds in all.
    static int s_refusals = 0;
    static int s_tries = 0;
    const FileCalls busy = failing([](FileCalls& c) {
        c.moveFile = [](const wchar_t* from, const wchar_t* to, DWORD flags) -> BOOL {
            ++s_tries;
            if (s_refusals > 0) return --s_refusals, ::SetLastError(ERROR_SHARING_VIOLATION), FALSE;
            return systemFileCalls().moveFile(from, to, flags);
        };
    });
    struct Case {
        const char* name;
        int refusals;
        bool saved;
    };
    for (const Case c : {Case{"held for a moment", 4, true}, Case{"held for good", 1000, false}}) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        test::writeBytes(registerFile(), "old\r\n");
        s_refusals = c.refusals;
        s_tries = 0;
        FileCallsOverride seam(busy);
        const auto started = std::chrono::steady_clock::now();
        const auto problem = writeFileAtomically(registerFile(), "new\r\n");
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(!problem, c.saved);
        if (c.saved) {
            EXPECT_EQ(s_tries, c.refusals + 2);  // the old file aside, then the new one in
            EXPECT_EQ(test::fileBytes(registerFile()), "new\r\n");
        } else {
            ASSERT_TRUE(problem);
            EXPECT_EQ(problem->systemCode, ERROR_SHARING_VIOLATION);
            // 5, 10, 20 ... 250 ms: a dozen or so tries in two seconds, not hundreds.
            EXPECT_GT(s_tries, 8);
            EXPECT_LT(s_tries, 20);
            EXPECT_GE(took, std::chrono::milliseconds(kTransientPatienceMs));
            EXPECT_LT(took, std::chrono::milliseconds(kTransientPatienceMs + 1500));
            EXPECT_EQ(test::fileBytes(registerFile()), "old\r\n");
        }
        EXPECT_EQ(test::folderListing(registerFile().parent_path()), "k318_info.dat\n");
    }
}

TEST(FileLayerWindows, ASaveKeepsTheDataFilesAttributesAndHidesItsNewFile) {
    test::TempHome home;
    test::writeBytes(registerFile(), "old\r\n");
    const DWORD own = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(::SetFileAttributesW(registerFile().c_str(), own));
    static DWORD s_whileWritten = 0;
    const FileCalls looking = failing([](FileCalls& c) {
        c.writeFile = [](HANDLE file, const void* data, DWORD size, DWORD* written) -> BOOL {
            FILE_BASIC_INFO info{};
            ::GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info);
            s_whileWritten = info.FileAttributes;
            return systemFileCalls().writeFile(file, data, size, written);
        };
    });
    {
        FileCallsOverride seam(looking);
        ASSERT_FALSE(writeFileAtomically(registerFile(), "new\r\n"));
    }
    EXPECT_TRUE(s_whileWritten & FILE_ATTRIBUTE_HIDDEN) << s_whileWritten;
    EXPECT_EQ(::GetFileAttributesW(registerFile().c_str()) & own, own);
    EXPECT_EQ(test::fileBytes(registerFile()), "new\r\n");
    ASSERT_TRUE(::SetFileAttributesW(registerFile().c_str(), FILE_ATTRIBUTE_NORMAL));
}

// Wine keeps no access rights of its own (it makes them up from the Unix mode), so what the
// old file's are is set through the seam, and what the new file is given is looked at there.
TEST(FileLayerWindows, ASaveGivesTheNewFileTheOldOnesAccessRights) {
    struct Case {
        const char* what;
        const wchar_t* rights;  // the old file's, in the security descriptor language
        SECURITY_INFORMATION protection;
    };
    for (const Case& c : {Case{"its own, inheriting none", L"D:P(A;;FA;;;WD)(A;;FR;;;BU)",
                               PROTECTED_DACL_SECURITY_INFORMATION},
                          Case{"those the folder gives too", L"D:(A;;FA;;;BA)",
                               UNPROTECTED_DACL_SECURITY_INFORMATION}}) {
        SCOPED_TRACE(c.what);
        test::TempHome home;
        test::writeBytes(registerFile(), "old\r\n");
        static const wchar_t* s_rights = nullptr;
        static std::vector<unsigned char> s_given;
        static SECURITY_INFORMATION s_what = 0;
        static int s_calls = 0;
        s_rights = c.rights;
        s_given.clear();
        s_what = 0;
        s_calls = 0;
        const FileCalls looking = failing([](FileCalls& calls) {
            calls.getAccessRights = [](HANDLE, PACL* dacl, PSECURITY_DESCRIPTOR* descriptor) {
                if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                        s_rights, SDDL_REVISION_1, descriptor, nullptr)) {
                    return ::GetLastError();
                }
                BOOL present = FALSE;
                BOOL byDefault = FALSE;
                ::GetSecurityDescriptorDacl(*descriptor, &present, dacl, &byDefault);
                return DWORD{ERROR_SUCCESS};
            };
            calls.setAccessRights = [](HANDLE file, SECURITY_INFORMATION what, PACL dacl) {
                ++s_calls;
                s_what = what;
                const auto* bytes = reinterpret_cast<const unsigned char*>(dacl);
                s_given.assign(bytes, bytes + dacl->AclSize);
                return systemFileCalls().setAccessRights(file, what, dacl);
            };
        });
        {
            FileCallsOverride seam(looking);
            ASSERT_FALSE(writeFileAtomically(registerFile(), "new\r\n"));
        }
        PSECURITY_DESCRIPTOR expected = nullptr;
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            c.rights, SDDL_REVISION_1, &expected, nullptr));
        BOOL present = FALSE;
        BOOL byDefault = FALSE;
        PACL dacl = nullptr;
        ASSERT_TRUE(::GetSecurityDescriptorDacl(expected, &present, &dacl, &byDefault));
        const auto* bytes = reinterpret_cast<const unsigned char*>(dacl);
        EXPECT_EQ(s_calls, 1);
        EXPECT_EQ(s_given, std::vector<unsigned char>(bytes, bytes + dacl->AclSize));
        EXPECT_EQ(s_what, DACL_SECURITY_INFORMATION | c.protection);
        ::LocalFree(expected);
        EXPECT_EQ(test::fileBytes(registerFile()), "new\r\n");
    }
}

TEST(FileLayerWindows, APathWithoutLinksIsItsOwnTarget) {
    test::TempHome home;
    auto none = resolveLinks(registerFile());  // nothing there yet
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, registerFile());
    test::writeBytes(registerFile(), "x");
    auto plain = resolveLinks(registerFile());
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, registerFile());
}

// A link in the data file's place, as the system reports it (Wine makes no symbolic links, so
// the link is the system's answers to the two calls that tell one: the file's attributes and
// its reparse data, laid out as Windows lays them out).
std::filesystem::path g_link;
std::vector<unsigned char> g_reparseData;
DWORD g_reparseError = ERROR_SUCCESS;

// The reparse data of a link of TAG to TARGET (a symbolic link's flags after its header),
// with the name for people unless not NAMED (then only the system's, "\\??\\C:\\...").
std::vector<unsigned char> reparseData(DWORD tag, const std::wstring& target, bool relative,
                                       bool named = true) {
    const std::wstring substitute = relative ? target : L"\\??\\" + target;
    const std::wstring print = named ? target : std::wstring();
    const std::size_t header = 16 + (tag == 0xA000000C ? 4 : 0);
    std::vector<unsigned char> data(header + (substitute.size() + print.size()) * 2);
    const auto put16 = [&](std::size_t at, std::size_t value) {
        const WORD word = static_cast<WORD>(value);
        std::memcpy(data.data() + at, &word, 2);
    };
    std::memcpy(data.data(), &tag, 4);
    put16(4, data.size() - 8);
    put16(8, 0);  // the substitute name first...
    put16(10, substitute.size() * 2);
    put16(12, substitute.size() * 2);  // ...then the name for people
    put16(14, print.size() * 2);
    if (tag == 0xA000000C) {
        const DWORD flags = relative ? 1 : 0;
        std::memcpy(data.data() + 16, &flags, 4);
    }
    std::memcpy(data.data() + header, substitute.data(), substitute.size() * 2);
    std::memcpy(data.data() + header + substitute.size() * 2, print.data(), print.size() * 2);
    return data;
}

const FileCalls kLinked = failing([](FileCalls& c) {
    c.getFileAttributes = [](const wchar_t* path) -> DWORD {
        if (g_link == path) return FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE;
        return systemFileCalls().getFileAttributes(path);
    };
    c.getReparsePoint = [](HANDLE, void* out, DWORD size, DWORD* returned) -> BOOL {
        if (g_reparseError != ERROR_SUCCESS) return ::SetLastError(g_reparseError), FALSE;
        if (g_reparseData.size() > size) return ::SetLastError(ERROR_MORE_DATA), FALSE;
        std::memcpy(out, g_reparseData.data(), g_reparseData.size());
        *returned = static_cast<DWORD>(g_reparseData.size());
        return TRUE;
    };
});

TEST(FileLayerWindows, ASaveThroughALinkWritesWhereItLeadsAndKeepsTheLink) {
    struct Case {
        const char* name;
        DWORD tag;
        bool relative;
        bool followed;  // a reparse point of another kind is a file of its own
        bool named = true;
    };
    const Case cases[] = {
        {"a symbolic link", 0xA000000C, false, true},
        {"a relative symbolic link", 0xA000000C, true, true},
        {"a junction", 0xA0000003, false, true},
        {"a cloud file", 0x9000001A, false, false},
        // As some programs make them: only the system's name of where it leads.
        {"a symbolic link without a name for people", 0xA000000C, false, true, false},
        {"a junction without a name for people", 0xA0000003, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const std::filesystem::path real = home.dataFolder() / "records" / "register.dat";
        test::writeBytes(real, "old\r\n");
        test::writeBytes(registerFile(), "the link\r\n");
        g_link = registerFile();
        g_reparseError = ERROR_SUCCESS;
        g_reparseData = reparseData(c.tag, c.relative ? L"records\\register.dat" : real.wstring(),
                                    c.relative, c.named);
        FileCallsOverride seam(kLinked);
        auto target = resolveLinks(registerFile());
        ASSERT_TRUE(target) << describeForTerminal(target.error());
        EXPECT_EQ(*target, c.followed ? real : registerFile());
        ASSERT_FALSE(writeFileAtomically(registerFile(), "new\r\n"));
        EXPECT_EQ(test::fileBytes(real), c.followed ? "new\r\n" : "old\r\n");
        EXPECT_EQ(test::fileBytes(registerFile()), c.followed ? "the link\r\n" : "new\r\n");
    }
}

TEST(FileLayerWindows, ALinkThatCannotBeReadIsSaidSoAndNothingIsWritten) {
    test::TempHome home;
    test::writeBytes(registerFile(), "the link\r\n");
    g_link = registerFile();
    g_reparseError = ERROR_ACCESS_DENIED;
    FileCallsOverride seam(kLinked);
    const auto problem = writeFileAtomically(registerFile(), "new\r\n");
    g_reparseError = ERROR_SUCCESS;
    ASSERT_TRUE(problem);
    EXPECT_TRUE(isKindWithCode(*problem, ProblemKind::CannotReadLink, ERROR_ACCESS_DENIED));
    EXPECT_EQ(test::fileBytes(registerFile()), "the link\r\n");
    EXPECT_EQ(test::folderListing(registerFile().parent_path()), "k318_info.dat\n");
}

}  // namespace
}  // namespace klas
