#include "records/register_file.h"

#include <gtest/gtest.h>

#include "tests/support/comma_locale.h"
#include "tests/support/describe_problem.h"
#include "tests/support/tables.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

const std::locale kClassic = std::locale::classic();

RegisterFile::Table tableOf(const std::vector<RegisterFile::Table::Row>& rows) {
    RegisterFile::Table table;
    for (const auto& row : rows) EXPECT_FALSE(table.append(row).has_value());
    return table;
}

struct Loaded {
    RegisterFile::Table table;
    LoadReport report;
};

Loaded loadBytes(const test::TempHome& home, const std::string& bytes,
                 const std::locale& loc = kClassic) {
    const auto path = home.path() / "klas318" / "k318_info.dat";
    test::writeBytes(path, bytes);
    Loaded loaded;
    loaded.report = test::loadTable<RegisterFile>(path, loaded.table, loc);
    return loaded;
}

TEST(RegisterFile, SavesOneQuotedLineARecord) {
    test::TempHome home;
    const auto path = test::dataFile(RegisterFile::kFileName);
    const auto table = tableOf({{"512", "Smith", "Ann", "85"},
                                {"513", "M\xFCller", "J\xF6rg", "85.5"},
                                {"512", "Smith", "Ann", "90"},
                                {"", "Nobody", "Known", "0"}});
    ASSERT_FALSE(test::saveTable<RegisterFile>(path, table).has_value());
    const std::string first = "\"512  Smith  Ann  85  \"\r\n";
    EXPECT_EQ(first.size(), 23u + 2u);
    EXPECT_EQ(test::fileBytes(path), first +
                                         "\"513  M\xFCller  J\xF6rg  85.5  \"\r\n"
                                         "\"512  Smith  Ann  90  \"\r\n"
                                         "\"  Nobody  Known  0  \"\r\n");
}

TEST(RegisterFile, SavedFileLoadsBackTheSameRows) {
    test::TempHome home;
    const auto path = test::dataFile(RegisterFile::kFileName);
    const auto table = tableOf({{"512", "Smith", "Ann", "85"},
                                {"", "Lee", "Bo", "70.25"},
                                {"A,1", "O'Neil", "Kim,Jo", "-3"},
                                {"512", "Smith", "Ann", "1.234568E+07"}});
    ASSERT_FALSE(test::saveTable<RegisterFile>(path, table).has_value());
    RegisterFile::Table back;
    ASSERT_TRUE(test::loadTable<RegisterFile>(path, back, kClassic).whole());
    ASSERT_EQ(back.recordCount(), table.recordCount());
    for (int row = 1; row <= table.recordCount(); ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            EXPECT_EQ(back.at(row, column), table.at(row, column)) << row << "," << column;
        }
    }
}

TEST(RegisterFile, LoadsHandWrittenAndLooseLines) {
    test::TempHome home;
    const Loaded loaded = loadBytes(home,
                                    "512 Smith Ann 85\r\n"
                                    "\"513   Lee    Bo   085.50  \"\n"
                                    "514 Kay Al 85.1234567");
    ASSERT_TRUE(loaded.report.whole());
    ASSERT_EQ(loaded.table.recordCount(), 3);
    const char* const expected[3][4] = {{"512", "Smith", "Ann", "85"},
                                        {"513", "Lee", "Bo", "85.5"},
                                        {"514", "Kay", "Al", "85.12346"}};
    for (int row = 1; row <= 3; ++row) {
        for (int column = 1; column <= 4; ++column) {
            EXPECT_EQ(loaded.table.at(row, column), expected[row - 1][column - 1]);
        }
    }
}

