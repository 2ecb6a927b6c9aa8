#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace klas {

// What tells one content of a file from another without keeping a copy of it: its length
// and its SHA-256.
struct Digest {
    std::size_t size = 0;
    std::array<std::uint8_t, 32> sha256{};

    friend bool operator==(const Digest&, const Digest&) = default;
};

// The digest of BYTES.
Digest digestOf(std::string_view bytes);

}  // namespace klas
