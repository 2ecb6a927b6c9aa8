#include "platform/files/digest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace klas {
namespace {

TEST(Digest, EqualContentsAgreeAndEveryChangeShows) {
    const std::string file = "\"1  A  B  1  \"\r\n\"2  C  D  85.5  \"\r\n\"3  E  F  7  \"\r\n";
    EXPECT_EQ(digestOf(file), digestOf(std::string(file)));
    // Every single bit flipped, anywhere, and every length of the same bytes, gives a digest
    // of its own.
    std::set<std::array<std::uint64_t, 2>> seen{digestOf(file).hash};
    for (std::size_t at = 0; at < file.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string changed = file;
            changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
            const Digest d = digestOf(changed);
            EXPECT_NE(d, digestOf(file)) << at << ":" << bit;
            seen.insert(d.hash);
        }
    }
    for (std::size_t n = 0; n <= 40; ++n) seen.insert(digestOf(std::string(n, '\0')).hash);
    EXPECT_EQ(seen.size(), 1 + file.size() * 8 + 41);
    // A record swapped with another keeps the bytes and the length, not the digest.
    const std::string swapped = "\"2  C  D  85.5  \"\r\n\"1  A  B  1  \"\r\n\"3  E  F  7  \"\r\n";
    EXPECT_EQ(digestOf(swapped).size, digestOf(file).size);
    EXPECT_NE(digestOf(swapped), digestOf(file));
}

TEST(Digest, APieceAtATimeGivesWhatTheWholeGives) {
    std::string bytes(3 * DigestBuilder::kBlock + 9, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 1);
    // Every cut into three pieces, empty ones too, across the blocks.
    for (std::size_t first = 0; first <= bytes.size(); ++first) {
        for (std::size_t second = first; second <= bytes.size(); second += 3) {
            DigestBuilder digest;
            digest.add(std::string_view(bytes).substr(0, first));
            digest.add(std::string_view(bytes).substr(first, second - first));
            digest.add(std::string_view(bytes).substr(second));
            ASSERT_EQ(digest.done(), digestOf(bytes)) << first << " " << second;
        }
    }
}

}  // namespace
}  // namespace klas
