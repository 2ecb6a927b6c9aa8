#include "platform/files/bounded_read.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/files/digest.h"
#include "tests/support/temp_home.h"

namespace klas {
namespace {

// Bytes of every value, longer than three of the reader's pieces and not a whole number of
// them or of the digest's blocks.
std::string manyPieces() {
    std::string bytes(3 * 64 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

TEST(BoundedRead, AFileReadInPiecesIsTheFileReadWhole) {
    test::TempHome home;
    const auto path = home.path() / "f.dat";
    const std::string bytes = manyPieces();
    test::writeBytes(path, bytes);

    auto digest = digestFileBytes(path, bytes.size());
    ASSERT_TRUE(digest.ok());
    EXPECT_EQ(*digest, digestOf(bytes));
    auto tooLarge = digestFileBytes(path, bytes.size() - 1);
    ASSERT_FALSE(tooLarge.ok());
    EXPECT_EQ(tooLarge.error().kind, ProblemKind::TooLarge);
    auto missing = digestFileBytes(home.path() / "none.dat", bytes.size());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);

    std::string otherInTheLastPiece = bytes;
    otherInTheLastPiece[bytes.size() - 2] ^= 1;
    struct Case {
        const char* what;
        std::string expected;
        bool same;
    };
    for (const Case& c : {Case{"the same", bytes, true},
                          Case{"a byte other in the last piece", otherInTheLastPiece, false},
                          Case{"a byte more in the file", bytes.substr(0, bytes.size() - 1), false},
                          Case{"a byte less in the file", bytes + "x", false},
                          Case{"nothing expected", "", false}}) {
        SCOPED_TRACE(c.what);
        auto fd = openRegularFile(path, bytes.size());
        ASSERT_TRUE(fd.ok());
        auto same = readsAs(fd.value(), path, c.expected);
        ASSERT_TRUE(same.ok());
        EXPECT_EQ(*same, c.same);
        // And from its start again, as the file that a save replaced is read.
        auto again = digestFromStart(fd.value(), path, bytes.size());
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(*again, digestOf(bytes));
    }
}

}  // namespace
}  // namespace klas
