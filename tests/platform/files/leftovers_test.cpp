// What the clean-up of killed saves does with each kind of leftover, on either system: nothing
// that holds a line the data file lacks is removed, and a missing data file gets its copy back.
#include "platform/files/leftovers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace klas {
namespace {

const std::string kA = "\"1  Ann  Lee  70  \"\r\n";
const std::string kB = "\"2  Bo  Kay  80  \"\r\n";
const std::string kC = "\"3  Cy  Ma  90  \"\r\n";

// A save's leftover of the data file in FOLDER, named as a save names it (eight letters).
std::filesystem::path leftoverName(const std::filesystem::path& folder, const std::string& id,
                                   std::string_view end = ".tmp") {
    return folder / (".k318_info.dat." + id + std::string(end));
}

TEST(Leftovers, LinesHeldByTheDataFile) {
    struct Case {
        const char* name;
        std::string leftover, data;
        bool held;
    };
    const Case cases[] = {
        {"the same lines", kA + kB, kA + kB, true},
        {"fewer lines (the old version after an exchange)", kA, kA + kB, true},
        {"the lines in another order", kB + kA, kA + kB, true},
        {"empty", "", kA, true},
        {"a record the file lacks", kA + kC, kA + kB, false},
        {"cut short inside a record the file holds", kA + kB.substr(0, 7), kA + kB, true},
        {"cut short inside a record the file lacks", kA + kC.substr(0, 7), kA + kB, false},
        {"a line the file holds only as the start of one", kA + "\"2  Bo\r\n", kA + kB, false},
        {"lone line ends", "\"1  Ann  Lee  70  \"\n", kA, true},
        {"blank lines between records (an old version edited by hand)", kA + "\r\n\n" + kB, kA + kB,
         true},
        {"no data file content", kA, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linesHeldBy(c.leftover, c.data), c.held);
    }
}

TEST(Leftovers, OnlyWhatTheDataFileHoldsIsRemoved) {
    test::TempHome home;
    const auto folder = home.path() / "klas318";
    const auto target = folder / "k318_info.dat";
    test::writeBytes(target, kA + kB);
    test::writeBytes(leftoverName(folder, "aaaaaaaa"), kA);                    // the old version
    test::writeBytes(leftoverName(folder, "bbbbbbbb"), kA + kB.substr(0, 4));  // cut short
    test::writeBytes(leftoverName(folder, "cccccccc"), kA + kB + kC);  // a record never saved
    test::writeBytes(folder / "k318_info.dat.kept-1", "another program's version\r\n");
    test::writeBytes(leftoverName(folder, "dddddddd"), kC);     // and another
    test::writeBytes(folder / ".k318_info.dat.short.tmp", kC);  // no save's name

    const LeftoverReport report = tidyLeftoverSaves(target, 1 << 20);
    EXPECT_FALSE(report.putBack.has_value());
    ASSERT_EQ(report.keptAside.size(), 2u);
    // Under names the user sees, after the one already taken, each with its content.
    std::vector<std::string> kept;
    for (const auto& path : report.keptAside) kept.push_back(test::fileBytes(path));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{kA + kB + kC, kC}));
    EXPECT_EQ(test::folderListing(folder),
              ".k318_info.dat.short.tmp\nk318_info.dat\nk318_info.dat.kept-1\n"
              "k318_info.dat.kept-2\nk318_info.dat.kept-3\n");
    EXPECT_EQ(test::fileBytes(target), kA + kB);
    EXPECT_EQ(test::fileBytes(folder / "k318_info.dat.kept-1"), "another program's version\r\n");
}

TEST(Leftovers, NothingIsPutBackWhereTheDataFileStandsOrNoCopyIs) {
    test::TempHome home;
    const auto folder = home.path() / "klas318";
    const auto target = folder / "k318_info.dat";
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(putBackLeftover(target).has_value());
    test::writeBytes(target, kA);
    test::writeBytes(leftoverName(folder, "aaaaaaaa"), kB);
    EXPECT_FALSE(putBackLeftover(target).has_value());
    EXPECT_EQ(test::fileBytes(target), kA);
}

TEST(Leftovers, AMissingDataFileGetsAnOldVersionBackNeverANewOne) {
    // A new version may have been cut short by the kill: it is kept aside for the user, but
    // never taken for the data file.
    test::TempHome home;
    const auto folder = home.path() / "klas318";
    const auto target = folder / "k318_info.dat";
    test::writeBytes(leftoverName(folder, "aaaaaaaa"), kA + kB.substr(0, 9));
    EXPECT_FALSE(putBackLeftover(target).has_value());
    const LeftoverReport report = tidyLeftoverSaves(target, 1 << 20);
    EXPECT_FALSE(report.putBack.has_value());
    ASSERT_EQ(report.keptAside.size(), 1u);
    EXPECT_EQ(test::fileBytes(report.keptAside[0]), kA + kB.substr(0, 9));
    EXPECT_EQ(test::fileBytes(target), "<missing>");
}

TEST(Leftovers, AnEmptyLeftoverGoesEvenWithoutADataFile) {
    // Killed before it wrote a byte: nothing in it to keep, whether or not a data file stands.
    test::TempHome home;
    const auto folder = home.path() / "klas318";
    const auto target = folder / "k318_info.dat";
    test::writeBytes(leftoverName(folder, "aaaaaaaa"), "");
    const LeftoverReport report = tidyLeftoverSaves(target, 1 << 20);
    EXPECT_FALSE(report.putBack.has_value());
    EXPECT_TRUE(report.keptAside.empty());
    EXPECT_EQ(test::folderListing(folder), "");
}

