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

// The digest of BYTES.
Digest digestOf(std::string_view bytes);

}  // namespace klas
