// Saves beside programs that hold the files for a moment, as Windows' virus scanners, indexers
// and sync clients do with every new file: under Wine here.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>

#include "platform/files/file_calls_windows.h"
#include "platform/files/file_system_object.h"
#include "records/record_store.h"
#include "records/register_file.h"
#include "tests/support/child_process_windows.h"
#include "tests/support/describe_problem.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

// The scanner, started on the data folder; it writes a byte for every file it held.
struct Scanner {
    test::ChildProcess child;

    explicit Scanner(DWORD share)
        : child(L"\"" SCANNER_PATH L"\" \"" + test::TempHome::currentDataFolder().wstring() +
                    L"\" " + std::to_wstring(share) + L" 50",
                1 << 16) {}
    ~Scanner() {
        ::TerminateProcess(child.process.hProcess, 0);
        ::WaitForSingleObject(child.process.hProcess, INFINITE);
        ::CloseHandle(child.process.hThread);
        ::CloseHandle(child.process.hProcess);
    }
    // How many files it has held so far.
    DWORD holds() const { return child.available(); }
};

// The file layer's calls, counting those that met a program's hold.
int g_transient = 0;
template <class R>
R counted(R result) {
    if (!succeeded(result) && isTransient(::GetLastError())) ++g_transient;
    return result;
}
FileCalls countingCalls() {
    FileCalls calls = systemFileCalls();
    calls.createFile = [](const wchar_t* p, DWORD a, DWORD s, DWORD d, DWORD f) {
        return counted(systemFileCalls().createFile(p, a, s, d, f));
    };
    calls.moveFile = [](const wchar_t* from, const wchar_t* to, DWORD flags) {
        return counted(systemFileCalls().moveFile(from, to, flags));
    };
    calls.createHardLink = [](const wchar_t* link, const wchar_t* existing) {
        return counted(systemFileCalls().createHardLink(link, existing));
    };
    return calls;
}

TEST(BusyFilesWindows, EverySaveSucceedsWhileAScannerLooksIntoEachNewFile) {
    const FileCalls calls = countingCalls();
    FileCallsOverride seam(calls);
    struct Case {
        const char* name;
        DWORD share;
    };
    const Case cases[] = {
        {"sharing nothing", 0},
        {"sharing reads", FILE_SHARE_READ},
        {"sharing reads and writes", FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"sharing everything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    int transient = 0;
    DWORD holds = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const auto path = test::dataFile(RegisterFile::kFileName);
        test::writeBytes(path, "\"0  Old  One  1  \"\r\n");
        auto scanner = std::make_unique<Scanner>(c.share);
        ::Sleep(100);  // it has seen the register
        std::string expected = "\"0  Old  One  1  \"\r\n";
        g_transient = 0;
        for (int id = 1; id <= 6; ++id) {
            FileRecordStore<RegisterFile> store(std::locale::classic(),
                                                test::dataFile(RegisterFile::kFileName));
            ASSERT_TRUE(store.load().whole());
            ASSERT_FALSE(store.append({std::to_string(id), "Kay", "Al", "1"}));
            const SaveOutcome outcome = store.save();
            ASSERT_TRUE(outcome.saved())
                << "save " << id << ": "
                << (outcome.problem ? describeForTerminal(*outcome.problem) : "refused");
            expected += "\"" + std::to_string(id) + "  Kay  Al  1  \"\r\n";
            // The next save starts while the scanner holds the file just saved, as a save
            // outpaces a scanner's look at each new file.
            const DWORD held = scanner->holds();
            for (int waited = 0; scanner->holds() == held && waited < 2000; waited += 2) {
                ::Sleep(2);
            }
        }
        // It did look into the files while they were saved.
        EXPECT_GT(scanner->holds(), 0u);
        holds += scanner->holds();
        scanner.reset();  // before the test reads, which it does not wait for
        EXPECT_EQ(test::fileBytes(path), expected);
        EXPECT_EQ(test::folderListing(path.parent_path()), "k318_info.dat\n");
        transient += g_transient;
    }
    // ... and the saves met its holds, and waited them out.
    EXPECT_GT(transient, 0);
    std::printf(
        "%zu saves beside the scanner: it held %lu files, the saves' calls met its hold "
        "%d times and waited it out\n",
        std::size(cases) * 6, static_cast<unsigned long>(holds), transient);
}

TEST(BusyFilesWindows, AFileHeldWithoutSharingIsReportedAsHeldNotAsChanged) {
    test::TempHome home;
    const auto path = test::dataFile(RegisterFile::kFileName);
    test::writeBytes(path, "\"0  Old  One  1  \"\r\n");
    FileRecordStore<RegisterFile> store(std::locale::classic(),
                                        test::dataFile(RegisterFile::kFileName));
    ASSERT_TRUE(store.load().whole());
    ASSERT_FALSE(store.append({"1", "Kay", "Al", "1"}));
    HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const SaveOutcome outcome = store.save();
    ::CloseHandle(held);
    EXPECT_EQ(outcome.status, SaveStatus::Failed);
    EXPECT_FALSE(outcome.changedOnDisk);
    ASSERT_TRUE(outcome.problem);
    EXPECT_EQ(outcome.problem->systemCode, ERROR_SHARING_VIOLATION)
        << describeForTerminal(*outcome.problem);
    // Once let go, the same store saves.
    EXPECT_TRUE(store.save().saved());
    EXPECT_EQ(test::fileBytes(path), "\"0  Old  One  1  \"\r\n\"1  Kay  Al  1  \"\r\n");
}

// The viewer keeps the register open for its window's life: the editors save all the same, and
// the viewer still shows the version it opened.
TEST(BusyFilesWindows, SavesSucceedWhileTheViewerHoldsTheRegisterOpen) {
    test::TempHome home;
    const auto path = test::dataFile(RegisterFile::kFileName);
    test::writeBytes(path, "\"0  Old  One  1  \"\r\n");
    auto stream = FileSystemObject().GetFile(path).OpenAsTextStream(RegisterFile::kMaxFileBytes);
    ASSERT_TRUE(stream) << describeForTerminal(stream.error());
    FileRecordStore<RegisterFile> store(std::locale::classic(), path);
    ASSERT_TRUE(store.load().whole());
    for (const char* id : {"1", "2"}) {
        SCOPED_TRACE(id);
        ASSERT_FALSE(store.append({id, "Kay", "Al", "1"}));
        const SaveOutcome outcome = store.save();
        EXPECT_EQ(outcome.status, SaveStatus::Saved)
            << (outcome.problem ? describeForTerminal(*outcome.problem) : "");
    }
    EXPECT_EQ(test::fileBytes(path),
              "\"0  Old  One  1  \"\r\n\"1  Kay  Al  1  \"\r\n\"2  Kay  Al  1  \"\r\n");
    EXPECT_EQ(stream.value()->ReadLine().value(), "\"0  Old  One  1  \"");
    EXPECT_TRUE(stream.value()->AtEndOfStream());
}

}  // namespace
}  // namespace klas
