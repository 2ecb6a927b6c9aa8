// A save killed with TerminateProcess at any moment, as Task Manager's End task does: under
// Wine here.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/leftovers.h"
#include "records/register_file.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

// The helper saving as the editor does, one record more each time, started and saving.
struct Saver {
    PROCESS_INFORMATION process{};
    bool began = false;

    Saver() {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        if (!::CreatePipe(&read, &write, &inherit, 0)) return;
        ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write;
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        std::wstring command = L"\"" SAVE_REGISTER_PATH L"\" grow";
        const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                              nullptr, nullptr, &startup, &process);
        ::CloseHandle(write);
        char said = 0;
        DWORD n = 0;
        began = started && ::ReadFile(read, &said, 1, &n, nullptr) && n == 1;
        ::CloseHandle(read);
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
};

TEST(SaveKillWindows, KilledAtAnyMomentTheEditorsSaveLeavesAWholeFile) {
    // After a kill the register is missing (between two rounds of 30) or holds records 1 to N
    // whole, never a torn file; killed between the replacement's two steps, the old file is
    // put back by the next save's clean-up.
    test::TempHome home;
    const auto path = RegisterFile::defaultPath();
    std::string expected;
    std::vector<std::string> prefixes{""};
    for (int n = 1; n <= kMaxRecords; ++n) {
        expected += "\"" + std::to_string(n) + "  Grow  Ing  " + std::to_string(n) + ".5  \"\r\n";
        prefixes.push_back(expected);
    }
    std::mt19937 random(4242);
    std::set<std::size_t> lengths;
    for (int kill = 0; kill < 40; ++kill) {
        Saver saver;
        ASSERT_TRUE(saver.began) << "the helper did not start saving";
        ::Sleep(random() % 40);
        ASSERT_TRUE(saver.kill()) << "the saver ended by itself";
        (void)removeLeftoverSaves(path);
        const std::string now = test::fileBytes(path);
        if (now == "<missing>") continue;
        const auto found = std::find(prefixes.begin(), prefixes.end(), now);
        ASSERT_NE(found, prefixes.end()) << "after kill " << kill << ": " << now.size() << " bytes";
        lengths.insert(static_cast<std::size_t>(found - prefixes.begin()));
    }
    // The kills landed at many points of the growing file.
    EXPECT_GT(lengths.size(), 5u);
}

}  // namespace
}  // namespace klas
