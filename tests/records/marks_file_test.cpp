#include "records/marks_file.h"

#include <gtest/gtest.h>

#include "tests/support/comma_locale.h"
#include "tests/support/tables.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

const std::locale kClassic = std::locale::classic();

MarksFile::Table tableOf(const std::vector<MarksFile::Table::Row>& rows) {
    MarksFile::Table table;
    for (const auto& row : rows) EXPECT_FALSE(table.append(row).has_value());
    return table;
}

struct Loaded {
    MarksFile::Table table;
    LoadReport report;
};

Loaded loadBytes(const test::TempHome& home, const std::string& bytes) {
    const auto path = home.path() / "klas318" / "k318_assg_info.dat";
    test::writeBytes(path, bytes);
    Loaded loaded;
    loaded.report = test::loadTable<MarksFile>(path, loaded.table);
    return loaded;
}

TEST(MarksFile, SavesFourNumbersALineAndReadsThemBack) {
    test::TempHome home;
    const auto path = test::dataFile(MarksFile::kFileName);
    const auto table = tableOf({{512, 80, 75, 90}, {513, -4, 0, 2147483647}, {512, 1, 2, 3}});
    ASSERT_FALSE(test::saveTable<MarksFile>(path, table).has_value());
    EXPECT_EQ(test::fileBytes(path),
              "512,80,75,90\r\n"
              "513,-4,0,2147483647\r\n"
              "512,1,2,3\r\n");
    MarksFile::Table back;
    ASSERT_TRUE(test::loadTable<MarksFile>(path, back).whole());
    ASSERT_EQ(back.recordCount(), 3);
    for (int row = 1; row <= 3; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            EXPECT_EQ(back.at(row, column), table.at(row, column));
        }
    }
}

TEST(MarksFile, ReadsRecordsWhateverTheLineBreaks) {
    test::TempHome home;
    const Loaded loaded = loadBytes(home, "512,80\r\n75,90\r\n513,x,1,2\n\n");
    ASSERT_EQ(loaded.table.recordCount(), 2);
    EXPECT_EQ(loaded.table.at(1, 4), 90);
    EXPECT_EQ(loaded.table.at(2, 1), 513);
    EXPECT_EQ(loaded.table.at(2, 2), 0);  // not a number reads as 0...
    // ...and is reported, as a save would write 0 in its place.
    ASSERT_EQ(loaded.report.problems.size(), 1u);
    EXPECT_EQ(loaded.report.problems[0].line, 3);
    EXPECT_EQ(loaded.report.problems[0].kind, RecordKind::NotAWholeNumber);
    EXPECT_EQ(loaded.report.problems[0].value, "x");
}

TEST(MarksFile, ValuesASaveWouldChangeAreReported) {
    struct Case {
        const char* name;
        std::string bytes;
        int line;
        AnyProblemKind kind;
        std::string value;
    };
    using K = RecordKind;
    const Case cases[] = {
        {"letter O for a zero", "1,2,3,4\r\n5,8O,7,9\r\n", 2, K::NotAWholeNumber, "8O"},
        {"semicolons", "1;2;3;4\r\n", 1, K::NotAWholeNumber, "1;2;3;4"},
        {"ID beyond 32 bits", "4294967296,1,2,3\r\n", 1, K::NotAWholeNumber, "4294967296"},
        {"fraction", "1,85.5,2,3\r\n", 1, K::NotAWholeNumber, "85.5"},
        {"empty line between records", "1,2,3,4\r\n\r\n5,6,7,8\r\n", 2, K::NumberMissing, ""},
        {"two commas in a row", "1,,3,4\r\n", 1, K::NumberMissing, ""},
        {"a sign after a plus", "1,+-5,3,4\r\n", 1, K::NotAWholeNumber, "+-5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const Loaded loaded = loadBytes(home, c.bytes);
        ASSERT_FALSE(loaded.report.whole());
        EXPECT_EQ(loaded.report.problems[0].line, c.line);
        EXPECT_EQ(loaded.report.problems[0].kind, c.kind);
        EXPECT_EQ(loaded.report.problems[0].value, c.value);
    }
    // Plain digits with a sign, blanks or leading zeros are whole numbers as written.
    test::TempHome home;
    const Loaded plain = loadBytes(home, " +1 , -2,007,\t4 \r\n");
    ASSERT_TRUE(plain.report.whole());
    EXPECT_EQ(plain.table.at(1, 1), 1);
    EXPECT_EQ(plain.table.at(1, 2), -2);
    EXPECT_EQ(plain.table.at(1, 3), 7);
}

TEST(MarksFile, FileEndingInsideARecordIsReported) {
    test::TempHome home;
    const Loaded loaded = loadBytes(home, "512,80,75,90\r\n513,1\r\n");
    EXPECT_EQ(loaded.table.recordCount(), 1);
    ASSERT_EQ(loaded.report.problems.size(), 1u);
    EXPECT_EQ(loaded.report.problems[0].line, 2);
    EXPECT_EQ(loaded.report.problems[0].kind, RecordKind::EndsInsideRecord);
    EXPECT_EQ(loaded.report.problems[0].number, 2u);  // of the record's 4 numbers
}

TEST(MarksFile, DisplayAndIdTexts) {
    const auto table = tableOf({{512, 80, -75, 90}});
    EXPECT_EQ(MarksFile::displayText(table, 1), "512  80  -75  90");
    EXPECT_EQ(MarksFile::idText(table, 1), "512");
}

TEST(MarksFile, EntryConvertsWithTheLocaleAndHalvesToEven) {
    const auto row = MarksFile::rowFromEntry({"512", "84.5", " 85.5 ", "-3"}, kClassic);
    ASSERT_TRUE(row.ok());
    EXPECT_EQ(*row, (MarksFile::Table::Row{512, 84, 86, -3}));
    const std::locale& comma = test::commaLocale();
    const auto commaRow = MarksFile::rowFromEntry({"512", "84,5", "85,5", "90"}, comma);
    ASSERT_TRUE(commaRow.ok());
    EXPECT_EQ(*commaRow, (MarksFile::Table::Row{512, 84, 86, 90}));
    // Either separator under either locale.
    const auto mixed = MarksFile::rowFromEntry({"512", "84.5", "85,5", "90,4"}, comma);
    ASSERT_TRUE(mixed.ok());
    EXPECT_EQ(*mixed, (MarksFile::Table::Row{512, 84, 86, 90}));
    const auto commaTypedHere = MarksFile::rowFromEntry({"512", "84,5", "85,5", "1,6"}, kClassic);
    ASSERT_TRUE(commaTypedHere.ok());
    EXPECT_EQ(*commaTypedHere, (MarksFile::Table::Row{512, 84, 86, 2}));
}

TEST(MarksFile, EntryThatIsNotAWholeNumberIsRefused) {
    struct Case {
        const char* name;
        MarksFile::Entry entry;
        int column;
        AnyProblemKind kind;
    };
    const Case cases[] = {
        {"empty ID", {"", "1", "2", "3"}, 1, RecordKind::EntryEmpty},
        {"blank mark", {"512", "  ", "2", "3"}, 2, RecordKind::EntryEmpty},
        {"not a number", {"512", "1", "ten", "3"}, 3, RecordKind::EntryNotAWholeNumber},
        {"beyond 32 bits", {"512", "1", "2", "2147483648"}, 4, RecordKind::EntryOutOfRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = MarksFile::rowFromEntry(c.entry, kClassic);
        ASSERT_FALSE(row.ok());
        EXPECT_EQ(row.error().column, c.column);
        EXPECT_EQ(row.error().kind, c.kind);
    }
}

}  // namespace
}  // namespace klas
