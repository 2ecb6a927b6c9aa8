// Each Win32 call of a save failing, as a failing disk, a full one or a refused right makes it
// fail, through the store as the editors save: under Wine here. The save says why, the file is
// as it was, nothing is left beside it, and the entry is still held for the next save.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <locale>
#include <string>
#include <string_view>

#include "platform/files/file_calls_windows.h"
#include "records/record_store.h"
#include "records/register_file.h"
#include "tests/support/describe_problem.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

const std::string kOld = "\"1  A  B  1  \"\r\n";
const std::string kEntered = "\"2  Lee  Bo  7  \"\r\n";

std::filesystem::path registerPath() { return test::dataFile(RegisterFile::kFileName); }

// The call that fails, and with which error.
enum class Call {
    None,
    FolderIdentity,  // GetFileInformationByHandle of the data folder
    OpenFile,        // CreateFileW of the data file, to read or look at it
    Read,            // ReadFile of the data file
    Mutex,           // CreateMutexExW of the save lock
    Create,          // CreateFileW of the new file
    Write,
    Flush,
    ReadRights,  // GetSecurityInfo of the data file
    GiveRights,  // SetSecurityInfo of the new file
    GiveAttributes,
    MoveAside,   // MoveFileExW of the data file to its hidden name
    MoveIn,      // MoveFileExW of the new file to the data file's name
    LostWrites,  // the device took the writes and stored none: it reads back zeros
    ReadBack,    // ReadFile of the new file from the device
};
Call g_failing = Call::None;
DWORD g_error = ERROR_SUCCESS;
HANDLE g_unbuffered = INVALID_HANDLE_VALUE;

bool fails(Call call) {
    if (g_failing != call) return false;
    ::SetLastError(g_error);
    return true;
}

bool isRegister(const wchar_t* path) { return registerPath() == path; }

const FileCalls kFaulty = [] {
    FileCalls calls = systemFileCalls();
    calls.getIdentity = [](HANDLE file, BY_HANDLE_FILE_INFORMATION* info) -> BOOL {
        return fails(Call::FolderIdentity) ? FALSE : systemFileCalls().getIdentity(file, info);
    };
    calls.createFile = [](const wchar_t* p, DWORD a, DWORD s, DWORD d, DWORD f) -> HANDLE {
        if (isRegister(p) && d == OPEN_EXISTING && fails(Call::OpenFile)) {
            return INVALID_HANDLE_VALUE;
        }
        if (d == CREATE_NEW && fails(Call::Create)) return INVALID_HANDLE_VALUE;
        HANDLE file = systemFileCalls().createFile(p, a, s, d, f);
        if (f & FILE_FLAG_NO_BUFFERING) g_unbuffered = file;
        return file;
    };
    calls.readFile = [](HANDLE file, void* data, DWORD size, DWORD* read) -> BOOL {
        if (file == g_unbuffered) {
            if (fails(Call::ReadBack)) return FALSE;
            const BOOL ok = systemFileCalls().readFile(file, data, size, read);
            if (ok && g_failing == Call::LostWrites) std::memset(data, 0, *read);
            return ok;
        }
        return fails(Call::Read) ? FALSE : systemFileCalls().readFile(file, data, size, read);
    };
    calls.createMutex = [](SECURITY_ATTRIBUTES* a, const wchar_t* name, DWORD access) -> HANDLE {
        return fails(Call::Mutex) ? nullptr : systemFileCalls().createMutex(a, name, access);
    };
    calls.writeFile = [](HANDLE file, const void* data, DWORD size, DWORD* written) -> BOOL {
        return fails(Call::Write) ? FALSE : systemFileCalls().writeFile(file, data, size, written);
    };
    calls.flushFileBuffers = [](HANDLE file) -> BOOL {
        return fails(Call::Flush) ? FALSE : systemFileCalls().flushFileBuffers(file);
    };
    calls.getAccessRights = [](HANDLE file, PACL* dacl, PSECURITY_DESCRIPTOR* descriptor) {
        if (g_failing == Call::ReadRights) return g_error;
        return systemFileCalls().getAccessRights(file, dacl, descriptor);
    };
    calls.setAccessRights = [](HANDLE file, SECURITY_INFORMATION what, PACL dacl) {
        if (g_failing == Call::GiveRights) return g_error;
        return systemFileCalls().setAccessRights(file, what, dacl);
    };
    calls.setFileInfo = [](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* info,
                           DWORD size) -> BOOL {
        if (kind == FileBasicInfo && fails(Call::GiveAttributes)) return FALSE;
        return systemFileCalls().setFileInfo(file, kind, info, size);
    };
    calls.moveFile = [](const wchar_t* from, const wchar_t* to, DWORD flags) -> BOOL {
        if (isRegister(from) && fails(Call::MoveAside)) return FALSE;
        if (isRegister(to) && std::wstring_view(from).ends_with(L".tmp") && fails(Call::MoveIn)) {
            return FALSE;
        }
        return systemFileCalls().moveFile(from, to, flags);
    };
    return calls;
}();