TEST(Leftovers, KeptCopiesAreTheNumberedOnesInTheirNumbersOrder) {
    test::TempHome home;
    const auto folder = home.path() / "klas318";
    const auto target = folder / "k318_info.dat";
    test::writeBytes(target, kA);
    // Made in an order that is neither the numbers' nor the names'.
    const char* const numbered[] = {"10", "999", "2", "100", "1"};
    for (const char* number : numbered) {
        test::writeBytes(folder / ("k318_info.dat.kept-" + std::string(number)), kB);
    }
    // Not names that a save gives a kept copy.
    for (const char* other :
         {"k318_info.dat.kept-0", "k318_info.dat.kept-1000", "k318_info.dat.kept-",
          "k318_info.dat.kept-1a", "k318.dat.kept-1", "k318_marks.dat.kept-3"}) {
        test::writeBytes(folder / other, kB);
    }
    std::vector<std::string> names;
    for (const auto& path : keptCopies(target)) names.push_back(path.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"k318_info.dat.kept-1", "k318_info.dat.kept-2",
                                               "k318_info.dat.kept-10", "k318_info.dat.kept-100",
                                               "k318_info.dat.kept-999"}));
}

// The old version waits under a name of its own while the new one moves in: on Windows, and on
// Linux where the system cannot exchange two files.
TEST(Leftovers, TheNewestOldVersionIsPutBack) {
    // Whichever the folder lists first: the newest by its time, not by its name.
    struct Case {
        const char* name;
        const char* olderId;
        const char* newerId;
    };
    for (const Case& c : {Case{"the newer named last", "cccccccc", "dddddddd"},
                          Case{"the newer named first", "dddddddd", "cccccccc"}}) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const auto folder = home.path() / "klas318";
        const auto target = folder / "k318_info.dat";
        const auto older = leftoverName(folder, c.olderId, ".old");
        test::writeBytes(older, kA);
        const auto newer = leftoverName(folder, c.newerId, ".old");
        test::writeBytes(newer, kA + kB);
        std::filesystem::last_write_time(
            older, std::filesystem::last_write_time(newer) - std::chrono::seconds(10));
        const auto put = putBackLeftover(target);
        ASSERT_TRUE(put.has_value());
        EXPECT_EQ(*put, newer);
        EXPECT_EQ(test::fileBytes(target), kA + kB);
        // The older one holds nothing more, and goes at the next clean-up.
        EXPECT_TRUE(tidyLeftoverSaves(target, 1 << 20).keptAside.empty());
        EXPECT_EQ(test::folderListing(folder), "k318_info.dat\n");
    }
}

TEST(Leftovers, TheOldVersionIsPreferredToANewOneWhenPutBack) {
    test::TempHome home;
    const auto folder = home.path() / "klas318";
    const auto target = folder / "k318_info.dat";
    const auto old = leftoverName(folder, "aaaaaaaa", ".old");
    const auto fresh = leftoverName(folder, "bbbbbbbb");
    test::writeBytes(old, kA + kB);
    test::writeBytes(fresh, kA + kB + kC);
    const LeftoverReport report = tidyLeftoverSaves(target, 1 << 20);
    ASSERT_TRUE(report.putBack.has_value());
    EXPECT_EQ(*report.putBack, old);
    EXPECT_EQ(test::fileBytes(target), kA + kB);
    // The records that never were saved stay, under a name the user sees.
    ASSERT_EQ(report.keptAside.size(), 1u);
    EXPECT_EQ(test::fileBytes(report.keptAside[0]), kA + kB + kC);
    EXPECT_EQ(test::folderListing(folder), "k318_info.dat\nk318_info.dat.kept-1\n");
}

#ifndef _WIN32
// Where the system cannot exchange two files, a save's new file, written whole and read back,
// waits as a ".new" while the old one moves aside: a crash on a stick that took the old one's
// folder entry with it leaves that copy alone, which is put back. Beside an old version it is
// kept aside, as what no save said was saved.
TEST(Leftovers, AWholeNewVersionIsPutBackWhereNoOldOneIs) {
    struct Case {
        const char* name;
        bool oldToo;
        std::string putBack, keptAside;
    };
    const Case cases[] = {
        {"alone", false, kA + kB + kC, ""},
        {"beside an old version", true, kA + kB, kA + kB + kC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const auto folder = home.path() / "klas318";
        const auto target = folder / "k318_info.dat";
        const auto whole = leftoverName(folder, "aaaaaaaa", ".new");
        test::writeBytes(whole, kA + kB + kC);
        if (c.oldToo) test::writeBytes(leftoverName(folder, "bbbbbbbb", ".old"), kA + kB);
        const auto put = putBackLeftover(target);
        ASSERT_TRUE(put.has_value());
        EXPECT_EQ(test::fileBytes(target), c.putBack);
        const LeftoverReport report = tidyLeftoverSaves(target, 1 << 20);
        if (c.keptAside.empty()) {
            EXPECT_TRUE(report.keptAside.empty());
            EXPECT_EQ(test::folderListing(folder), "k318_info.dat\n");
        } else {
            ASSERT_EQ(report.keptAside.size(), 1u);
            EXPECT_EQ(test::fileBytes(report.keptAside[0]), c.keptAside);
            EXPECT_EQ(test::folderListing(folder), "k318_info.dat\nk318_info.dat.kept-1\n");
        }
    }
}
#endif

}  // namespace
}  // namespace klas
