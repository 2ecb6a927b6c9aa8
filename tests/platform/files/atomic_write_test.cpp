#include "platform/files/atomic_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <regex>
#include <string_view>
#include <utility>

#include "platform/files/bounded_read.h"
#include "platform/files/file_calls_posix.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

const std::string kOld = "\"old  line  \"\r\n";
const std::string kNew = "\"512  Smith  Ann  85  \"\r\n";

TEST(AtomicWrite, WhatIsNoFileInTheFilesPlaceIsRefusedAndLeftAlone) {
    struct Case {
        const char* what;
        FileType type;
    };
    for (const Case& c : {Case{"folder", FileType::Folder}, Case{"named pipe", FileType::Fifo}}) {
        SCOPED_TRACE(c.what);
        test::TempHome home;
        const auto path = home.dataFolder() / "k318_info.dat";
        std::filesystem::create_directories(home.dataFolder());
        if (c.type == FileType::Folder) {
            std::filesystem::create_directory(path);
        } else {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        const auto error = writeFileAtomically(path, kNew);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind, ProblemKind::NotAFile);
        EXPECT_EQ(error->fileType, c.type);
        EXPECT_EQ(std::filesystem::status(path).type(), c.type == FileType::Folder
                                                            ? std::filesystem::file_type::directory
                                                            : std::filesystem::file_type::fifo);
        EXPECT_EQ(test::folderListing(home.dataFolder()), "k318_info.dat\n");
    }
}

TEST(AtomicWrite, ReadsWholeFileAndTellsMissingApart) {
    test::TempHome home;
    const auto path = home.path() / "f.dat";
    test::writeBytes(path, std::string("a\0b\xFC\r\n", 6));
    const auto bytes = readFileBytes(path, 1000);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, std::string("a\0b\xFC\r\n", 6));

    const auto missing = readFileBytes(home.path() / "none.dat", 1000);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(missing.error().path, (home.path() / "none.dat").string());
    EXPECT_EQ(missing.error().kind, ProblemKind::CannotOpen);
}

