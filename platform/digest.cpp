#include "platform/digest.h"

#include <algorithm>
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

void DigestBuilder::add(std::string_view piece) {
    const auto* data = reinterpret_cast<const unsigned char*>(piece.data());
    std::size_t at = 0;
    m_size += piece.size();
    if (m_pendingSize > 0) {
        at = std::min(piece.size(), 16 - m_pendingSize);
        std::memcpy(m_pending + m_pendingSize, data, at);
        m_pendingSize += at;
        if (m_pendingSize < 16) return;
        mixBlock(m_h1, m_h2, little(m_pending), little(m_pending + 8));
        m_pendingSize = 0;
    }
    const std::size_t whole = at + (piece.size() - at) / 16 * 16;
    // In locals: the bytes could alias the members, which would then be read again each block.
    std::uint64_t h1 = m_h1;
    std::uint64_t h2 = m_h2;
    for (; at < whole; at += 16) mixBlock(h1, h2, little(data + at), little(data + at + 8));
    m_h1 = h1;
    m_h2 = h2;
    m_pendingSize = piece.size() - whole;
    std::memcpy(m_pending, data + whole, m_pendingSize);
}

Digest DigestBuilder::done() const {
    std::uint64_t h1 = m_h1;
    std::uint64_t h2 = m_h2;
    // The last bytes, zero-filled to a block; the length below tells them from zeros.
    if (m_pendingSize > 0) {
        unsigned char tail[16] = {};
        std::memcpy(tail, m_pending, m_pendingSize);
        mixBlock(h1, h2, little(tail), little(tail + 8));
    }
    h1 ^= m_size;
    h2 ^= m_size;
    h1 += h2;
    h2 += h1;
    h1 = finalMix(h1);
    h2 = finalMix(h2);
    h1 += h2;
    h2 += h1;
    return Digest{m_size, {h1, h2}};
}

Digest digestOf(std::string_view bytes) {
    DigestBuilder digest;
    digest.add(bytes);
    return digest.done();
}

}  // namespace klas