TEST(RegisterFile, AFileOfOneLocaleLoadsWholeUnderTheOtherAndSavesInTheUsers) {
    // A teacher who changes the desktop's language, or takes the file to a colleague.
    struct Case {
        const char* name;
        const char* line;
        bool commaUser;
        const char* stored;
        const char* saved;
    };
    const Case cases[] = {
        {"period file, comma user", "\"512  Smith  Ann  85.50  \"\r\n", true, "85,5",
         "\"512  Smith  Ann  85,5  \"\r\n"},
        {"comma file, period user", "\"512  Smith  Ann  91,5  \"\r\n", false, "91.5",
         "\"512  Smith  Ann  91.5  \"\r\n"},
        {"comma file, comma user", "\"512  Smith  Ann  91,50  \"\r\n", true, "91,5",
         "\"512  Smith  Ann  91,5  \"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const std::locale& loc = c.commaUser ? test::commaLocale() : kClassic;
        const Loaded loaded = loadBytes(home, c.line, loc);
        ASSERT_TRUE(loaded.report.whole());
        EXPECT_EQ(loaded.table.at(1, 4), c.stored);
        ASSERT_FALSE(
            test::saveTable<RegisterFile>(test::dataFile(RegisterFile::kFileName), loaded.table)
                .has_value());
        EXPECT_EQ(test::fileBytes(test::dataFile(RegisterFile::kFileName)), c.saved);
    }
    // Typed marks are read with either separator too.
    for (const std::locale* loc : {&kClassic, &test::commaLocale()}) {
        const char separator = std::use_facet<std::numpunct<char>>(*loc).decimal_point();
        for (const char* typed : {"85.50", "85,50"}) {
            SCOPED_TRACE(std::string(typed) + " typed by a user writing " + separator);
            const auto row = RegisterFile::rowFromEntry({"1", "A", "B", typed}, *loc);
            ASSERT_TRUE(row.ok());
            EXPECT_EQ((*row)[3], std::string("85") + separator + "5");
        }
    }
}

TEST(RegisterFile, TrailingEmptyLinesAreNotRecords) {
    test::TempHome home;
    const Loaded loaded = loadBytes(home, "\"512  Smith  Ann  85  \"\r\n\r\n\r\n");
    EXPECT_TRUE(loaded.report.whole());
    EXPECT_EQ(loaded.table.recordCount(), 1);
}

TEST(RegisterFile, LinesThatCannotBeReadAreReportedWithTheirNumber) {
    struct Case {
        const char* name;
        std::string badLine;
        AnyProblemKind kind;
        std::string value;
    };
    const Case cases[] = {
        {"too few parts", "\"512  Smith  85  \"", RecordKind::NotFourParts, ""},
        {"empty family name", "\"512    Ann  85  \"", RecordKind::NotFourParts, ""},
        {"empty line", "", RecordKind::NotFourParts, ""},
        {"marks not a number", "\"512  Smith  Ann  lots  \"", RecordKind::MarksNotANumber, "lots"},
        {"marks past the largest single", "\"512  Smith  Ann  3.5E+38  \"",
         RecordKind::MarksNotANumber, "3.5E+38"},
        {"a separator alone, with an exponent", "\"512  Smith  Ann  .E+5  \"",
         RecordKind::MarksNotANumber, ".E+5"},
        {"inner space shifts the marks", "\"512  Van Dyke  Ann  85  \"",
         RecordKind::MarksNotANumber, "Ann  85"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const Loaded loaded =
            loadBytes(home, "\"1  A  B  1  \"\r\n" + c.badLine + "\r\n\"3  C  D  3  \"\r\n");
        ASSERT_EQ(loaded.report.problems.size(), 1u);
        const Problem& problem = loaded.report.problems[0];
        EXPECT_EQ(problem.line, 2);
        EXPECT_EQ(problem.path.filename(), "k318_info.dat");
        EXPECT_EQ(problem.kind, c.kind);
        EXPECT_EQ(problem.value, c.value);
        ASSERT_EQ(loaded.table.recordCount(), 2);
        EXPECT_EQ(loaded.table.at(2, 1), "3");
    }
}

TEST(RegisterFile, MarksUpToTheLargestSingleAreEnteredSavedAndReadBack) {
    test::TempHome home;
    const auto path = test::dataFile(RegisterFile::kFileName);
    RegisterFile::Table table;
    for (const char* marks : {"1e38", "3.4028235e38", "-3,4e38"}) {
        SCOPED_TRACE(marks);
        auto row = RegisterFile::rowFromEntry({"512", "Smith", "Ann", marks}, kClassic);
        ASSERT_TRUE(row.ok());
        ASSERT_FALSE(table.append(*row).has_value());
    }
    ASSERT_FALSE(test::saveTable<RegisterFile>(path, table).has_value());
    const std::string saved =
        "\"512  Smith  Ann  1E+38  \"\r\n\"512  Smith  Ann  3.402823E+38  \"\r\n"
        "\"512  Smith  Ann  -3.4E+38  \"\r\n";
    EXPECT_EQ(test::fileBytes(path), saved);
    const Loaded back = loadBytes(home, saved);
    EXPECT_TRUE(back.report.whole());
    EXPECT_EQ(back.table.recordCount(), 3);
}

TEST(RegisterFile, LinesASaveWouldChangeAreReported) {
    // Each reads by the field rules, but saving it would write something that reads back
    // otherwise, or not at all: the load is not whole.
    struct Case {
        const char* name;
        std::string bytes;
        int line;
        AnyProblemKind kind;
    };
    const Case cases[] = {
        {"quote inside a hand-written part", "1 A B 1\r\n5\"12 Smith Ann 85\r\n", 2,
         RecordKind::QuoteInValue},
        {"text after the closing quote", "\"1  A  B  1  \"\r\n\"512  Smith  Ann  85  \"xyz\r\n", 2,
         RecordKind::TextAfterQuote},
        {"no closing quote", "\"1  A  B  1  \"\r\n\"512  Smith  Ann  85  \r\n", 2,
         RecordKind::ClosingQuoteMissing},
        {"empty line between records", "\"1  A  B  1  \"\r\n\r\n\"512  Smith  Ann  85  \"\r\n", 2,
         RecordKind::NotFourParts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const Loaded loaded = loadBytes(home, c.bytes);
        ASSERT_EQ(loaded.report.problems.size(), 1u);
        EXPECT_EQ(loaded.report.problems[0].line, c.line);
        EXPECT_EQ(loaded.report.problems[0].kind, c.kind);
    }
}

TEST(RegisterFile, WhatLoadsWholeSavesAndLoadsBackTheSame) {
    // The hand-written forms a teacher may use, each in its normal form after a save.
    const std::string cases[] = {
        "512 Smith Ann 85.50\r\n",
        "  \"512   Smith Ann   085  \" \r\n",
        "\"  Lee  Bo  7  \"\r\n\"1  A,B  C  1e10  \",\"2  D  E  -0.0  \"\n",
        "\"1  A  B  0.000123456789  \"\r\"2  \xFC  \xE9  3  \"",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        test::TempHome home;
        const Loaded first = loadBytes(home, bytes);
        ASSERT_TRUE(first.report.whole()) << describeForTerminal(first.report.problems[0]);
        ASSERT_FALSE(
            test::saveTable<RegisterFile>(test::dataFile(RegisterFile::kFileName), first.table)
                .has_value());
        RegisterFile::Table second;
        ASSERT_TRUE(
            test::loadTable<RegisterFile>(test::dataFile(RegisterFile::kFileName), second, kClassic)
                .whole());
        ASSERT_EQ(second.recordCount(), first.table.recordCount());
        for (int row = 1; row <= second.recordCount(); ++row) {
            for (int column = 1; column <= kColumns; ++column) {
                EXPECT_EQ(second.at(row, column), first.table.at(row, column));
            }
        }
    }
}

TEST(RegisterFile, DisplayAndIdTexts) {
    const auto table = tableOf({{"512", "Smith", "Ann", "85"}, {"", "Lee", "Bo", "7"}});
    EXPECT_EQ(RegisterFile::displayText(table, 1), "512  Smith  Ann  85");
    EXPECT_EQ(RegisterFile::idText(table, 1), "512");
    EXPECT_EQ(RegisterFile::displayText(table, 2), "  Lee  Bo  7");
    EXPECT_EQ(RegisterFile::idText(table, 2), "");
}

TEST(RegisterFile, EntryBecomesARowWithNormalisedMarks) {
    const auto row = RegisterFile::rowFromEntry({"512", "Smith", "Ann", "85.50"}, kClassic);
    ASSERT_TRUE(row.ok());
    EXPECT_EQ(*row, (RegisterFile::Table::Row{"512", "Smith", "Ann", "85.5"}));
    const auto emptyId = RegisterFile::rowFromEntry({"", "Smith", "Ann", " 085 "}, kClassic);
    ASSERT_TRUE(emptyId.ok());
    EXPECT_EQ(emptyId->at(0), "");
    EXPECT_EQ(emptyId->at(3), "85");
}

TEST(RegisterFile, EntryThatCouldNotBeReadBackIsRefused) {
    struct Case {
        const char* name;
        RegisterFile::Entry entry;
        int column;
        AnyProblemKind kind;
    };
    using K = RecordKind;
    const Case cases[] = {
        {"space in ID", {"5 12", "Smith", "Ann", "85"}, 1, K::EntryHasSpace},
        {"quote in ID", {"5\"12", "Smith", "Ann", "85"}, 1, K::EntryHasQuote},
        {"line break in family name", {"512", "Sm\nith", "Ann", "85"}, 2, K::EntryHasLineBreak},
        {"empty family name", {"512", "", "Ann", "85"}, 2, K::EntryEmpty},
        {"space in given name", {"512", "Smith", "Ann Marie", "85"}, 3, K::EntryHasSpace},
        {"empty given name", {"512", "Smith", "", "85"}, 3, K::EntryEmpty},
        {"marks not a number", {"512", "Smith", "Ann", "lots"}, 4, K::EntryNotANumber},
        {"empty marks", {"512", "Smith", "Ann", ""}, 4, K::EntryNotANumber},
        {"marks past the largest single", {"512", "Smith", "Ann", "3.5e38"}, 4, K::EntryNotANumber},
        {"a separator alone, with an exponent",
         {"512", "Smith", "Ann", ",e5"},
         4,
         K::EntryNotANumber},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = RegisterFile::rowFromEntry(c.entry, kClassic);
        ASSERT_FALSE(row.ok());
        EXPECT_EQ(row.error().column, c.column);
        EXPECT_EQ(row.error().kind, c.kind);
    }
}

}  // namespace
}  // namespace klas
