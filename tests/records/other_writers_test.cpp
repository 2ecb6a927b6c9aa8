// Other programs on the data file: changes that are not appends, a file removed meanwhile,
// and writers that take no lock and write while a save runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <random>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files/atomic_write.h"
#include "platform/files/file_calls_posix.h"
#include "records/record_store.h"
#include "records/register_file.h"
#include "tests/support/describe_problem.h"
#include "tests/support/save_faults.h"
#include "tests/support/tables.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

const std::locale kClassic = std::locale::classic();
const std::string kOne = "\"1  A  B  1  \"\r\n";
const std::string kFive = "\"5  Lee  Bo  2  \"\r\n";
const std::string kEntered = "\"2  Lee  Bo  7  \"\r\n";

std::filesystem::path registerPath() { return test::dataFile(RegisterFile::kFileName); }

void appendTo(const std::filesystem::path& file, const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// A store that has read kOne and kFive, with kEntered entered since.
struct Loaded {
    test::TempHome home;
    FileRecordStore<RegisterFile> store{kClassic, test::dataFile(RegisterFile::kFileName)};
    Loaded() {
        test::writeBytes(registerPath(), kOne + kFive);
        EXPECT_TRUE(store.load().whole());
        EXPECT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
    }
};

TEST(OtherWriters, AChangeThatIsNotAnAppendIsAskedAboutWithTheCounts) {
    struct Case {
        const char* name;
        std::string changedTo;
        int recordsNow;
        int gone;
    };
    const Case cases[] = {
        {"emptied by a crashed editor", "", 0, 2},
        {"shortened", kOne, 1, 1},
        {"edited by hand", kOne + "\"5  Lee  Bo  3  \"\r\n", 2, 1},
        {"a record put before ours", kEntered + kOne + kFive, 3, 0},
    };
    for (const Case& c : cases) {
        for (const bool yes : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (yes ? ", answered Yes" : ", answered No"));
            Loaded l;
            test::writeBytes(registerPath(), c.changedTo);
            const SaveOutcome asked = l.store.save();
            EXPECT_EQ(asked.status, SaveStatus::ChangedNotAppended);
            EXPECT_FALSE(asked.saved());
            EXPECT_EQ(asked.recordCount, c.recordsNow);
            EXPECT_EQ(asked.gone, c.gone);
            EXPECT_EQ(asked.entered, 1);
            EXPECT_EQ(test::fileBytes(registerPath()), c.changedTo);
            if (!yes) {
                // No: nothing written, the entry still held for a later save.
                EXPECT_EQ(l.store.recordCount(), 3);
                continue;
            }
            const SaveOutcome taken = l.store.save(SaveConsent::TakeTheFileAsItIs);
            EXPECT_EQ(taken.status, SaveStatus::Saved);
            EXPECT_EQ(taken.recordCount, c.recordsNow + 1);
            EXPECT_EQ(test::fileBytes(registerPath()), c.changedTo + kEntered);
            EXPECT_EQ(l.store.recordCount(), c.recordsNow + 1);
            // From now on the file is as this window saved it.
            EXPECT_EQ(l.store.save().status, SaveStatus::Saved);
            EXPECT_EQ(test::fileBytes(registerPath()), c.changedTo + kEntered);
        }
    }
}

