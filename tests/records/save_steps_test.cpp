// The steps of a save one by one, over the register's format: what a round plans from the file
// as it finds it, what the file replaced at the last moment adds, and how the file stands after.
#include "records/save_steps.h"

#include <gtest/gtest.h>

#include <locale>
#include <memory>
#include <string>
#include <vector>

#include "records/register_file.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

std::string line(int id) {
    const std::string n = std::to_string(id);
    return "\"" + n + "  Lee  Bo  " + n + "  \"\r\n";
}

// The register's lines FROM to TO.
std::string lines(int from, int to) {
    std::string bytes;
    for (int id = from; id <= to; ++id) bytes += line(id);
    return bytes;
}

std::unique_ptr<RecordCodec> table(const std::string& bytes) {
    auto t = std::make_unique<ModuleCodec<RegisterFile>>(std::locale::classic());
    EXPECT_TRUE(t->parse("k318_info.dat", bytes).whole()) << bytes;
    return t;
}

// What a store knows after reading BYTES whole, of which its table holds every record.
KnownFile known(const std::string& bytes) {
    KnownFile k;
    k.state = KnownFile::State::Bytes;
    k.digest = digestOf(bytes);
    k.records = table(bytes)->recordCount();
    return k;
}

// The file at PATH as a save finds it, holding BYTES (none: missing).
Snapshot found(const std::filesystem::path& path, const std::optional<std::string>& bytes,
               const KnownFile& k) {
    std::filesystem::remove(path);
    if (bytes) test::writeBytes(path, *bytes);
    return readAgain(path, RegisterFile::kMaxFileBytes, k);
}

