#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace klas {

// What tells one content of a file from another without keeping a copy of it: its length
// and a 128-bit hash. It is there to notice another program's change, not to resist one made
// on purpose: whoever can write the data file can write anything into it anyway. Fast, so
// that taking it at every load and save costs nothing a user could see.
struct Digest {
    std::size_t size = 0;
    std::array<std::uint64_t, 2> hash{};

    friend bool operator==(const Digest&, const Digest&) = default;
};

// The digest of bytes given a piece at a time: what digestOf gives of them all at once, so
// that a file is told from another without being held whole.
class DigestBuilder {
public:
    void add(std::string_view piece);
    Digest done() const;

    static constexpr std::size_t kBlock = 64;  // taken in four lanes of 16 bytes

private:
    // Unequal starts (digits of pi), so that lanes given the same bytes part ways.
    std::array<std::uint64_t, 4> m_lanes{0x243f6a8885a308d3ULL, 0x13198a2e03707344ULL,
                                         0xa4093822299f31d0ULL, 0x082efa98ec4e6c89ULL};
    std::size_t m_size = 0;
    unsigned char m_pending[kBlock] = {};  // the bytes of a block not yet whole
    std::size_t m_pendingSize = 0;
};

// The digest of BYTES.
Digest digestOf(std::string_view bytes);

}  // namespace klas