TEST(OtherWriters, AYesKeepsTheRecordsItTakesOutOfTheFileBesideIt) {
    const std::string edited = "\"5  Lee  Bo  3  \"\r\n";
    struct Case {
        const char* name;
        std::string changedTo;
        std::vector<std::string> goneIds;
        std::string kept;  // beside the file after the Yes; empty: nothing kept
    };
    const Case cases[] = {
        {"emptied by a crashed editor", "", {"1", "5"}, kOne + kFive},
        {"an older copy put back", kOne, {"5"}, kFive},
        {"edited by hand", kOne + edited, {"5"}, kFive},
        {"a record put before ours", kEntered + kOne + kFive, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l;
        test::writeBytes(registerPath(), c.changedTo);
        const SaveOutcome asked = l.store.save();
        ASSERT_EQ(asked.status, SaveStatus::ChangedNotAppended);
        EXPECT_EQ(asked.goneIds, c.goneIds);
        EXPECT_FALSE(asked.droppedKept.has_value());
        EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
        const SaveOutcome taken = l.store.save(SaveConsent::TakeTheFileAsItIs);
        EXPECT_EQ(taken.status, SaveStatus::Saved);
        // The file as it was asked about, with the entry: a hand edit stands.
        EXPECT_EQ(test::fileBytes(registerPath()), c.changedTo + kEntered);
        if (c.kept.empty()) {
            EXPECT_FALSE(taken.droppedKept.has_value());
            EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
            continue;
        }
        ASSERT_TRUE(taken.droppedKept.has_value());
        EXPECT_EQ(taken.droppedKept->filename(), "k318_info.dat.kept-1");
        EXPECT_EQ(test::fileBytes(*taken.droppedKept), c.kept);
        EXPECT_EQ(taken.goneIds, c.goneIds);
        EXPECT_EQ(test::folderListing(registerPath().parent_path()),
                  "k318_info.dat\nk318_info.dat.kept-1\n");
        // What is kept reads as a register of its own.
        RegisterFile::Table keptTable;
        EXPECT_TRUE(test::loadTable<RegisterFile>(*taken.droppedKept, keptTable, kClassic).whole());
    }
}

// The system's calls, but the second new file of a save cannot be created: the disk is full.
int g_newFiles = 0;
const FileCalls kSecondNewFileFails = [] {
    FileCalls calls = systemFileCalls();
    calls.open = [](const char* path, int flags, mode_t mode) {
        if ((flags & O_EXCL) != 0 && std::string_view(path).ends_with(".tmp") &&
            ++g_newFiles == 2) {
            errno = ENOSPC;
            return -1;
        }
        return systemFileCalls().open(path, flags, mode);
    };
    return calls;
}();

TEST(OtherWriters, AYesWhoseRecordsCannotBeKeptWritesNothing) {
    Loaded l;
    test::writeBytes(registerPath(), kOne);
    ASSERT_EQ(l.store.save().status, SaveStatus::ChangedNotAppended);
    g_newFiles = 0;
    const SaveOutcome failed = [&] {
        FileCallsOverride seam(kSecondNewFileFails);
        return l.store.save(SaveConsent::TakeTheFileAsItIs);
    }();
    EXPECT_EQ(g_newFiles, 2);
    EXPECT_EQ(failed.status, SaveStatus::Failed);
    ASSERT_TRUE(failed.problem.has_value());
    EXPECT_EQ(failed.problem->kind, ProblemKind::CannotCreateNewFile);
    EXPECT_EQ(failed.problem->code, ENOSPC);
    EXPECT_FALSE(failed.droppedKept.has_value());
    EXPECT_EQ(test::fileBytes(registerPath()), kOne);
    EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
    EXPECT_EQ(l.store.recordCount(), 3);
    // Asked again and answered again, once there is room.
    ASSERT_EQ(l.store.save().status, SaveStatus::ChangedNotAppended);
    EXPECT_EQ(l.store.save(SaveConsent::TakeTheFileAsItIs).status, SaveStatus::Saved);
    EXPECT_EQ(test::fileBytes(registerPath()), kOne + kEntered);
    EXPECT_EQ(test::fileBytes(registerPath().string() + ".kept-1"), kFive);
}

TEST(OtherWriters, AYesWhoseFileCannotBeReplacedLeavesNothingBesideIt) {
    // The file still holds the records that the Yes would have taken out: no copy of them.
    static const FileCalls replaceRefused = [] {
        FileCalls calls = systemFileCalls();
        calls.rename = [](const char* from, const char* to, Rename mode) {
            if (mode != Rename::NoReplace) return errno = EACCES, -1;
            return systemFileCalls().rename(from, to, mode);
        };
        return calls;
    }();
    Loaded l;
    test::writeBytes(registerPath(), kOne);
    ASSERT_EQ(l.store.save().status, SaveStatus::ChangedNotAppended);
    const SaveOutcome failed = [&] {
        FileCallsOverride seam(replaceRefused);
        return l.store.save(SaveConsent::TakeTheFileAsItIs);
    }();
    EXPECT_EQ(failed.status, SaveStatus::Failed);
    ASSERT_TRUE(failed.problem.has_value());
    EXPECT_EQ(failed.problem->code, EACCES);
    EXPECT_FALSE(failed.droppedKept.has_value());
    EXPECT_EQ(test::fileBytes(registerPath()), kOne);
    EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
}

TEST(OtherWriters, AYesIsForTheFileAsItWasAskedAbout) {
    Loaded l;
    test::writeBytes(registerPath(), kOne);
    ASSERT_EQ(l.store.save().status, SaveStatus::ChangedNotAppended);
    test::writeBytes(registerPath(), kFive);  // changed again before the answer
    const SaveOutcome again = l.store.save(SaveConsent::TakeTheFileAsItIs);
    EXPECT_EQ(again.status, SaveStatus::ChangedNotAppended);
    EXPECT_EQ(test::fileBytes(registerPath()), kFive);
}

TEST(OtherWriters, ASaveThatFindsTheFileLeftAsideByAKillPutsItBackAndSaysSo) {
    // Another program's save, killed between the two renames of a replacement without the
    // exchange, left the file under its aside name: this save puts it back, says from where,
    // and adds to it.
    Loaded l;
    const auto aside = registerPath().parent_path() / ".k318_info.dat.abcdefgh.old";
    std::filesystem::rename(registerPath(), aside);
    const SaveOutcome outcome = l.store.save();
    EXPECT_EQ(outcome.status, SaveStatus::Saved);
    EXPECT_EQ(outcome.putBackFrom, std::optional<std::filesystem::path>(aside));
    EXPECT_FALSE(outcome.wasRemoved);
    EXPECT_EQ(test::fileBytes(registerPath()), kOne + kFive + kEntered);
    EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
}

TEST(OtherWriters, ARemovedFileIsCreatedAgainWithTheWindowsRecords) {
    Loaded l;
    std::filesystem::remove(registerPath());
    const SaveOutcome outcome = l.store.save();
    EXPECT_EQ(outcome.status, SaveStatus::Saved);
    EXPECT_TRUE(outcome.wasRemoved);
    EXPECT_EQ(outcome.recordCount, 3);
    EXPECT_EQ(test::fileBytes(registerPath()), kOne + kFive + kEntered);
}

TEST(OtherWriters, AFileMendedAfterAStartThatCouldNotReadItWholeIsSavedAsAnyOther) {
    test::TempHome home;
    test::writeBytes(registerPath(), kOne + "\"5  Lee  Bo\r\n");  // its second line cut short
    FileRecordStore<RegisterFile> store(kClassic, registerPath());
    ASSERT_FALSE(store.load().whole());
    ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
    EXPECT_EQ(store.save().status, SaveStatus::NotReadWhole);
    // Mended by another program (or by hand): the records read, then the one entered.
    test::writeBytes(registerPath(), kOne + kFive);
    const SaveOutcome first = store.save();
    EXPECT_EQ(first.status, SaveStatus::Saved);
    EXPECT_TRUE(first.changedOnDisk);
    EXPECT_EQ(test::fileBytes(registerPath()), kOne + kFive + kEntered);
    ASSERT_FALSE(store.append({"3", "Kay", "Al", "1"}).has_value());
    EXPECT_EQ(store.save().status, SaveStatus::Saved);
    EXPECT_EQ(test::fileBytes(registerPath()), kOne + kFive + kEntered + "\"3  Kay  Al  1  \"\r\n");
}

TEST(OtherWriters, TwoMergesInOneRunAddTheEntriesOnce) {
    Loaded l;
    appendTo(registerPath(), "\"8  X  Y  1  \"\r\n");
    ASSERT_EQ(l.store.save().recordCount, 4);
    appendTo(registerPath(), "\"9  X  Y  1  \"\r\n");
    ASSERT_FALSE(l.store.append({"3", "Z", "Z", "1"}).has_value());
    const SaveOutcome second = l.store.save();
    EXPECT_TRUE(second.changedOnDisk);
    EXPECT_EQ(second.entered, 1);
    EXPECT_EQ(test::fileBytes(registerPath()), kOne + kFive + "\"8  X  Y  1  \"\r\n" + kEntered +
                                                   "\"9  X  Y  1  \"\r\n\"3  Z  Z  1  \"\r\n");
}

TEST(OtherWriters, TheThirtyRecordBoundHoldsAtExactlyTwentyNinePlusOne) {
    for (const int others : {28, 29}) {
        SCOPED_TRACE(std::to_string(others) + " records of another program's");
        test::TempHome home;
        FileRecordStore<RegisterFile> store(kClassic, test::dataFile(RegisterFile::kFileName));
        ASSERT_TRUE(store.load().missing.has_value());
        ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
        std::string file;
        for (int i = 0; i < others; ++i) file += kOne;
        test::writeBytes(registerPath(), file);
        appendTo(registerPath(), kFive);  // the 29th or 30th
        const SaveOutcome outcome = store.save();
        if (others == 28) {
            EXPECT_EQ(outcome.status, SaveStatus::Saved);
            EXPECT_EQ(outcome.recordCount, 30);
        } else {
            EXPECT_EQ(outcome.status, SaveStatus::ChangedTooMany);
            EXPECT_EQ(outcome.recordCount, 30);
            EXPECT_EQ(test::fileBytes(registerPath()), file + kFive);
        }
    }
}

// --- Writers that take no lock, at the save's own steps ------------------------------------

// The system's calls, but a program appends WRITTEN to the data file just before the new
// file takes its place (or the old one leaves it), or rewrites it when REWRITE: the last
// moment a write can land. The
// file system may refuse to exchange two files, as exFAT and most FUSE file systems do, or take
// the exchange and rename all the same, as exFAT through FUSE 3 does.
std::string g_lastMoment;
bool g_rewrite = false;
bool g_noExchange = false;
// NoFlags: a rename takes no flags at all, neither the exchange nor the one that replaces
// nothing (NFS).
enum class Exchange { Done, Refused, RenamedInstead, NoFlags };
Exchange g_exchange = Exchange::Done;
int g_exchangesAsked = 0;
int lastMomentRename(const char* from, const char* to, Rename mode) {
    if (mode == Rename::Exchange) ++g_exchangesAsked;
    if ((g_exchange == Exchange::Refused && mode == Rename::Exchange) ||
        (g_exchange == Exchange::NoFlags && mode != Rename::Replace)) {
        errno = EINVAL;
        return -1;
    }
    if (g_exchange == Exchange::RenamedInstead && mode == Rename::Exchange) {
        mode = Rename::Replace;
    }
    // The last moment is the last rename that finds the old file at the data file's name:
    // the exchange, or where there is none, the old file's move to a name of its own.
    const bool last = std::filesystem::path(mode == Rename::Exchange ? to : from).filename() ==
                      RegisterFile::kFileName;
    if (!g_lastMoment.empty() && last) {
        if (g_rewrite) {
            test::writeBytes(registerPath(), g_lastMoment);
        } else {
            appendTo(registerPath(), g_lastMoment);
        }
        g_lastMoment.clear();
    }
    return systemFileCalls().rename(from, to, mode);
}
const FileCalls kLastMoment = [] {
    FileCalls calls = systemFileCalls();
    calls.rename = lastMomentRename;
    return calls;
}();

TEST(OtherWriters, AWriteAtTheLastMomentIsMergedOrKeptAside) {
    std::string twentyNine;
    for (int i = 0; i < kMaxRecords - 1; ++i) twentyNine += kOne;
    const std::string late = "\"9  Late  Comer  1  \"\r\n";
    const std::string tooLarge(RegisterFile::kMaxFileBytes + 1, 'x');
    struct Case {
        const char* name;
        std::string before;     // the file at the load, with kEntered entered since
        std::string written;    // what the other program writes at the last moment
        bool rewrite;           // rewrites the file, or appends to it
        std::string saved;      // the data file after the save
        std::string keptAside;  // the other program's version beside it, if kept
        int merged;
    };
    const Case cases[] = {
        {"a record appended", kOne + kFive, late, false, kOne + kFive + kEntered + late, "", 1},
        {"the file rewritten", kOne + kFive, late, true, kOne + kFive + kEntered, late, 0},
        // Another save that already merged ours, after a record of its own: ours is not
        // written twice.
        {"the read version with a record and ours", kOne + kFive, kOne + kFive + late + kEntered,
         true, kOne + kFive + kEntered + late, "", 1},
        {"an empty file, then a record and ours", "", late + kEntered, true, kEntered + late, "",
         1},
        // The window's records are saved; the other program's version is not lost.
        {"a record appended that would pass 30", twentyNine, kFive, false, twentyNine + kEntered,
         twentyNine + kFive, 0},
        // What cannot even be read back is not taken for nothing.
        {"a version too large to be a register", kOne + kFive, tooLarge, true,
         kOne + kFive + kEntered, tooLarge, 0},
    };
    for (const Case& c : cases) {
        for (const Exchange exchange :
             {Exchange::Done, Exchange::Refused, Exchange::RenamedInstead, Exchange::NoFlags}) {
            SCOPED_TRACE(std::string(c.name) +
                         (exchange == Exchange::Refused          ? ", no exchange"
                          : exchange == Exchange::RenamedInstead ? ", the exchange renamed instead"
                          : exchange == Exchange::NoFlags        ? ", no flags to a rename"
                                                                 : ""));
            test::TempHome home;
            test::writeBytes(registerPath(), c.before);
            FileRecordStore<RegisterFile> store(kClassic, test::dataFile(RegisterFile::kFileName));
            ASSERT_TRUE(store.load().whole());
            g_exchange = exchange;
            if (exchange == Exchange::RenamedInstead) {
                // Found out by a first save: the next is made as where there is no exchange.
                ASSERT_TRUE(test::saveThrough(store, kLastMoment).saved());
            }
            ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
            g_lastMoment = c.written;
            g_rewrite = c.rewrite;
            const SaveOutcome outcome = test::saveThrough(store, kLastMoment);
            g_exchange = Exchange::Done;
            EXPECT_EQ(outcome.status, SaveStatus::Saved);
            EXPECT_EQ(outcome.mergedDuringSave, c.merged);
            EXPECT_EQ(test::fileBytes(registerPath()), c.saved);
            if (c.keptAside.empty()) {
                EXPECT_FALSE(outcome.keptAside.has_value());
                EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
            } else {
                ASSERT_TRUE(outcome.keptAside.has_value());
                EXPECT_EQ(outcome.keptAside->filename(), "k318_info.dat.kept-1");
                EXPECT_TRUE(test::fileBytes(*outcome.keptAside) == c.keptAside);
                EXPECT_EQ(test::folderListing(registerPath().parent_path()),
                          "k318_info.dat\nk318_info.dat.kept-1\n");
            }
        }
    }
}

// The system's calls, but a program that takes no lock rewrites the data file with
// g_whileWriting as the save syncs its new file: while the new file is written, before it
// takes the old one's place.
std::string g_whileWriting;
bool isNewFile(int fd) {
    char named[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), named, sizeof named);
    return n > 0 && std::string_view(named, static_cast<std::size_t>(n)).ends_with(".tmp");
}
const FileCalls kWhileWriting = [] {
    FileCalls calls = systemFileCalls();
    calls.fsync = [](int fd) {
        if (!g_whileWriting.empty() && isNewFile(fd)) {
            test::writeBytes(registerPath(), std::exchange(g_whileWriting, std::string()));
        }
        return systemFileCalls().fsync(fd);
    };
    return calls;
}();

