#include "records/field_file.h"

#include <gtest/gtest.h>

#include "tests/support/describe_problem.h"

namespace klas {
namespace {

std::string written(const std::vector<std::vector<FieldValue>>& lines) {
    std::string bytes;
    for (const auto& line : lines) FieldFile::writeLine(bytes, line);
    return bytes;
}

TEST(FieldFile, WritesQuotedTextAndPlainNumbers) {
    struct Case {
        const char* name;
        std::vector<std::vector<FieldValue>> lines;
        std::string bytes;
    };
    const Case cases[] = {
        {"text of 512 and two spaces, 9 bytes", {{std::string("512  ")}}, "\"512  \"\r\n"},
        {"four numbers, 12 characters", {{512, 80, 75, 90}}, "512,80,75,90\r\n"},
        {"negative number", {{-5, 0}}, "-5,0\r\n"},
        {"mixed values", {{std::string("a,b"), 3}}, "\"a,b\",3\r\n"},
        {"32-bit extremes", {{-2147483647 - 1, 2147483647}}, "-2147483648,2147483647\r\n"},
        {"two lines", {{std::string("x")}, {std::string("")}}, "\"x\"\r\n\"\"\r\n"},
        {"nothing written", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.lines), c.bytes);
    }
    EXPECT_EQ(written({{std::string("512  ")}}).size(), 9u);
}

struct Reader {
    FieldFile file;
    explicit Reader(const std::string& bytes) : file(FieldFile::overBytes("f.dat", bytes)) {}
    std::string text() {
        auto v = file.readText();
        return v ? *v : "<error: " + describeForTerminal(v.error()) + ">";
    }
    std::int32_t integer() {
        auto v = file.readInteger();
        if (!v) throw std::runtime_error(describeForTerminal(v.error()));
        return *v;
    }
};

TEST(FieldFile, ReadsTextValues) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"quoted keeps inner blanks", "\"512  Smith  Ann  85  \"\r\n", {"512  Smith  Ann  85  "}},
        {"blanks before the quote are skipped", "   \"a b\"\r\n", {"a b"}},
        {"unquoted up to the line end", "512 Smith Ann 85\r\n", {"512 Smith Ann 85"}},
        {"comma separates", "\"a\",\"b\",c\r\n", {"a", "b", "c"}},
        {"after the closing quote up to the comma is dropped", "\"a\"xyz,b\r\n", {"a", "b"}},
        {"values across lines", "\"a\"\r\n\"b\"\r\n", {"a", "b"}},
        {"bare line feeds", "a\nb\n", {"a", "b"}},
        {"bare carriage returns", "a\rb", {"a", "b"}},
        {"last line without line end", "\"a\"\r\n\"b\"", {"a", "b"}},
        {"comma inside quotes", "\"1,2\"\r\n", {"1,2"}},
        {"code page bytes pass", "\"M\xFCller\"\r\n", {"M\xFCller"}},
        {"empty line in the middle", "a\r\n\r\nb\r\n", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.bytes);
        for (const auto& expected : c.values) {
            ASSERT_FALSE(r.file.atEnd());
            EXPECT_EQ(r.text(), expected);
        }
        EXPECT_TRUE(r.file.atEnd());
    }
}

TEST(FieldFile, AtEndIgnoresTrailingLineEndsAndCountsLines) {
    Reader r("\"a\"\r\n\"b\"\r\n\r\n  \r\n");
    EXPECT_EQ(r.text(), "a");
    EXPECT_EQ(r.file.valueLine(), 1);
    EXPECT_EQ(r.text(), "b");
    EXPECT_EQ(r.file.valueLine(), 2);
    EXPECT_TRUE(r.file.atEnd());
    const auto past = r.file.readText();
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().kind, ProblemKind::PastEnd);
    EXPECT_FALSE(r.file.readInteger().ok());

    Reader empty("");
    EXPECT_TRUE(empty.file.atEnd());
}

TEST(FieldFile, ReadsIntegers) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::int32_t> values;
    };
    const Case cases[] = {
        {"a line of four", "512,80,75,90\r\n", {512, 80, 75, 90}},
        {"across line breaks", "512,80\r\n75,90\r\n", {512, 80, 75, 90}},
        {"negative", "-5,7\r\n", {-5, 7}},
        {"not numeric reads as 0", "abc,12\r\n", {0, 12}},
        {"empty field reads as 0", ",12\r\n", {0, 12}},
        {"blanks around", "  5 , 6  \r\n", {5, 6}},
        {"blank ends a value", "5 6\r\n", {5, 6}},
        {"beyond 32 bits reads as 0", "99999999999,1\r\n", {0, 1}},
        {"no final line end", "1,2", {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.bytes);
        for (const auto expected : c.values) {
            ASSERT_FALSE(r.file.atEnd());
            EXPECT_EQ(r.integer(), expected);
        }
        EXPECT_TRUE(r.file.atEnd());
    }
}

TEST(FieldFile, WrittenValuesReadBack) {
    Reader in(written({{std::string("512  Smith, J  ")}, {-7, 2147483647, -2147483647 - 1, 0}}));
    EXPECT_EQ(in.text(), "512  Smith, J  ");
    EXPECT_EQ(in.integer(), -7);
    EXPECT_EQ(in.integer(), 2147483647);
    EXPECT_EQ(in.integer(), -2147483647 - 1);
    EXPECT_EQ(in.integer(), 0);
    EXPECT_TRUE(in.file.atEnd());
}

}  // namespace
}  // namespace klas
