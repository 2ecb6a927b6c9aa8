#include "platform/files/digest.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace klas {

namespace {

__extension__ using Wide = unsigned __int128;

// Odd constants with their bits spread evenly, to key the multiplies.
constexpr std::uint64_t kKeys[8] = {
    0xa0761d6478bd642fULL, 0xe7037ed1a0b428dbULL, 0x8ebc6af09c88c6e3ULL, 0x589965cc75374cc3ULL,
    0x1d8e4e27c47d124fULL, 0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL, 0x165667b19e3779f9ULL};

// The two halves of A times B folded into one: each bit of either reaches most of the result.
std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    const Wide product = Wide{a} * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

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

// A block into the four lanes, 16 bytes each. The lanes do not wait for one another, which
// keeps the multiplier busy; each lane's state goes into its multiply, so that where a block
// stands changes what it gives (records swapped give another digest).
std::uint64_t lane(std::uint64_t state, const unsigned char* p, std::size_t i) {
    return state ^ fold(state ^ little(p + 16 * i) ^ kKeys[2 * i],
                        little(p + 16 * i + 8) ^ kKeys[2 * i + 1]);
}

// The blocks from AT to END into LANES, held in locals: the bytes could alias the members,
// which would then be read and written again each block.
void mixBlocks(std::array<std::uint64_t, 4>& lanes, const unsigned char* at,
               const unsigned char* end) {
    std::uint64_t a = lanes[0], b = lanes[1], c = lanes[2], d = lanes[3];
    for (; at < end; at += DigestBuilder::kBlock) {
        a = lane(a, at, 0);
        b = lane(b, at, 1);
        c = lane(c, at, 2);
        d = lane(d, at, 3);
    }
    lanes = {a, b, c, d};
}

}  // namespace

void DigestBuilder::add(std::string_view piece) {
    const auto* data = reinterpret_cast<const unsigned char*>(piece.data());
    std::size_t at = 0;
    m_size += piece.size();
    if (m_pendingSize > 0) {
        at = std::min(piece.size(), kBlock - m_pendingSize);
        std::memcpy(m_pending + m_pendingSize, data, at);
        m_pendingSize += at;
        if (m_pendingSize < kBlock) return;
        mixBlocks(m_lanes, m_pending, m_pending + kBlock);
        m_pendingSize = 0;
    }
    const std::size_t whole = at + (piece.size() - at) / kBlock * kBlock;
    mixBlocks(m_lanes, data + at, data + whole);
    m_pendingSize = piece.size() - whole;
    std::memcpy(m_pending, data + whole, m_pendingSize);
}

Digest DigestBuilder::done() const {
    std::array<std::uint64_t, 4> lanes = m_lanes;
    // The last bytes, zero-filled to a block; the length below tells them from zeros.
    if (m_pendingSize > 0) {
        unsigned char tail[kBlock] = {};
        std::memcpy(tail, m_pending, m_pendingSize);
        mixBlocks(lanes, tail, tail + kBlock);
    }
    // Each half of the digest from all four lanes, paired differently.
    const std::uint64_t h1 = fold(lanes[0] ^ kKeys[1], lanes[1] ^ kKeys[2]) ^
                             fold(lanes[2] ^ kKeys[3], lanes[3] ^ m_size);
    const std::uint64_t h2 = fold(lanes[0] ^ kKeys[5], lanes[2] ^ kKeys[6]) ^
                             fold(lanes[1] ^ kKeys[7], lanes[3] ^ kKeys[4]);
    return Digest{m_size, {finalMix(h1), finalMix(h2 ^ m_size)}};
}

Digest digestOf(std::string_view bytes) {
    DigestBuilder digest;
    digest.add(bytes);
    return digest.done();
}

}  // namespace klas