TEST(OtherWriters, AChangeWhileTheNewFileIsWrittenIsAskedAboutNotKeptAside) {
    // Only the look after the new file is written can tell this change from one at the last
    // moment: a change that is no append is then asked about, as any other, not kept aside.
    const std::string theirs = kOne + "\"5  Lee  Bo  3  \"\r\n";
    Loaded l;
    g_whileWriting = theirs;
    const SaveOutcome asked = test::saveThrough(l.store, kWhileWriting);
    EXPECT_TRUE(g_whileWriting.empty()) << "the new file was never synced";
    g_whileWriting.clear();
    EXPECT_EQ(asked.status, SaveStatus::ChangedNotAppended);
    EXPECT_EQ(asked.recordCount, 2);
    EXPECT_EQ(asked.gone, 1);
    EXPECT_FALSE(asked.keptAside.has_value());
    EXPECT_EQ(test::fileBytes(registerPath()), theirs);
    EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
}

// The system's calls, but another program writes the data file again, with one of its two
// versions in turn, each time a save syncs its new file: every round finds it changed.
int g_rewrites = -1;  // how many times it wrote; -1: it does not
const FileCalls kChangedEachRound = [] {
    FileCalls calls = systemFileCalls();
    calls.fsync = [](int fd) {
        if (g_rewrites >= 0 && isNewFile(fd)) {
            const std::string theirs = g_rewrites++ % 2 == 0 ? kEntered : kFive;
            test::writeBytes(registerPath(), kOne + kFive + theirs);
        }
        return systemFileCalls().fsync(fd);
    };
    return calls;
}();