TEST(SaveSteps, APlanIsARefusalOrTheRecordsToWrite) {
    struct Case {
        const char* name;
        std::string read;  // what the store read
        bool readWhole;
        std::string table;               // the store's table: what it read, then entries
        std::optional<std::string> now;  // the file as the round finds it
        SaveConsent consent;
        bool askedAboutNow;   // the user was asked about the file as it is now
        std::string arrived;  // records another program added during the save
        std::optional<SaveStatus> refusal;
        std::string writes;  // when not refused
        int fileRecords;
        bool changedOnDisk;
        bool wasRemoved;
        int holds = 0;             // refused as too many: the records the file holds, without ours
        std::string dropped = "";  // taken as it is: the records read here that it lacks
    };
    const SaveConsent only = SaveConsent::OnlyAppends;
    const SaveConsent take = SaveConsent::TakeTheFileAsItIs;
    const Case cases[] = {
        {.name = "as read",
         .read = lines(1, 2),
         .readWhole = true,
         .table = lines(1, 3),
         .now = lines(1, 2),
         .consent = only,
         .askedAboutNow = false,
         .arrived = "",
         .refusal = {},
         .writes = lines(1, 3),
         .fileRecords = 2,
         .changedOnDisk = false,
         .wasRemoved = false},
        {.name = "as read, not whole",
         .read = lines(1, 2),
         .readWhole = false,
         .table = lines(1, 3),
         .now = lines(1, 2),
         .consent = only,
         .askedAboutNow = false,
         .arrived = "",
         .refusal = SaveStatus::NotReadWhole,
         .writes = "",
         .fileRecords = 0,
         .changedOnDisk = false,
         .wasRemoved = false},
        {.name = "removed since",
         .read = lines(1, 2),
         .readWhole = true,
         .table = lines(1, 3),
         .now = std::nullopt,
         .consent = only,
         .askedAboutNow = false,
         .arrived = "",
         .refusal = {},
         .writes = lines(1, 3),
         .fileRecords = 0,
         .changedOnDisk = false,
         .wasRemoved = true},
        {.name = "records added since",
         .read = lines(1, 2),
         .readWhole = true,
         .table = lines(1, 2) + line(9),
         .now = lines(1, 4),
         .consent = only,
         .askedAboutNow = false,
         .arrived = "",
         .refusal = {},
         .writes = lines(1, 4) + line(9),
         .fileRecords = 4,
         .changedOnDisk = true,
         .wasRemoved = false},
        {.name = "records changed since",
         .read = lines(1, 2),
         .readWhole = true,
         .table = lines(1, 2) + line(9),
         .now = lines(2, 3),
         .consent = only,
         .askedAboutNow = false,
         .arrived = "",
         .refusal = SaveStatus::ChangedNotAppended,
         .writes = "",
         .fileRecords = 0,
         .changedOnDisk = true,
         .wasRemoved = false},
        {.name = "changed, and taken as it is",
         .read = lines(1, 2),
         .readWhole = true,
         .table = lines(1, 2) + line(9),
         .now = lines(2, 3),
         .consent = take,
         .askedAboutNow = true,
         .arrived = "",
         .refusal = {},
         .writes = lines(2, 3) + line(9),
         .fileRecords = 2,
         .changedOnDisk = true,
         .wasRemoved = false,
         .dropped = line(1)},
        {.name = "taken as it is, but changed again since asked",
         .read = lines(1, 2),
         .readWhole = true,
         .table = lines(1, 2) + line(9),
         .now = lines(2, 3),
         .consent = take,
         .askedAboutNow = false,
         .arrived = "",
         .refusal = SaveStatus::ChangedNotAppended,
         .writes = "",
         .fileRecords = 0,
         .changedOnDisk = true,
         .wasRemoved = false},
        {.name = "records added since, too many with ours",
         .read = lines(1, 2),
         .readWhole = true,
         .table = lines(1, 3),
         .now = lines(1, 30),
         .consent = only,
         .askedAboutNow = false,
         .arrived = "",
         .refusal = SaveStatus::ChangedTooMany,
         .writes = "",
         .fileRecords = 0,
         .changedOnDisk = true,
         .wasRemoved = false,
         .holds = 30},
        {.name = "records arrived during the save",
         .read = lines(1, 2),
         .readWhole = true,
         .table = lines(1, 3),
         .now = lines(1, 2),
         .consent = only,
         .askedAboutNow = false,
         .arrived = line(7),
         .refusal = {},
         .writes = lines(1, 3) + line(7),
         .fileRecords = 2,
         .changedOnDisk = false,
         .wasRemoved = false},
        // Another save, or a sync client, put them in the file meanwhile: written once.
        {.name = "records arrived during the save, and in the file by now",
         .read = lines(1, 2),
         .readWhole = true,
         .table = lines(1, 3),
         .now = lines(1, 2) + line(7),
         .consent = only,
         .askedAboutNow = false,
         .arrived = line(7) + line(8),
         .refusal = {},
         .writes = lines(1, 2) + line(7) + line(3) + line(8),
         .fileRecords = 3,
         .changedOnDisk = true,
         .wasRemoved = false},
        {.name = "arrived, too many",
         .read = lines(1, 2),
         .readWhole = true,
         .table = lines(1, 29),
         .now = lines(1, 2),
         .consent = only,
         .askedAboutNow = false,
         .arrived = lines(40, 41),
         .refusal = SaveStatus::ChangedTooMany,
         .writes = "",
         .fileRecords = 0,
         .changedOnDisk = false,
         .wasRemoved = false,
         .holds = 2},
        {.name = "a file that no longer reads whole",
         .read = lines(1, 2),
         .readWhole = true,
         .table = lines(1, 3),
         .now = lines(1, 2) + "no quotes\r\n",
         .consent = only,
         .askedAboutNow = false,
         .arrived = "",
         .refusal = SaveStatus::ChangedNotWhole,
         .writes = "",
         .fileRecords = 0,
         .changedOnDisk = true,
         .wasRemoved = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const auto path = home.dataFolder() / RegisterFile::kFileName;
        KnownFile k = known(c.read);
        k.whole = c.readWhole;
        const Snapshot now = found(path, c.now, k);
        if (c.askedAboutNow) k.askedAbout = now.digest;
        const auto ours = table(c.table);
        const Plan planned = plan(*ours, k, now, c.consent, *table(c.arrived), path);
        EXPECT_EQ(planned.changedOnDisk, c.changedOnDisk);
        EXPECT_EQ(planned.wasRemoved, c.wasRemoved);
        if (c.refusal) {
            ASSERT_TRUE(planned.refusal);
            EXPECT_EQ(planned.refusal->status, *c.refusal);
            if (*c.refusal == SaveStatus::ChangedTooMany) {
                EXPECT_EQ(planned.refusal->recordCount, c.holds);
            }
            EXPECT_FALSE(planned.table);
            continue;
        }
        ASSERT_FALSE(planned.refusal) << static_cast<int>(planned.refusal->status);
        EXPECT_EQ((planned.table ? *planned.table : *ours).fileBytes(), c.writes);
        EXPECT_EQ(planned.fileRecords, c.fileRecords);
        EXPECT_FALSE(planned.askAbout);
        EXPECT_EQ(planned.dropped ? planned.dropped->fileBytes() : "", c.dropped);
    }
}

TEST(SaveSteps, ARefusedChangeSaysWhatItHoldsAndWhatIsAskedAbout) {
    struct Case {
        const char* name;
        std::string read;
        std::string now;
        int holds;
        std::vector<std::string> goneIds;
    };
    const Case cases[] = {
        // Records 1 and 3 are gone, 2 is kept, 7 and 8 are new.
        {"some gone, some new", lines(1, 3), line(2) + line(7) + line(8), 3, {"1", "3"}},
        // Each record of the file matches one read here: of two equal ones read, one is gone.
        {"one of two equal records gone", lines(1, 2) + line(2), line(2) + line(7), 2, {"1", "2"}},
        {"the last one read changed", lines(1, 3), lines(1, 2) + line(4), 3, {"3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const auto path = home.dataFolder() / RegisterFile::kFileName;
        const KnownFile k = known(c.read);
        const Snapshot now = found(path, c.now, k);
        const Plan planned =
            plan(*table(c.read + line(9)), k, now, SaveConsent::OnlyAppends, *table(""), path);
        ASSERT_TRUE(planned.refusal);
        EXPECT_EQ(planned.refusal->status, SaveStatus::ChangedNotAppended);
        EXPECT_EQ(planned.refusal->recordCount, c.holds);
        EXPECT_EQ(planned.refusal->gone, static_cast<int>(c.goneIds.size()));
        EXPECT_EQ(planned.refusal->goneIds, c.goneIds);
        EXPECT_FALSE(planned.dropped);
        EXPECT_EQ(planned.askAbout, now.digest);
    }
}

TEST(SaveSteps, TheFileReplacedAtTheLastMomentGivesWhatWasAddedToIt) {
    struct Case {
        const char* name;
        std::optional<std::string> replaced;  // what the replaced file held (none: no file)
        bool changed;
        std::string added;
    };
    const Case cases[] = {
        {"as the round read it", lines(1, 2), false, ""},
        {"no file to replace", std::nullopt, false, ""},
        {"records added", lines(1, 4), true, lines(3, 4)},
        {"records changed", line(1) + line(5), true, "<kept aside>"},
        {"not whole", lines(1, 2) + "no quotes\r\n", true, "<kept aside>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const auto path = home.dataFolder() / RegisterFile::kFileName;
        const Snapshot now = found(path, lines(1, 2), KnownFile{});
        // The round writes the file's two records and one entered here...
        const auto written = table(lines(1, 2) + line(9));
        auto fresh = write(path, *written);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->digest, digestOf(written->fileBytes()));
        // ...while another program writes at the last moment.
        std::filesystem::remove(path);
        if (c.replaced) test::writeBytes(path, *c.replaced);
        auto replaced = std::move(fresh).value().file.putInPlace();
        ASSERT_TRUE(replaced);
        EXPECT_EQ(test::fileBytes(path), written->fileBytes());
        const LastMoment last = readReplaced(*replaced, now, *written, 2, path);
        EXPECT_EQ(last.changed, c.changed);
        const std::string added = !last.changed ? ""
                                  : last.added  ? last.added->fileBytes()
                                                : "<kept aside>";
        EXPECT_EQ(added, c.added);
    }
}

TEST(SaveSteps, ASaveOfTheFileAsItWasStillFindsWhatCameAtTheLastMoment) {
    // The new file holds just what the round read, so that only the replaced file itself can
    // tell that another program wrote meanwhile.
    test::TempHome home;
    const auto path = home.dataFolder() / RegisterFile::kFileName;
    const Snapshot now = found(path, lines(1, 2), KnownFile{});
    const auto written = table(lines(1, 2));
    auto fresh = write(path, *written);
    ASSERT_TRUE(fresh);
    test::writeBytes(path, lines(1, 3));
    auto replaced = std::move(fresh).value().file.putInPlace();
    ASSERT_TRUE(replaced);
    const LastMoment last = readReplaced(*replaced, now, *written, 2, path);
    EXPECT_TRUE(last.changed);
    ASSERT_TRUE(last.added);
    EXPECT_EQ(last.added->fileBytes(), line(3));
}

TEST(SaveSteps, TheFileStandsAsWrittenOrMakesWayOrIsReinstated) {
    struct Case {
        const char* name;
        std::optional<std::string> now;
        Standing standing;
    };
    const Case cases[] = {
        {"as written", lines(1, 3), Standing::Ours},
        {"gone", std::nullopt, Standing::Gone},
        {"records added to ours", lines(1, 5), Standing::Merge},
        {"a version of its own", lines(1, 2), Standing::Reinstate},
        {"not whole", lines(1, 3) + "no quotes\r\n", Standing::Reinstate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const auto path = home.dataFolder() / RegisterFile::kFileName;
        std::filesystem::create_directories(path.parent_path());
        if (c.now) test::writeBytes(path, *c.now);
        EXPECT_EQ(checkStanding(path, *table(lines(1, 3)), known(lines(1, 3)), path), c.standing);
    }
}

}  // namespace
}  // namespace klas
