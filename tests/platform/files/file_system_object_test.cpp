/*
 * Checks reading a file as text lines: where line ends split it, that bytes come through
 * unchanged, and what a folder in the file's place or a closed stream gives. allLines stores bytes
 * in a fresh temporary home, opens them through FileSystemObject and drains the stream into a list
 * for the TextStream tests to compare. Files are written below home.path() and opened through
 * home.dataFolder(), so both must lead to the same folder.
 */
#include "platform/files/file_system_object.h"

#include <gtest/gtest.h>

#include "tests/support/describe_problem.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

std::vector<std::string> allLines(const std::string& bytes) {
    test::TempHome home;
    test::writeBytes(home.path() / "klas318" / "k318_info.dat", bytes);
    FileSystemObject fso;
    auto stream = fso.GetFile(home.dataFolder() / "k318_info.dat").OpenAsTextStream(1 << 20);
    if (!stream) throw std::runtime_error(describeForTerminal(stream.error()));
    std::vector<std::string> lines;
    // The end is asked for before each read, so an empty file gives no lines, while a lone CR LF
    // gives one empty line.
    while (!stream.value()->AtEndOfStream()) {
        auto line = stream.value()->ReadLine();
        if (!line) throw std::runtime_error(describeForTerminal(line.error()));
        lines.push_back(*line);
    }
    return lines;
}

TEST(TextStream, LineEndsAndCodePage) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"CR LF", "\"512  Smith  Ann  85  \"\r\nb\r\n", {"\"512  Smith  Ann  85  \"", "b"}},
        {"lone LF", "a\nb\n", {"a", "b"}},
        {"lone CR", "a\rb\r", {"a", "b"}},
        {"last line without line end", "a\r\nb", {"a", "b"}},
        {"empty lines kept", "a\r\n\r\n\nb", {"a", "", "", "b"}},
        {"empty file", "", {}},
        {"only a line end", "\r\n", {""}},
        {"the bytes as stored", "M\xFCller \x80\r\n", {"M\xFCller \x80"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(allLines(c.bytes), c.lines);
    }
}

TEST(TextStream, LongLinesAndCrLfAcrossReadChunks) {
    // A CR at the end of one 64 KiB read and its LF at the start of the next are one line end.
    const std::string first(64 * 1024 - 1, 'x');
    // The 65535 x's make the CR byte 65536, the last of the first read; an LF counted on its own
    // would add an empty line before "end".
    EXPECT_EQ(allLines(first + "\r\nend\r\n"), (std::vector<std::string>{first, "end"}));
    // Spans four 64 KiB reads without a line end, so the pieces must be joined.
    const std::string longLine(200000, 'y');
    EXPECT_EQ(allLines(longLine), std::vector<std::string>{longLine});
}

TEST(FileSystemObject, ExistsPathAndFailures) {
    test::TempHome home;
    FileSystemObject fso;
    EXPECT_FALSE(fso.FileExists(home.dataFolder() / "k318_info.dat"));
    std::filesystem::create_directories(home.path() / "klas318" / "k318_info.dat");
    EXPECT_FALSE(fso.FileExists(home.dataFolder() / "k318_info.dat"));  // a folder is no file
    const auto folder = fso.GetFile(home.dataFolder() / "k318_info.dat").OpenAsTextStream(1 << 20);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().code, EISDIR);
    std::filesystem::remove(home.path() / "klas318" / "k318_info.dat");

    test::writeBytes(home.path() / "klas318" / "k318_info.dat", "a\r\n");
    EXPECT_TRUE(fso.FileExists(home.dataFolder() / "k318_info.dat"));
    const File file = fso.GetFile(home.dataFolder() / "k318_info.dat");
    EXPECT_EQ(file.Path(), home.dataFolder() / "k318_info.dat");

    auto stream = file.OpenAsTextStream(1 << 20);
    ASSERT_TRUE(stream.ok());
    // Closed with "a" still unread: the stream then counts as ended, which stops a loop like the
    // one in allLines, and ReadLine gives an error, not an empty line.
    stream.value()->Close();
    EXPECT_TRUE(stream.value()->AtEndOfStream());
    EXPECT_FALSE(stream.value()->ReadLine().ok());
}

}  // namespace
}  // namespace klas