TEST(OtherWriters, AFileChangedInEveryRoundFailsWithTheTriesThatWereMade) {
    Loaded l;
    g_rewrites = 0;
    const SaveOutcome outcome = test::saveThrough(l.store, kChangedEachRound);
    const int tries = std::exchange(g_rewrites, -1);
    EXPECT_EQ(outcome.status, SaveStatus::Failed);
    ASSERT_TRUE(outcome.problem.has_value());
    EXPECT_EQ(outcome.problem->kind, AnyProblemKind(ProblemKind::FileKeptChanging));
    // The message says how many tries there were: each wrote a new file once.
    EXPECT_EQ(outcome.problem->number, static_cast<std::uintmax_t>(tries));
    EXPECT_GT(tries, 1);
    const std::string last = tries % 2 == 1 ? kEntered : kFive;
    EXPECT_EQ(test::fileBytes(registerPath()), kOne + kFive + last);
    EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
}

// The system's calls, but a program appends the next of g_lateLines to the data file just
// before each new file takes its place, one a round.
std::vector<std::string> g_lateLines;
const FileCalls kLateEachRound = [] {
    FileCalls calls = systemFileCalls();
    calls.rename = [](const char* from, const char* to, Rename mode) {
        if (!g_lateLines.empty() && std::string_view(from).ends_with(".tmp")) {
            appendTo(to, g_lateLines.front());
            g_lateLines.erase(g_lateLines.begin());
        }
        return systemFileCalls().rename(from, to, mode);
    };
    return calls;
}();

TEST(OtherWriters, RecordsMergedOverSeveralRoundsAreAllCounted) {
    const std::string late[] = {"\"8  Late  One  1  \"\r\n", "\"9  Late  Two  1  \"\r\n"};
    Loaded l;
    g_lateLines = {late[0], late[1]};
    const SaveOutcome outcome = test::saveThrough(l.store, kLateEachRound);
    EXPECT_TRUE(g_lateLines.empty());
    g_lateLines.clear();
    EXPECT_EQ(outcome.status, SaveStatus::Saved);
    EXPECT_EQ(outcome.mergedDuringSave, 2);
    EXPECT_EQ(outcome.recordCount, 5);
    EXPECT_EQ(test::fileBytes(registerPath()), kOne + kFive + kEntered + late[0] + late[1]);
    EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
}

// A file system that takes the exchange and renames instead is found out once, by a save that
// then loses what was written into the old file at that moment; every later save of the
// window renames beside the old file and merges such a write. Through FUSE (exFAT there does
// this) the exchange is never asked for, so that not even the first save loses one.
TEST(OtherWriters, AnExchangeThatRenamesInsteadIsNotAskedForAgain) {
    const FileCalls throughFuse = [] {
        FileCalls calls = kLastMoment;
        calls.fstatfs = [](int fd, struct statfs* st) {
            const int result = systemFileCalls().fstatfs(fd, st);
            st->f_type = 0x65735546;
            return result;
        };
        return calls;
    }();
    for (const bool fuse : {false, true}) {
        SCOPED_TRACE(fuse ? "through FUSE" : "a file system of its own kind");
        test::TempHome home;
        test::writeBytes(registerPath(), kOne);
        FileRecordStore<RegisterFile> store(kClassic, registerPath());
        ASSERT_TRUE(store.load().whole());
        g_exchange = Exchange::RenamedInstead;
        g_exchangesAsked = 0;
        g_rewrite = false;
        std::string expected = kOne;
        for (int save = 1; save <= 4; ++save) {
            SCOPED_TRACE("save " + std::to_string(save));
            const std::string entered = "\"e" + std::to_string(save) + "  Our  Own  1  \"\r\n";
            const std::string late = "\"w" + std::to_string(save) + "  Late  Comer  1  \"\r\n";
            ASSERT_FALSE(store.append({"e" + std::to_string(save), "Our", "Own", "1"}));
            g_lastMoment = late;
            const SaveOutcome outcome = test::saveThrough(store, fuse ? throughFuse : kLastMoment);
            g_lastMoment.clear();
            EXPECT_EQ(outcome.status, SaveStatus::Saved);
            // Only the save that found it out loses the line written at that moment.
            const bool lost = !fuse && save == 1;
            expected += entered + (lost ? "" : late);
            EXPECT_EQ(outcome.mergedDuringSave, lost ? 0 : 1);
            EXPECT_EQ(test::fileBytes(registerPath()), expected);
        }
        g_exchange = Exchange::Done;
        EXPECT_EQ(g_exchangesAsked, fuse ? 0 : 1);
        EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
    }
}

TEST(OtherWriters, EveryVersionKeptAsideKeepsANameOfItsOwn) {
    for (const Exchange exchange : {Exchange::Done, Exchange::Refused}) {
        SCOPED_TRACE(exchange == Exchange::Refused ? "no exchange" : "exchange");
        test::TempHome home;
        test::writeBytes(registerPath(), kOne);
        FileRecordStore<RegisterFile> store(kClassic, registerPath());
        ASSERT_TRUE(store.load().whole());
        g_exchange = exchange;
        g_rewrite = true;
        const std::string versions[] = {kFive, kFive + kFive};
        for (const std::string& theirs : versions) {
            ASSERT_FALSE(store.append({"2", "Lee", "Bo", "7"}).has_value());
            g_lastMoment = theirs;
            EXPECT_EQ(test::saveThrough(store, kLastMoment).status, SaveStatus::Saved);
        }
        g_exchange = Exchange::Done;
        EXPECT_EQ(test::folderListing(registerPath().parent_path()),
                  "k318_info.dat\nk318_info.dat.kept-1\nk318_info.dat.kept-2\n");
        EXPECT_EQ(test::fileBytes(registerPath().string() + ".kept-1"), versions[0]);
        EXPECT_EQ(test::fileBytes(registerPath().string() + ".kept-2"), versions[1]);
    }
}

// A sync client that puts its own version in the place of the file a save has just put in
// place: by a rename of its own file over it, or by deleting it and writing it again.
enum class Sync { None, RenameOver, DeleteAndWrite };
Sync g_sync = Sync::None;
std::string g_theirs;
const FileCalls kSyncing = [] {
    FileCalls calls = systemFileCalls();
    calls.rename = [](const char* from, const char* to, Rename mode) {
        if (g_noExchange && mode == Rename::Exchange) {
            errno = EINVAL;
            return -1;
        }
        const int result = systemFileCalls().rename(from, to, mode);
        const bool ours = std::string_view(from).ends_with(".tmp") && mode != Rename::NoReplace;
        const Sync sync = result == 0 && ours ? std::exchange(g_sync, Sync::None) : Sync::None;
        if (sync == Sync::RenameOver) {
            const std::string theirs = std::string(to) + ".sync-part";
            test::writeBytes(theirs, g_theirs);
            ::rename(theirs.c_str(), to);
        } else if (sync == Sync::DeleteAndWrite) {
            ::unlink(to);
            test::writeBytes(to, g_theirs);
        }
        return result;
    };
    return calls;
}();

