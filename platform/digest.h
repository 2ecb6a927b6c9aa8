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

private:
    std::uint64_t m_h1 = 0;
    std::uint64_t m_h2 = 0;
    std::size_t m_size = 0;
    unsigned char m_pending[16] = {};  // the bytes of a block not yet whole
    std::size_t m_pendingSize = 0;
};

// The digest of BYTES.
Digest digestOf(std::string_view bytes);

}  // namespace klas
