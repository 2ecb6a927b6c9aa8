#include "widgets/file_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "widgets/problem_text.h"

namespace klas {

// The kinds of a layer above, as records/ has them.
enum class AnotherLayersKind { Something };
template <>
struct ProblemKindLayer<AnotherLayersKind> {
    static constexpr int kLayer = 9;
};

namespace {

TEST(FileText, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const QString text = fromFileBytes(all);
    ASSERT_EQ(text.size(), 256);
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const auto back = toFileBytes(text.mid(b, 1));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, std::string(1, static_cast<char>(b)));
    }
    EXPECT_EQ(toFileBytes(text).value(), all);
}

TEST(FileText, WesternLettersMapAsWindowsDoes) {
    struct Case {
        const char* name;
        std::string bytes;
        char16_t character;
    };
    const Case cases[] = {
        {"u umlaut", "\xFC", u'\u00FC'},       {"e acute", "\xE9", u'\u00E9'},
        {"euro sign", "\x80", u'\u20AC'},      {"left double quote", "\x93", u'\u201C'},
        {"y diaeresis", "\x9F", u'\u0178'},    {"unassigned 0x81 as C1 control", "\x81", u'\u0081'},
        {"no-break space", "\xA0", u'\u00A0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fromFileBytes(c.bytes), QString(QChar(c.character)));
        EXPECT_EQ(toFileBytes(QString(QChar(c.character))).value(), c.bytes);
    }
    EXPECT_EQ(fromFileBytes("M\xFCller"), QStringLiteral("Müller"));
}

// Bytes 0x80 to 0x9F as Windows-1252 has them, and the five it leaves unassigned as the C1
// controls of their own value, as Windows reads them.
TEST(FileText, TheHighControlsAreWindows1252s) {
    const QString windows1252 =
        QStringLiteral(u"€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ");
    ASSERT_EQ(windows1252.size(), 32);
    std::string bytes;
    for (int b = 0x80; b <= 0x9F; ++b) bytes += static_cast<char>(b);
    EXPECT_EQ(fromFileBytes(bytes), windows1252);
    EXPECT_EQ(toFileBytes(windows1252).value(), bytes);
    // The C1 controls that Windows-1252 puts letters in the place of have no byte.
    for (char16_t control = 0x80; control <= 0x9F; ++control) {
        if (windows1252.contains(QChar(control))) continue;
        SCOPED_TRACE(static_cast<int>(control));
        const auto stored = toFileBytes(QString(QChar(control)));
        ASSERT_FALSE(stored.ok());
        EXPECT_EQ(stored.error(), char32_t{control});
    }
}

TEST(FileText, ReportsTheFirstCharacterItCannotHold) {
    const auto greek = toFileBytes(QStringLiteral("Ann \u03B1\u03B2"));
    ASSERT_FALSE(greek.ok());
    EXPECT_EQ(greek.error(), U'\u03B1');
    const auto emoji = toFileBytes(QString::fromUcs4(U"a\U0001F600"));  // two UTF-16 units
    ASSERT_FALSE(emoji.ok());
    EXPECT_EQ(emoji.error(), U'\U0001F600');
    const auto lone = toFileBytes(QString(QChar(0xD800)));  // half of a surrogate pair
    ASSERT_FALSE(lone.ok());
    EXPECT_EQ(lone.error(), char32_t{0xD800});
}

TEST(FileText, FileProblemsReadWithTheSystemsWords) {
    const Problem system = systemProblem(ProblemKind::CannotWrite, "/home/t/k318_info.dat", ENOSPC);
    EXPECT_EQ(withPlace(system, fileProblemWords(system).value()),
              QStringLiteral("/home/t/k318_info.dat: cannot write: ") +
                  QString::fromLocal8Bit(std::strerror(ENOSPC)));
    Problem fifo{ProblemKind::NotAFile, "k.dat"};
    fifo.fileType = FileType::Fifo;
    fifo.line = 2;
    EXPECT_EQ(withPlace(fifo, fileProblemWords(fifo).value()),
              QStringLiteral("k.dat, line 2: it is a FIFO (named pipe), not a regular file"));
    // A problem of another layer's kind is no file problem: the window names it.
    EXPECT_FALSE(fileProblemWords(Problem{AnotherLayersKind::Something}).has_value());
}

}  // namespace
}  // namespace klas