TEST(OtherWriters, AVersionPutInPlaceOfOursAtTheEndIsMergedOrMakesWayForOurs) {
    const std::string late = "\"9  Late  Comer  1  \"\r\n";
    const std::string ours = kOne + kFive + kEntered;
    struct Case {
        const char* name;
        Sync sync;
        std::string theirs;
        std::string saved;      // the data file after the save
        std::string keptAside;  // their version beside it, if kept
        int merged;
    };
    const Case cases[] = {
        {"an old version renamed over ours", Sync::RenameOver, kOne + kFive, ours, "", 0},
        {"a version edited elsewhere renamed over ours", Sync::RenameOver,
         kOne + "\"5  Lee  Bo  3  \"\r\n", ours, kOne + "\"5  Lee  Bo  3  \"\r\n", 0},
        {"ours with a record added, renamed over", Sync::RenameOver, ours + late, ours + late, "",
         1},
        {"deleted and written again, an old version", Sync::DeleteAndWrite, kOne, ours, "", 0},
        {"deleted and written again with a record added", Sync::DeleteAndWrite, ours + late,
         ours + late, "", 1},
    };
    for (const Case& c : cases) {
        for (const bool noExchange : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (noExchange ? ", no exchange" : ""));
            Loaded l;
            g_sync = c.sync;
            g_theirs = c.theirs;
            g_noExchange = noExchange;
            const SaveOutcome outcome = test::saveThrough(l.store, kSyncing);
            g_noExchange = false;
            g_sync = Sync::None;
            EXPECT_TRUE(outcome.saved()) << static_cast<int>(outcome.status);
            EXPECT_EQ(test::fileBytes(registerPath()), c.saved);
            EXPECT_EQ(outcome.recordCount, c.merged ? 4 : 3);
            if (c.keptAside.empty()) {
                EXPECT_FALSE(outcome.keptAside.has_value());
                EXPECT_EQ(test::folderListing(registerPath().parent_path()), "k318_info.dat\n");
            } else {
                ASSERT_TRUE(outcome.keptAside.has_value());
                EXPECT_EQ(test::fileBytes(*outcome.keptAside), c.keptAside);
                EXPECT_EQ(test::folderListing(registerPath().parent_path()),
                          "k318_info.dat\nk318_info.dat.kept-1\n");
            }
            // The next save finds the file as this window left it.
            EXPECT_EQ(l.store.save().status, SaveStatus::Saved);
            EXPECT_EQ(test::fileBytes(registerPath()), c.saved);
        }
    }
}

// A sync client that puts its version in the place of ours as the save lets its lock go: as
// the lock file is removed, or as the folder's lock is let go. Nothing of the save's own comes
// after those, but its answer.
enum class LockGoes { None, LockFile, FolderLock };
LockGoes g_lockGoes = LockGoes::None;
int g_lockFd = -1;
void syncAsTheLockGoes(LockGoes now) {
    if (g_lockGoes != now) return;
    g_lockGoes = LockGoes::None;
    const auto data = registerPath();
    if (g_sync == Sync::RenameOver) {
        const std::string part = data.string() + ".sync-part";
        test::writeBytes(part, g_theirs);
        ::rename(part.c_str(), data.c_str());
    } else if (g_sync == Sync::DeleteAndWrite) {
        ::unlink(data.c_str());
        test::writeBytes(data, g_theirs);
    }
}
const FileCalls kSyncingAsTheLockGoes = [] {
    FileCalls calls = systemFileCalls();
    calls.rename = [](const char* from, const char* to, Rename mode) {
        if (g_noExchange && mode == Rename::Exchange) return errno = EINVAL, -1;
        return systemFileCalls().rename(from, to, mode);
    };
    calls.unlink = [](const char* path) {
        if (std::filesystem::path(path).filename() == kSaveLockFileName) {
            syncAsTheLockGoes(LockGoes::LockFile);
        }
        return systemFileCalls().unlink(path);
    };
    calls.flock = [](int fd, int operation) {
        const int result = systemFileCalls().flock(fd, operation);
        // The folder's, not the lock that a new file is held by while written.
        struct stat st {};
        if (result == 0 && (operation & LOCK_EX) && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            g_lockFd = fd;
        }
        return result;
    };
    calls.close = [](int fd) {
        if (fd == g_lockFd) {
            g_lockFd = -1;
            syncAsTheLockGoes(LockGoes::FolderLock);
        }
        return systemFileCalls().close(fd);
    };
    return calls;
}();

TEST(OtherWriters, AVersionPutInPlaceOfOursAsTheLockGoesIsMergedOrMakesWayForOurs) {
    const std::string late = "\"9  Late  Comer  1  \"\r\n";
    const std::string ours = kOne + kFive + kEntered;
    const std::string edited = kOne + "\"5  Lee  Bo  3  \"\r\n";
    struct Case {
        const char* name;
        Sync sync;
        std::string theirs;
        std::string saved;      // the data file after the save
        std::string keptAside;  // their version beside it, if kept
    };
    const Case cases[] = {
        {"the read version renamed over ours", Sync::RenameOver, kOne + kFive, ours, ""},
        {"a version edited elsewhere renamed over ours", Sync::RenameOver, edited, ours, edited},
        {"ours with a record added, renamed over", Sync::RenameOver, ours + late, ours + late, ""},
        {"the read version with a record of its own, renamed over", Sync::RenameOver,
         kOne + kFive + late, ours, kOne + kFive + late},
        {"deleted and written again, the read version", Sync::DeleteAndWrite, kOne + kFive, ours,
         ""},
        {"deleted and written again with a record added", Sync::DeleteAndWrite, ours + late,
         ours + late, ""},
    };
    for (const Case& c : cases) {
        for (const LockGoes when : {LockGoes::LockFile, LockGoes::FolderLock}) {
            for (const bool noExchange : {false, true}) {
                SCOPED_TRACE(std::string(c.name) +
                             (when == LockGoes::LockFile ? ", as the lock file goes"
                                                         : ", as the folder's lock goes") +
                             (noExchange ? ", no exchange" : ""));
                Loaded l;
                g_sync = c.sync;
                g_theirs = c.theirs;
                g_noExchange = noExchange;
                g_lockGoes = when;
                const SaveOutcome outcome = test::saveThrough(l.store, kSyncingAsTheLockGoes);
                const bool acted = g_lockGoes == LockGoes::None;
                g_lockGoes = LockGoes::None;
                g_noExchange = false;
                g_sync = Sync::None;
                EXPECT_TRUE(acted) << "the sync client never came";
                EXPECT_EQ(outcome.status, SaveStatus::Saved);
                EXPECT_EQ(test::fileBytes(registerPath()), c.saved);
                const auto folder = registerPath().parent_path();
                if (c.keptAside.empty()) {
                    EXPECT_FALSE(outcome.keptAside.has_value());
                    EXPECT_EQ(test::folderListing(folder), "k318_info.dat\n");
                } else {
                    ASSERT_TRUE(outcome.keptAside.has_value());
                    EXPECT_EQ(test::fileBytes(*outcome.keptAside), c.keptAside);
                    EXPECT_EQ(test::folderListing(folder), "k318_info.dat\nk318_info.dat.kept-1\n");
                }
                // The next save finds the file as this window left it.
                EXPECT_EQ(l.store.save().status, SaveStatus::Saved);
                EXPECT_EQ(test::fileBytes(registerPath()), c.saved);
            }
        }
    }
}

