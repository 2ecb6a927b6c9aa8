#include "platform/digest.h"

#include <bit>
#include <cstring>

namespace klas {

namespace {

// The multiply, rotate and mix steps of MurmurHash3's 128-bit variant, over 16-byte blocks.
constexpr std::uint64_t kC1 = 0x87c37b91114253d5ULL;
constexpr std::uint64_t kC2 = 0x4cf5ad432745937fULL;

std::uint64_t finalMix(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

std::uint64_t little(const unsigned char* p) {
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, sizeof v);
    } else {
        for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    }
    return v;
}

void mixBlock(std::uint64_t& h1, std::uint64_t& h2, std::uint64_t k1, std::uint64_t k2) {
    h1 ^= std::rotl(k1 * kC1, 31) * kC2;
    h1 = (std::rotl(h1, 27) + h2) * 5 + 0x52dce729;
    h2 ^= std::rotl(k2 * kC2, 33) * kC1;
    h2 = (std::rotl(h2, 31) + h1) * 5 + 0x38495ab5;
}

}  // namespace

Digest digestOf(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t whole = bytes.size() / 16 * 16;
    std::uint64_t h1 = 0;
    std::uint64_t h2 = 0;
    for (std::size_t at = 0; at < whole; at += 16) {
        mixBlock(h1, h2, little(data + at), little(data + at + 8));
    }
    // The last bytes, zero-filled to a block; the length below tells them from zeros.
    unsigned char tail[16] = {};
    std::memcpy(tail, data + whole, bytes.size() - whole);
    if (bytes.size() > whole) mixBlock(h1, h2, little(tail), little(tail + 8));
    h1 ^= bytes.size();
    h2 ^= bytes.size();
    h1 += h2;
    h2 += h1;
    h1 = finalMix(h1);
    h2 = finalMix(h2);
    h1 += h2;
    h2 += h1;
    return Digest{bytes.size(), {h1, h2}};
}

}  // namespace klas