TEST(AtomicWrite, CreatesFolderAndFileAndLeavesNothingElse) {
    test::TempHome home;
    const auto path = home.path() / "klas318" / "k318_info.dat";
    ASSERT_FALSE(writeFileAtomically(path, kNew).has_value());
    EXPECT_EQ(test::fileBytes(path), kNew);
    EXPECT_EQ(test::folderListing(path.parent_path()), "k318_info.dat\n");

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(AtomicWrite, ReplacingKeepsTheModeBitsAndWritesEmptyFiles) {
    test::TempHome home;
    const auto path = home.path() / "k.dat";
    test::writeBytes(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_FALSE(writeFileAtomically(path, "").has_value());
    EXPECT_EQ(test::fileBytes(path), "");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicWrite, FolderThatCannotBeCreatedIsReported) {
    test::TempHome home;
    test::writeBytes(home.path() / "klas318", "a file where the folder should be");
    const auto error = writeFileAtomically(home.path() / "klas318" / "k.dat", kNew);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, ProblemKind::FolderIsAFile);
    EXPECT_EQ(error->path, (home.path() / "klas318").string());
}

// Fault injection: the call named by g_failing fails with g_errno.
enum class Step { None, Open, Write, ShortWrite, Interrupted, Fsync, Close, Rename };
Step g_failing = Step::None;
int g_errno = 0;
int g_writes = 0;

int fakeOpen(const char* p, int f, mode_t m) {
    if (g_failing == Step::Open) return errno = g_errno, -1;
    return systemFileCalls().open(p, f, m);
}
ssize_t fakeWrite(int fd, const void* d, size_t n) {
    ++g_writes;
    if (g_failing == Step::Write) return errno = g_errno, -1;
    // A signal before anything is written: the call is made again, as any program's would be.
    if (g_failing == Step::Interrupted && g_writes == 1) return errno = EINTR, -1;
    if (g_failing == Step::ShortWrite) {
        // The first call writes one byte, the next one fails: a disk that fills up midway.
        if (g_writes > 1) return errno = g_errno, -1;
        return systemFileCalls().write(fd, d, 1);
    }
    return systemFileCalls().write(fd, d, n);
}
int fakeFsync(int fd) {
    if (g_failing == Step::Fsync) return errno = g_errno, -1;
    return systemFileCalls().fsync(fd);
}
int fakeClose(int fd) {
    const int result = systemFileCalls().close(fd);
    if (g_failing == Step::Close) return errno = g_errno, -1;
    return result;
}
int fakeRename(const char* a, const char* b, Rename mode) {
    if (g_failing == Step::Rename) return errno = g_errno, -1;
    return systemFileCalls().rename(a, b, mode);
}
const FileCalls kFaulty = [] {
    FileCalls calls = systemFileCalls();
    calls.open = fakeOpen;
    calls.write = fakeWrite;
    calls.fsync = fakeFsync;
    calls.close = fakeClose;
    calls.rename = fakeRename;
    return calls;
}();

TEST(AtomicWrite, AnyFailingStepLeavesTheOldFileWholeAndNoTemporary) {
    struct Case {
        const char* name;
        Step step;
        int code;
        ProblemKind kind;
    };
    using K = ProblemKind;
    const Case cases[] = {
        {"create temporary", Step::Open, EACCES, K::CannotCreateNewFile},
        {"write", Step::Write, EIO, K::CannotWrite},
        {"disk full midway", Step::ShortWrite, ENOSPC, K::CannotWrite},
        {"sync", Step::Fsync, EIO, K::CannotWriteToDisk},
        {"close", Step::Close, EDQUOT, K::CannotWriteToDisk},
        {"rename", Step::Rename, EXDEV, K::CannotReplace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const auto path = home.path() / "klas318" / "k318_info.dat";
        test::writeBytes(path, kOld);
        g_failing = c.step;
        g_errno = c.code;
        g_writes = 0;
        std::optional<Problem> error;
        {
            FileCallsOverride faulty(kFaulty);
            error = writeFileAtomically(path, kNew);
        }
        g_failing = Step::None;
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->path, path.string());
        EXPECT_EQ(error->kind, c.kind);
        EXPECT_EQ(test::fileBytes(path), kOld);
        EXPECT_EQ(test::folderListing(path.parent_path()), "k318_info.dat\n");
    }
}

TEST(AtomicWrite, AWriteInterruptedByASignalIsMadeAgain) {
    test::TempHome home;
    const auto path = home.path() / "klas318" / "k318_info.dat";
    test::writeBytes(path, kOld);
    g_failing = Step::Interrupted;
    g_writes = 0;
    std::optional<Problem> error;
    {
        FileCallsOverride faulty(kFaulty);
        error = writeFileAtomically(path, kNew);
    }
    g_failing = Step::None;
    EXPECT_FALSE(error.has_value()) << error->code;
    EXPECT_GE(g_writes, 2);
    EXPECT_EQ(test::fileBytes(path), kNew);
    EXPECT_EQ(test::folderListing(path.parent_path()), "k318_info.dat\n");
}

// The data file has an ACL, which the new file cannot be given (EPERM) though the user's own
// attributes can: the save fails, rather than leave the file open to other users.
const FileCalls kAclRefused = [] {
    FileCalls calls = systemFileCalls();
    calls.listxattr = [](const char*, char* list, size_t size) -> ssize_t {
        static const char names[] = "user.note\0system.posix_acl_access";
        if (list == nullptr) return sizeof names;
        if (size < sizeof names) return errno = ERANGE, -1;
        std::memcpy(list, names, sizeof names);
        return sizeof names;
    };
    calls.getxattr = [](const char*, const char*, void* value, size_t size) -> ssize_t {
        if (value != nullptr && size >= 1) static_cast<char*>(value)[0] = 'v';
        return 1;
    };
    calls.fsetxattr = [](int, const char* name, const void*, size_t, int) {
        return std::string_view(name).starts_with("system.") ? (errno = EPERM, -1) : 0;
    };
    return calls;
}();

TEST(AtomicWrite, AnAclThatCannotBeKeptFailsTheSave) {
    test::TempHome home;
    const auto path = home.path() / "klas318" / "k318_info.dat";
    test::writeBytes(path, kOld);
    std::optional<Problem> error;
    {
        FileCallsOverride refused(kAclRefused);
        error = writeFileAtomically(path, kNew);
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, ProblemKind::CannotKeepAccessRights);
    EXPECT_EQ(error->code, EPERM);
    EXPECT_EQ(test::fileBytes(path), kOld);
    EXPECT_EQ(test::folderListing(path.parent_path()), "k318_info.dat\n");
}

// A stick mounted for everyone: the file system refuses to change a file's owner or mode
// (EPERM, or ENOSYS where it has no such call) and gives every file the same ones, root's
// and 0777 when root mounted it, whoever makes the file.
int g_refusal = 0;           // the errno of fchmod and fchown, 0: the system's answer
uid_t g_everyonesOwner = 0;  // the owner that fstat shows on every file
mode_t g_everyonesMode = 0;  // the mode bits that fstat shows on every file, 0: the real ones
int alike(int result, struct stat* st) {
    if (result == 0 && S_ISREG(st->st_mode) && g_everyonesMode != 0) {
        st->st_uid = g_everyonesOwner;
        st->st_mode = S_IFREG | g_everyonesMode;
    }
    return result;
}
const FileCalls kForEveryone = [] {
    FileCalls calls = systemFileCalls();
    calls.fchmod = [](int fd, mode_t m) {
        return g_refusal != 0 ? (errno = g_refusal, -1) : systemFileCalls().fchmod(fd, m);
    };
    calls.fchown = [](int fd, uid_t u, gid_t g) {
        return g_refusal != 0 ? (errno = g_refusal, -1) : systemFileCalls().fchown(fd, u, g);
    };
    calls.fstat = [](int fd, struct stat* st) {
        return alike(systemFileCalls().fstat(fd, st), st);
    };
    calls.stat = [](const char* path, struct stat* st) {
        return alike(systemFileCalls().stat(path, st), st);
    };
    return calls;
}();

TEST(AtomicWrite, AFileSystemThatKeepsNoOwnerOrModeTakesAFirstSaveOfAnyUser) {
    const uid_t us = ::geteuid();
    const uid_t other = us == 0 ? 4242 : 0;
    struct Case {
        const char* name;
        bool firstSave;
        int refusal;
        uid_t owner;  // of every file, as fstat shows it
        mode_t mode;  // of every file; the old file's when there is one
        bool saved;
    };
    const Case cases[] = {
        {"first save, EPERM, the file system's owner", true, EPERM, other, 0777, true},
        {"first save, no such call", true, ENOSYS, us, 0777, true},
        {"later save, EPERM, every file alike", false, EPERM, other, 0777, true},
        {"later save, no such call", false, ENOSYS, other, 0777, true},
        // A file system that keeps owners and modes: a refusal loses them, and is reported.
        {"first save, EPERM, the file our own", true, EPERM, us, 0777, false},
        {"first save, EIO", true, EIO, other, 0777, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const auto path = home.path() / "klas318" / "k318_info.dat";
        if (!c.firstSave) {
            test::writeBytes(path, kOld);
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        }
        g_refusal = c.refusal;
        g_everyonesOwner = c.owner;
        g_everyonesMode = c.mode;
        std::optional<Problem> error;
        {
            FileCallsOverride forEveryone(kForEveryone);
            error = writeFileAtomically(path, kNew);
        }
        g_refusal = 0;
        g_everyonesMode = 0;
        if (c.saved) {
            EXPECT_FALSE(error.has_value()) << error->code;
            EXPECT_EQ(test::fileBytes(path), kNew);
        } else {
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->kind, ProblemKind::CannotKeepOwner);
            EXPECT_EQ(error->code, c.refusal);
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        EXPECT_EQ(test::folderListing(path.parent_path()),
                  c.saved || !c.firstSave ? "k318_info.dat\n" : "");
    }
}

// Where the system cannot exchange two files, the file replaced waits under a second name of
// its own until it has been looked at, and goes with the ReplacedFile.
TEST(AtomicWrite, WithoutTheExchangeTheReplacedFileKeepsASecondNameUntilLookedAt) {
    test::TempHome home;
    const auto path = home.path() / "k318_info.dat";
    test::writeBytes(path, kOld);
    auto fresh = NewFile::write(path, kNew);
    ASSERT_TRUE(fresh.ok());
    {
        auto replaced = std::move(fresh).value().putInPlace(false);
        ASSERT_TRUE(replaced.ok());
        ASSERT_TRUE(replaced->kept());
        EXPECT_FALSE(replaced->metOnTheWay);
        EXPECT_EQ(test::fileBytes(path), kNew);
        for (int time = 0; time < 2; ++time) {
            auto bytes = replaced->read(1000);
            ASSERT_TRUE(bytes.ok());
            EXPECT_EQ(*bytes, kOld);
        }
        const std::string listing = test::folderListing(home.path());
        EXPECT_TRUE(std::regex_match(listing, std::regex(R"(\.k318_info\.dat\.[a-z0-9]{8}\.old\n)"
                                                         R"(k318_info\.dat\n)")))
            << listing;
    }
    EXPECT_EQ(test::folderListing(home.path()), "k318_info.dat\n");
}

// A file held open (as Windows' replacement holds none, kept for a copy) is read from its
// start each time; a seek that fails is said as what keeps it from being read, never taken
// for a file of other bytes.
TEST(AtomicWrite, AnOpenFileIsReadFromItsStartOrSaysWhyNot) {
    test::TempHome home;
    const auto path = home.path() / "k318_info.dat";
    test::writeBytes(path, kOld);
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    for (int time = 0; time < 2; ++time) {  // the second from the end the first left
        auto bytes = readFromStart(fd, path, 1000);
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(*bytes, kOld);
    }
    FileCalls seekFails = systemFileCalls();
    seekFails.seek = [](int, off_t, int) { return errno = EIO, off_t{-1}; };
    FileCallsOverride faulty(seekFails);
    auto bytes = readFromStart(fd, path, 1000);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().kind, ProblemKind::CannotRead);
    EXPECT_EQ(bytes.error().code, EIO);
    auto digest = digestFromStart(fd, path, 1000);
    ASSERT_FALSE(digest.ok());
    EXPECT_EQ(digest.error().code, EIO);
}

// --- The replacement's calls, on each kind of file system ----------------------------------

// The file system that fstatfs names, and what it refuses: the calls of a replacement written
// down by what they do to which of the save's files.
struct FakeFileSystem {
    unsigned long type = 0xEF53;             // ext4
    int exchange = 0;                        // the errno of an exchange, or 0
    int link = 0;                            // of a link
    int noReplace = 0;                       // of a rename that replaces nothing
    bool renameDeletesAnOpenTarget = false;  // the SMB client's way
    bool ignoresFlags = false;               // a rename that replaces nothing replaces all the same
    int syncfs = 0;                          // the errno of a sync of the whole file system
};
// What another program writes at the data file's name just after the old file left it.
std::optional<std::string> g_theirs;
FakeFileSystem g_fs;
std::string g_calls;
int g_failAt = 0;  // the rename or link, counted from 1, that fails with g_failWith
int g_failWith = EIO;
int g_moves = 0;
// True when the call of a rename or link now made is the one to fail.
bool failsNow() { return ++g_moves == g_failAt; }

// The role of a save's file by its name: the data file, the new one while written, the new
// one written whole, the old one's second name.
std::string roleOf(std::string_view path) {
    if (path.ends_with("/k318_info.dat")) return "data";
    if (path.ends_with(".tmp")) return "tmp";
    if (path.ends_with(".new")) return "new";
    if (path.ends_with(".old")) return "old";
    return std::string(path);
}
void note(const std::string& call, int result) {
    g_calls += call + (result == 0 ? "" : " refused") + "; ";
}
bool isFolder(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}
const FileCalls kRecorded = [] {
    FileCalls calls = systemFileCalls();
    calls.fstatfs = [](int fd, struct statfs* st) {
        const int result = systemFileCalls().fstatfs(fd, st);
        st->f_type = static_cast<decltype(st->f_type)>(g_fs.type);
        return result;
    };
    calls.rename = [](const char* from, const char* to, Rename mode) {
        const char* how = mode == Rename::Exchange    ? "exchange "
                          : mode == Rename::NoReplace ? "rename-noreplace "
                                                      : "rename ";
        const std::string call = how + roleOf(from) + " " + roleOf(to);
        const int refused = failsNow()                  ? g_failWith
                            : mode == Rename::Exchange  ? g_fs.exchange
                            : mode == Rename::NoReplace ? g_fs.noReplace
                                                        : 0;
        if (refused != 0) return note(call, -1), errno = refused, -1;
        struct stat st {};
        if (g_fs.renameDeletesAnOpenTarget && ::lstat(to, &st) == 0) {
            // The server refuses to replace a file, and the client then deletes it.
            ::unlink(to);
            return note(call, -1), errno = EACCES, -1;
        }
        const Rename done = g_fs.ignoresFlags && mode == Rename::NoReplace ? Rename::Replace : mode;
        const int result = systemFileCalls().rename(from, to, done);
        note(call, result);
        if (result == 0 && g_theirs && roleOf(from) == "data" && roleOf(to) == "old") {
            test::writeBytes(from, *std::exchange(g_theirs, std::nullopt));
        }
        return result;
    };
    calls.link = [](const char* from, const char* to) {
        const std::string call = "link " + roleOf(from) + " " + roleOf(to);
        const int refused = failsNow() ? g_failWith : g_fs.link;
        if (refused != 0) return note(call, -1), errno = refused, -1;
        const int result = systemFileCalls().link(from, to);
        note(call, result);
        return result;
    };
    calls.unlink = [](const char* path) {
        const int result = systemFileCalls().unlink(path);
        note("unlink " + roleOf(path), result);
        return result;
    };
    calls.fsync = [](int fd) {
        const int result = systemFileCalls().fsync(fd);
        if (isFolder(fd)) note("fsync folder", result);
        return result;
    };
    calls.syncfs = [](int fd) {
        const int result =
            g_fs.syncfs != 0 ? (errno = g_fs.syncfs, -1) : systemFileCalls().syncfs(fd);
        note("syncfs", result);
        return result;
    };
    return calls;
}();

TEST(AtomicWrite, EachFileSystemGetsTheReplacementsStepsInAnOrderThatKeepsAWholeCopy) {
    struct Case {
        const char* name;
        FakeFileSystem fs;
        bool first;  // no data file yet
        std::string calls;
    };
    const Case cases[] = {
        {"ext4", {}, false, "exchange tmp data; fsync folder; "},
        {"ext4, a first save",
         {},
         true,
         "exchange tmp data refused; rename tmp new; rename data old refused; link new data; "
         "unlink new; fsync folder; "},
        // The exchange refused; nothing renamed over a file, none held open.
        {"SMB",
         {0xFE534D42, EINVAL, 0, 0, true},
         false,
         "exchange tmp data refused; rename tmp new; rename data old; link new data; "
         "unlink new; fsync folder; "},
        // No exchange asked for; the whole file system synced after each step, then the
        // folder, whose fsync flushes the device's cache (syncfs does not, on FAT).
        {"vfat",
         {0x4d44, 0, EPERM, 0, false},
         false,
         "rename tmp new; syncfs; fsync folder; rename data old; syncfs; fsync folder; link new "
         "data refused; "
         "rename-noreplace new data; syncfs; fsync folder; "},
        {"exFAT",
         {0x2011BAB0, 0, EPERM, 0, false},
         false,
         "rename tmp new; syncfs; fsync folder; rename data old; syncfs; fsync folder; link new "
         "data refused; "
         "rename-noreplace new data; syncfs; fsync folder; "},
        {"exFAT through FUSE, without a rename's flags",
         {0x65735546, 0, ENOSYS, EINVAL, false},
         false,
         "rename tmp new; syncfs; fsync folder; rename data old; syncfs; fsync folder; link new "
         "data refused; "
         "rename-noreplace new data refused; rename new data; syncfs; fsync folder; "},
        {"NFS",
         {0x6969, EINVAL, 0, EINVAL, false},
         false,
         "exchange tmp data refused; rename tmp new; rename data old; link new data; "
         "unlink new; fsync folder; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const auto path = home.path() / "k318_info.dat";
        if (!c.first) test::writeBytes(path, kOld);
        g_fs = c.fs;
        g_calls.clear();
        {
            FileCallsOverride recorded(kRecorded);
            auto fresh = NewFile::write(path, kNew);
            ASSERT_TRUE(fresh.ok());
            g_calls.clear();  // the replacement's own, from here
            auto replaced = std::move(fresh).value().putInPlace();
            ASSERT_TRUE(replaced.ok());
            EXPECT_FALSE(replaced->notSynced.has_value());
            // The last sync came before success: what is said saved is on the device.
            EXPECT_EQ(g_calls, c.calls);
            EXPECT_EQ(test::fileBytes(path), kNew);
            EXPECT_EQ(replaced->kept(), !c.first);
            if (!c.first) {
                EXPECT_EQ(replaced->read(1000).value(), kOld);
            }
        }
        g_fs = {};
        EXPECT_EQ(test::folderListing(home.path()), "k318_info.dat\n");
    }
}

TEST(AtomicWrite, AFileThatAnotherProgramPutInThePlaceKeepsASecondNameWhereFlagsAreIgnored) {
    // exFAT through FUSE that takes a rename's flags and ignores them: only a look before the
    // rename keeps the other program's file from being replaced unseen.
    const std::string theirs = "another program's\r\n";
    test::TempHome home;
    const auto path = home.path() / "k318_info.dat";
    test::writeBytes(path, kOld);
    g_fs = {0x65735546, 0, ENOSYS, 0, false, true};
    {
        FileCallsOverride recorded(kRecorded);
        auto fresh = NewFile::write(path, kNew);
        ASSERT_TRUE(fresh.ok());
        g_theirs = theirs;
        auto replaced = std::move(fresh).value().putInPlace();
        g_theirs.reset();
        ASSERT_TRUE(replaced.ok());
        EXPECT_EQ(test::fileBytes(path), kNew);
        EXPECT_EQ(replaced->read(1000).value(), kOld);
        ASSERT_TRUE(replaced->metOnTheWay);
        EXPECT_EQ(replaced->metOnTheWay->read(1000).value(), theirs);
    }
    g_fs = {};
}

TEST(AtomicWrite, AWholeFileSystemThatCannotBeSyncedIsToldAfterTheReplacement) {
    // FAT: the file is in place, but may not be on the device.
    test::TempHome home;
    const auto path = home.path() / "k318_info.dat";
    test::writeBytes(path, kOld);
    g_fs = {0x4d44, 0, EPERM, 0, false, false, EIO};
    {
        FileCallsOverride recorded(kRecorded);
        auto fresh = NewFile::write(path, kNew);
        ASSERT_TRUE(fresh.ok());
        auto replaced = std::move(fresh).value().putInPlace();
        ASSERT_TRUE(replaced.ok());
        ASSERT_TRUE(replaced->notSynced.has_value());
        EXPECT_EQ(replaced->notSynced->kind, ProblemKind::FolderNotSynced);
        EXPECT_EQ(replaced->notSynced->code, EIO);
        EXPECT_EQ(test::fileBytes(path), kNew);
    }
    g_fs = {};
    EXPECT_EQ(test::folderListing(home.path()), "k318_info.dat\n");
}

TEST(AtomicWrite, WithoutTheExchangeAFailingStepLeavesTheOldFileInItsPlace) {
    struct Case {
        const char* name;
        int failAt;
        int code;
    };
    // On SMB: the exchange refused (the first call), then the new file's rename, the old one's
    // (refused while another computer holds it), the link into the free place.
    const Case cases[] = {
        {"the new file not renamed", 2, EIO},
        {"the old file held by another computer", 3, EACCES},
        {"the new file not linked into place", 4, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const auto path = home.path() / "k318_info.dat";
        test::writeBytes(path, kOld);
        g_fs = {0xFE534D42, EINVAL, 0, 0, true};
        g_failAt = c.failAt;
        g_failWith = c.code;
        g_moves = 0;
        std::optional<Problem> error;
        {
            FileCallsOverride recorded(kRecorded);
            auto fresh = NewFile::write(path, kNew);
            ASSERT_TRUE(fresh.ok());
            g_moves = 0;
            auto replaced = std::move(fresh).value().putInPlace();
            if (!replaced) error = replaced.error();
        }
        g_fs = {};
        g_failAt = 0;
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind, ProblemKind::CannotReplace);
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(test::fileBytes(path), kOld);
        EXPECT_EQ(test::folderListing(home.path()), "k318_info.dat\n");
    }
}

TEST(AtomicWrite, RealFullDeviceIsReported) {
    // Writing to /dev/full fails with ENOSPC as a full disk does.
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "no /dev/full here";
    ::close(fd);
    static int full = -1;
    full = -1;
    FileCalls toFull = systemFileCalls();
    toFull.open = [](const char* p, int f, mode_t m) {
        const int real = systemFileCalls().open(p, f, m);
        if (real >= 0) full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        return real;
    };
    toFull.write = [](int, const void* d, size_t n) { return ::write(full, d, n); };
    toFull.close = [](int fd2) {
        if (full >= 0) ::close(std::exchange(full, -1));
        return systemFileCalls().close(fd2);
    };
    test::TempHome home;
    const auto path = home.path() / "k.dat";
    test::writeBytes(path, kOld);
    std::optional<Problem> error;
    {
        FileCallsOverride guard(toFull);
        error = writeFileAtomically(path, kNew);
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, ENOSPC);
    EXPECT_EQ(test::fileBytes(path), kOld);
    EXPECT_EQ(test::folderListing(home.path()), "k.dat\n");
}

}  // namespace
}  // namespace klas