// After the answer no save can stop a sync client: the next save finds its version and asks,
// naming what it lacks of ours, which the window still holds; a Yes keeps that beside it.
TEST(OtherWriters, AVersionPutInPlaceOfOursAfterTheAnswerIsAskedAboutByTheNextSave) {
    const std::string late = "\"9  Late  Comer  1  \"\r\n";
    const std::string theirs = kOne + kFive + late;
    Loaded l;
    ASSERT_EQ(l.store.save().status, SaveStatus::Saved);
    const std::string part = registerPath().string() + ".sync-part";
    test::writeBytes(part, theirs);
    ASSERT_EQ(::rename(part.c_str(), registerPath().c_str()), 0);

    const SaveOutcome asked = l.store.save();
    EXPECT_EQ(asked.status, SaveStatus::ChangedNotAppended);
    EXPECT_EQ(asked.goneIds, std::vector<std::string>{"2"});
    EXPECT_EQ(test::fileBytes(registerPath()), theirs);
    EXPECT_EQ(l.store.recordCount(), 3) << "the window no longer holds ours";

    const SaveOutcome taken = l.store.save(SaveConsent::TakeTheFileAsItIs);
    EXPECT_EQ(taken.status, SaveStatus::Saved);
    EXPECT_EQ(test::fileBytes(registerPath()), theirs);
    ASSERT_TRUE(taken.droppedKept.has_value());
    EXPECT_EQ(test::fileBytes(*taken.droppedKept), kEntered);
    EXPECT_EQ(taken.goneIds, std::vector<std::string>{"2"});
}

// Where the system cannot exchange two files, the old one leaves the data file's name before
// the new one takes it: another program (a save on another computer, a sync client) may put
// its own version there in between. It is merged, or kept aside and named, as a write at the
// last moment is.
std::string g_between;
const FileCalls kPutInBetween = [] {
    FileCalls calls = systemFileCalls();
    calls.rename = [](const char* from, const char* to, Rename mode) {
        if (mode == Rename::Exchange) return errno = EINVAL, -1;
        const int result = systemFileCalls().rename(from, to, mode);
        if (result == 0 && !g_between.empty() &&
            std::filesystem::path(from).filename() == RegisterFile::kFileName) {
            test::writeBytes(registerPath(), std::exchange(g_between, {}));
        }
        return result;
    };
    return calls;
}();