TEST(StoreFaultsWindows, EveryFailingCallOfASaveIsReportedAndLosesNothing) {
    struct Case {
        const char* name;
        Call call;
        DWORD error;
        ProblemKind kind;
    };
    using K = ProblemKind;
    const Case cases[] = {
        // Not said to be another folder, nor taken for the same one: a failing disk.
        {"the folder cannot be looked at", Call::FolderIdentity, ERROR_IO_DEVICE, K::CannotOpen},
        {"the file cannot be opened any more", Call::OpenFile, ERROR_IO_DEVICE, K::CannotOpen},
        // No change by another program: a file that cannot be read now fails the save.
        {"the file cannot be read any more", Call::Read, ERROR_CRC, K::CannotRead},
        {"the lock cannot be made", Call::Mutex, ERROR_NOT_ENOUGH_MEMORY, K::CannotLock},
        {"the new file cannot be created", Call::Create, ERROR_ACCESS_DENIED,
         K::CannotCreateNewFile},
        {"the disk is full", Call::Write, ERROR_DISK_FULL, K::CannotWrite},
        {"the new file cannot be flushed", Call::Flush, ERROR_IO_DEVICE, K::CannotWriteToDisk},
        {"the access rights cannot be read", Call::ReadRights, ERROR_IO_DEVICE,
         K::CannotKeepAccessRights},
        {"the access rights cannot be given", Call::GiveRights, ERROR_IO_DEVICE,
         K::CannotKeepAccessRights},
        {"the attributes cannot be given", Call::GiveAttributes, ERROR_IO_DEVICE,
         K::CannotKeepAccessRights},
        {"the device stored none of it", Call::LostWrites, ERROR_SUCCESS, K::NotOnDisk},
        {"the new file cannot be read back", Call::ReadBack, ERROR_CRC, K::CannotRead},
        {"the old file cannot go aside", Call::MoveAside, ERROR_WRITE_PROTECT, K::CannotReplace},
        // The old file is aside by then: it goes back.
        {"the new file cannot be moved in", Call::MoveIn, ERROR_WRITE_PROTECT, K::CannotReplace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        test::writeBytes(registerPath(), kOld);
        FileRecordStore<RegisterFile> store(std::locale::classic(), registerPath());
        ASSERT_TRUE(store.load().whole());
        ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}));
        g_failing = c.call;
        g_error = c.error;
        g_unbuffered = INVALID_HANDLE_VALUE;
        SaveOutcome outcome;
        {
            FileCallsOverride seam(kFaulty);
            outcome = store.save();
        }
        g_failing = Call::None;
        EXPECT_EQ(outcome.status, SaveStatus::Failed);
        ASSERT_TRUE(outcome.problem);
        EXPECT_EQ(outcome.problem->kind, AnyProblemKind(c.kind))
            << describeForTerminal(*outcome.problem);
        EXPECT_EQ(outcome.problem->systemCode, c.error) << describeForTerminal(*outcome.problem);
        EXPECT_EQ(test::fileBytes(registerPath()), kOld);
        EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
        // The entry is still held, and a later save writes it.
        EXPECT_EQ(store.recordCount(), 2);
        EXPECT_TRUE(store.save().saved());
        EXPECT_EQ(test::fileBytes(registerPath()), kOld + kEntered);
    }
}

TEST(StoreFaultsWindows, AFirstSaveThatFailsLeavesNoFileAndSaysSo) {
    struct Case {
        const char* name;
        Call call;
        DWORD error;
        ProblemKind kind;
    };
    const Case cases[] = {
        {"the disk is full", Call::Write, ERROR_DISK_FULL, ProblemKind::CannotWrite},
        {"the new file cannot be flushed", Call::Flush, ERROR_IO_DEVICE,
         ProblemKind::CannotWriteToDisk},
        {"the new file cannot be put in place", Call::MoveIn, ERROR_WRITE_PROTECT,
         ProblemKind::CannotReplace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        FileRecordStore<RegisterFile> store(std::locale::classic(), registerPath());
        ASSERT_TRUE(store.load().missing.has_value());
        ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}));
        g_failing = c.call;
        g_error = c.error;
        SaveOutcome outcome;
        {
            FileCallsOverride seam(kFaulty);
            outcome = store.save();
        }
        g_failing = Call::None;
        EXPECT_EQ(outcome.status, SaveStatus::Failed);
        ASSERT_TRUE(outcome.problem);
        EXPECT_EQ(outcome.problem->kind, AnyProblemKind(c.kind));
        EXPECT_EQ(outcome.problem->systemCode, c.error);
        EXPECT_EQ(test::fileBytes(registerPath()), "<missing>");
        EXPECT_EQ(test::folderListing(registerPath().parent_path()), "");
        EXPECT_TRUE(store.save().saved());
        EXPECT_EQ(test::fileBytes(registerPath()), kEntered);
    }
}

}  // namespace
}  // namespace klas