TEST(OtherWriters, AVersionPutInTheFreePlaceIsMergedOrKeptAside) {
    const std::string theirs = "\"8  Oth  Er  1  \"\r\n";
    const std::string ours = kOne + kFive + kEntered;
    const std::string edited = kOne + "\"5  Lee  Bo  3  \"\r\n";
    struct Case {
        const char* name;
        std::string between, saved, keptAside;
        int merged;
    };
    const Case cases[] = {
        {"another save's, the read version with its record", kOne + kFive + theirs, ours + theirs,
         "", 1},
        {"the read version again", kOne + kFive, ours, "", 0},
        // A sync client's echo of ours, with a record of its own: ours is not added twice.
        {"ours with a record added", ours + theirs, ours + theirs, "", 1},
        {"a version edited elsewhere", edited, ours, edited, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l;
        g_between = c.between;
        const SaveOutcome outcome = test::saveThrough(l.store, kPutInBetween);
        g_between.clear();
        EXPECT_EQ(outcome.status, SaveStatus::Saved);
        EXPECT_EQ(outcome.mergedDuringSave, c.merged);
        EXPECT_EQ(test::fileBytes(registerPath()), c.saved);
        const auto folder = registerPath().parent_path();
        if (c.keptAside.empty()) {
            EXPECT_FALSE(outcome.keptAside.has_value());
            EXPECT_EQ(test::folderListing(folder), "k318_info.dat\n");
        } else {
            ASSERT_TRUE(outcome.keptAside.has_value());
            EXPECT_EQ(test::fileBytes(*outcome.keptAside), c.keptAside);
            EXPECT_EQ(test::folderListing(folder), "k318_info.dat\nk318_info.dat.kept-1\n");
        }
    }
}

// --- A sync client between any two of the save's calls ------------------------------------

// What a sync client does to the data file, at one moment of a save.
enum class Client {
    DeleteAndWrite,      // removes it and writes its own version at once
    DeleteAndWriteSlow,  // removes it and writes its own version, the last line some calls later
    DeleteThenWrite,     // removes it, and some calls later writes its own at that name
    RenameOver,          // renames its own version over it
    Append,              // appends a line to whatever stands at its name
};
struct Race {
    Client client = Client::DeleteAndWrite;
    std::string theirs;         // its version, or the line it appends
    int actAt = 0;              // the save's call before which it acts, counted from 1
    int calls = 0;              // the save's calls so far
    int lastLook = 0;           // the call that opened the data file last
    int actedAt = 0;            // the call before which it acted, or 0
    int finishedAt = 0;         // ... and finished writing
    int slowFd = -1;            // a slow client's file, open while it writes
    std::size_t slowRest = 0;   // where the rest of its version begins
    bool landed = true;         // an append found a file to land in
    int slowFor = 0;            // the calls a slow client takes to finish
    bool pendingWrite = false;  // a client that removed the file is still to write its own
    struct stat slowFile {};    // a slow client's file
    int slowLookedAt = 0;       // the call that last opened it to read
};
Race g_race;

void finishSlowClient() {
    if (std::exchange(g_race.pendingWrite, false)) {
        // As it fetched its copy: written at the name, over whatever stands there now.
        test::writeBytes(registerPath(), g_race.theirs);
        g_race.finishedAt = g_race.calls;
        return;
    }
    if (g_race.slowFd < 0) return;
    const std::string rest = g_race.theirs.substr(g_race.slowRest);
    if (::write(g_race.slowFd, rest.data(), rest.size()) != static_cast<ssize_t>(rest.size())) {
        ADD_FAILURE() << "the sync client could not write";
    }
    ::close(std::exchange(g_race.slowFd, -1));
    g_race.finishedAt = g_race.calls;
}

void syncClientActs() {
    const auto data = registerPath();
    switch (g_race.client) {
        case Client::DeleteAndWrite:
            ::unlink(data.c_str());
            test::writeBytes(data, g_race.theirs);
            break;
        case Client::DeleteAndWriteSlow: {
            ::unlink(data.c_str());
            g_race.slowFd = ::open(data.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            // All but its last line now.
            g_race.slowRest = g_race.theirs.rfind("\r\n", g_race.theirs.size() - 3) + 2;
            if (g_race.slowFd >= 0) (void)::fstat(g_race.slowFd, &g_race.slowFile);
            if (g_race.slowFd < 0 ||
                ::write(g_race.slowFd, g_race.theirs.data(), g_race.slowRest) !=
                    static_cast<ssize_t>(g_race.slowRest)) {
                ADD_FAILURE() << "the sync client could not write";
            }
            return;  // finished some calls later
        }
        case Client::DeleteThenWrite:
            ::unlink(data.c_str());
            g_race.pendingWrite = true;
            return;  // finished some calls later
        case Client::RenameOver: {
            const std::string part = data.string() + ".sync-part";
            test::writeBytes(part, g_race.theirs);
            ::rename(part.c_str(), data.c_str());
            break;
        }
        case Client::Append: {
            const int fd = ::open(data.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            // None lands while no file has the name.
            g_race.landed = fd >= 0 && ::write(fd, g_race.theirs.data(), g_race.theirs.size()) ==
                                           static_cast<ssize_t>(g_race.theirs.size());
            if (fd >= 0) ::close(fd);
            break;
        }
    }
    g_race.finishedAt = g_race.calls;
}

// Before each of the save's calls: the client acts when its moment has come.
void beforeCall() {
    ++g_race.calls;
    if (g_race.calls == g_race.actAt) {
        g_race.actedAt = g_race.calls;
        syncClientActs();
    } else if ((g_race.slowFd >= 0 || g_race.pendingWrite) &&
               g_race.calls == g_race.actedAt + g_race.slowFor) {
        finishSlowClient();
    }
}

template <class F, F FileCalls::*Member>
struct Counted;
template <class R, class... A, R (*FileCalls::*Member)(A...)>
struct Counted<R (*)(A...), Member> {
    static R call(A... a) {
        beforeCall();
        return (systemFileCalls().*Member)(a...);
    }
};
#define KLAS_COUNTED(name) calls.name = Counted<decltype(FileCalls::name), &FileCalls::name>::call

const FileCalls kRaced = [] {
    FileCalls calls = systemFileCalls();
    KLAS_COUNTED(read);
    KLAS_COUNTED(write);
    KLAS_COUNTED(fsync);
    KLAS_COUNTED(close);
    KLAS_COUNTED(rename);
    KLAS_COUNTED(fchmod);
    KLAS_COUNTED(fchown);
    KLAS_COUNTED(flock);
    KLAS_COUNTED(stat);
    KLAS_COUNTED(lstat);
    KLAS_COUNTED(fstat);
    KLAS_COUNTED(access);
    KLAS_COUNTED(readlink);
    KLAS_COUNTED(unlink);
    KLAS_COUNTED(listxattr);
    KLAS_COUNTED(getxattr);
    KLAS_COUNTED(fsetxattr);
    KLAS_COUNTED(seek);
    KLAS_COUNTED(openFolder);
    KLAS_COUNTED(readFolder);
    KLAS_COUNTED(fstatfs);
    KLAS_COUNTED(syncfs);
    KLAS_COUNTED(link);
    calls.open = [](const char* path, int flags, mode_t mode) {
        beforeCall();
        if (std::filesystem::path(path).filename() == RegisterFile::kFileName &&
            (flags & O_ACCMODE) == O_RDONLY) {
            g_race.lastLook = g_race.calls;
        }
        const int fd = systemFileCalls().open(path, flags, mode);
        struct stat st {};
        if (fd >= 0 && (flags & O_ACCMODE) == O_RDONLY && g_race.slowFile.st_ino != 0 &&
            ::fstat(fd, &st) == 0 && st.st_ino == g_race.slowFile.st_ino &&
            st.st_dev == g_race.slowFile.st_dev) {
            g_race.slowLookedAt = g_race.calls;
        }
        return fd;
    };
    return calls;
}();
#undef KLAS_COUNTED

// The lines of TEXT, each with its line end.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        const std::size_t next = end == std::string::npos ? text.size() : end + 2;
        lines.push_back(text.substr(at, next - at));
        at = next;
    }
    return lines;
}

TEST(OtherWriters, ASyncClientBetweenAnyTwoOfTheSavesCallsLosesNoRecordUnsaid) {
    const std::string late = "\"9  Late  Comer  1  \"\r\n";
    const std::string ours = kOne + kFive + kEntered;
    struct Case {
        const char* name;
        Client client;
        std::string theirs;
    };
    const Case cases[] = {
        {"deleted and written again with a record added", Client::DeleteAndWrite, ours + late},
        {"deleted and written again, an old version", Client::DeleteAndWrite, kOne + kFive},
        {"deleted and written again, edited elsewhere", Client::DeleteAndWrite,
         kOne + "\"5  Lee  Bo  3  \"\r\n"},
        {"deleted and written slowly with a record added", Client::DeleteAndWriteSlow, ours + late},
        {"deleted and written slowly, the read version with a record added",
         Client::DeleteAndWriteSlow, kOne + kFive + late},
        {"deleted, then written again with a record added", Client::DeleteThenWrite, ours + late},
        {"deleted, then written again, the read version with a record added",
         Client::DeleteThenWrite, kOne + kFive + late},
        {"renamed over with a record added", Client::RenameOver, ours + late},
        {"renamed over, the read version with a record added", Client::RenameOver,
         kOne + kFive + late},
        {"renamed over, edited elsewhere", Client::RenameOver, kOne + "\"5  Lee  Bo  3  \"\r\n"},
        {"a line appended", Client::Append, late},
    };
    int tries = 0;
    for (const Case& c : cases) {
        const bool slow =
            c.client == Client::DeleteAndWriteSlow || c.client == Client::DeleteThenWrite;
        for (const int slowFor : slow ? std::vector{2, 5, 11, 23} : std::vector{0})
            for (const bool noExchange : {false, true}) {
                for (int at = 1;; ++at) {
                    SCOPED_TRACE(std::string(c.name) + (noExchange ? ", no exchange" : "") +
                                 ", before call " + std::to_string(at) +
                                 (slow ? ", finished " + std::to_string(slowFor) + " calls later"
                                       : std::string()));
                    Loaded l;
                    g_race = Race{};
                    g_race.client = c.client;
                    g_race.theirs = c.theirs;
                    g_race.actAt = at;
                    g_race.slowFor = slowFor;
                    FileCalls calls = kRaced;
                    if (noExchange) {
                        calls.rename = [](const char* from, const char* to, Rename mode) {
                            beforeCall();
                            if (mode == Rename::Exchange) return errno = EINVAL, -1;
                            return systemFileCalls().rename(from, to, mode);
                        };
                    }
                    const SaveOutcome outcome = test::saveThrough(l.store, calls);
                    finishSlowClient();
                    if (g_race.actedAt == 0) break;  // the save ended first: every gap was tried
                    ++tries;
                    // What a client does after the save's last look at the file is beyond it.
                    if (g_race.finishedAt > g_race.lastLook) continue;
                    const auto folder = registerPath().parent_path();
                    const std::string data = test::fileBytes(registerPath());
                    std::string kept;
                    for (int n = 1; n < 10; ++n) {
                        const auto name = registerPath().string() + ".kept-" + std::to_string(n);
                        if (std::filesystem::exists(name)) kept += test::fileBytes(name);
                    }
                    const std::string listing = test::folderListing(folder);
                    EXPECT_EQ(listing.find(".k318_info.dat."), std::string::npos)
                        << "a save's file left behind: " << listing;
                    if (outcome.saved()) {
                        for (const std::string& line : linesOf(ours)) {
                            EXPECT_NE(data.find(line), std::string::npos)
                                << "saved without " << line << " in " << data;
                        }
                        if (!kept.empty()) {
                            EXPECT_TRUE(outcome.keptAside.has_value());
                        }
                    } else {
                        EXPECT_TRUE(outcome.problem || !outcome.problems.empty() ||
                                    outcome.status != SaveStatus::Failed);
                        EXPECT_EQ(l.store.recordCount(), 3) << "the entry not held";
                    }
                    std::vector<std::string> theirs = linesOf(g_race.landed ? c.theirs : "");
                    // A slow client's last line, written after the save's last look at its
                    // file, which the save then let go as it had found it: beyond the save.
                    if (g_race.slowLookedAt > 0 && g_race.finishedAt > g_race.slowLookedAt &&
                        c.client == Client::DeleteAndWriteSlow) {
                        theirs.pop_back();
                    }
                    for (const std::string& line : theirs) {
                        EXPECT_TRUE(data.find(line) != std::string::npos ||
                                    kept.find(line) != std::string::npos)
                            << "their " << line << " lost: " << static_cast<int>(outcome.status)
                            << " acted " << g_race.actedAt << " finished " << g_race.finishedAt
                            << " last look " << g_race.lastLook << " looked at theirs "
                            << g_race.slowLookedAt << " calls " << g_race.calls << ", file " << data
                            << ", kept " << kept;
                    }
                }
            }
    }
    std::printf("a sync client in %d gaps of the save\n", tries);
}

// A program that takes no lock, in a process of its own, appending one line at a time: each
// time a save's new file appears in the data folder, after a random moment (WATCHING), or
// every millisecond. Returns its process; it ends after LINES lines.
pid_t startRacingWriter(int lines, unsigned seed, bool watching) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that stopped early
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ::inotify_add_watch(watch, registerPath().parent_path().c_str(), IN_CREATE);
        (void)!::write(ready[1], "y", 1);
        std::mt19937 random(seed);
        alignas(inotify_event) char events[4096];
        for (int written = 0; written < lines;) {
            if (!watching) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const std::string line =
                    "\"w" + std::to_string(written++) + "  Race  Er  1  \"\r\n";
                const int fd = ::open(registerPath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                if (fd < 0 || ::write(fd, line.data(), line.size()) < 0) _exit(3);
                ::close(fd);
                continue;
            }
            const ssize_t n = ::read(watch, events, sizeof events);
            if (n <= 0) _exit(2);
            bool saving = false;
            for (char* at = events; at < events + n;) {
                const auto* event = reinterpret_cast<inotify_event*>(at);
                if (event->len > 0 && std::string_view(event->name).ends_with(".tmp")) {
                    saving = true;
                }
                at += sizeof(inotify_event) + event->len;
            }
            if (!saving) continue;
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
            const std::string line = "\"w" + std::to_string(written) + "  Race  Er  1  \"\r\n";
            const int fd = ::open(registerPath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd < 0 || ::write(fd, line.data(), line.size()) < 0) _exit(3);
            ::close(fd);
            ++written;
        }
        _exit(0);
    }
    char said = 0;
    (void)!::read(ready[0], &said, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    return child;
}

void racingWriterRound(bool watching) {
    constexpr int kSaves = 14;
    test::TempHome home;
    test::writeBytes(registerPath(), "");
    FileRecordStore<RegisterFile> store(kClassic, test::dataFile(RegisterFile::kFileName));
    ASSERT_TRUE(store.load().whole());
    const pid_t writer = startRacingWriter(kSaves, 31337, watching);
    ASSERT_GT(writer, 0);
    int merged = 0;
    int changed = 0;
    for (int i = 0; i < kSaves; ++i) {
        ASSERT_FALSE(store.append({"s" + std::to_string(i), "Our", "Own", "1"}).has_value());
        const SaveOutcome outcome = store.save();
        ASSERT_TRUE(outcome.saved())
            << "save " << i << ": status " << static_cast<int>(outcome.status) << " "
            << (outcome.problem ? describeForTerminal(*outcome.problem) : std::string());
        EXPECT_FALSE(outcome.keptAside.has_value());
        merged += outcome.mergedDuringSave;
        changed += outcome.changedOnDisk ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::microseconds(watching ? 2000 : 700));
    }
    // The writer's last lines may come after the last save: one more save takes them in.
    // One that watches for saves waits for more; the other ends by itself.
    if (watching) ::kill(writer, SIGTERM);
    int status = 0;
    ::waitpid(writer, &status, 0);
    if (!watching) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_TRUE(store.save().saved());
    RegisterFile::Table table;
    ASSERT_TRUE(test::loadTable<RegisterFile>(registerPath(), table, kClassic).whole());
    std::set<std::string> ids;
    for (int row = 1; row <= table.recordCount(); ++row) ids.insert(table.at(row, 1));
    EXPECT_EQ(static_cast<int>(ids.size()), table.recordCount()) << "a record twice";
    for (int i = 0; i < kSaves; ++i) EXPECT_TRUE(ids.count("s" + std::to_string(i))) << i;
    int theirs = 0;
    for (const auto& id : ids) theirs += id.starts_with('w') ? 1 : 0;
    // Every line the writer wrote is there, in order of writing.
    for (int i = 0; i < theirs; ++i) EXPECT_TRUE(ids.count("w" + std::to_string(i))) << i;
    EXPECT_GE(theirs, watching ? kSaves - 1 : kSaves);
    // The race happened: saves found the file changed under them, and merged. (That a line
    // lands in the last instant, between the save's last look and the exchange, is left to
    // chance here; AWriteAtTheLastMomentIsMergedOrKeptAside puts one there every time.)
    EXPECT_GT(changed, 0) << "no save met the writer's lines: nothing was raced";
    std::printf(
        "racing writer (%s): %d of its lines kept; %d saves found them, %d at the "
        "exchange\n",
        watching ? "watching" : "every ms", theirs, changed, merged);
}

TEST(OtherWriters, AProgramAppendingWhileSavesRunLosesNothing) {
    // Many saves, each with one entry of ours, against a writer timed from each save's new
    // file, and against one appending every millisecond: every line of both must be in the
    // file at the end.
    for (const bool watching : {true, false}) {
        SCOPED_TRACE(watching ? "writer timed from the save's new file" : "writer every ms");
        racingWriterRound(watching);
    }
}

}  // namespace
}  // namespace klas
