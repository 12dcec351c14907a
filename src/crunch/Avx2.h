#pragma once

// AVX2 for both filters: the processor check, the bracket a file compiles its loop in, and the struct
// of loads, compares and compactions the loops are written with. Everything here has internal
// linkage, so a copy built for AVX2 is only ever called by the file that checked for it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#define SHRINKLE_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,popcnt\")")
#define SHRINKLE_AVX2_END _Pragma("GCC pop_options")

namespace shrinkle::crunch {

namespace {

/// For each set of 8 keep bits, the shuffle that gathers those bytes to the front; a set top bit
/// clears the bytes after them.
constexpr std::array<std::uint64_t, 256> gatherKept = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        std::uint64_t shuffle = ~std::uint64_t{0};
        unsigned to = 0;
        for (unsigned from = 0; from < 8; ++from) {
            if ((bits >> from) & 1) {
                shuffle = (shuffle & ~(std::uint64_t{0xff} << (8 * to))) | (std::uint64_t{from} << (8 * to));
                ++to;
            }
        }
        table[bits] = shuffle;
    }
    return table;
}();

/// For each byte of bits, the 8 bytes with those bits set to 0xff.
constexpr std::array<std::uint64_t, 256> byteMasks = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits)
        for (unsigned k = 0; k < 8; ++k)
            if ((bits >> k) & 1)
                table[bits] |= std::uint64_t{0xff} << (8 * k);
    return table;
}();

} // namespace

} // namespace shrinkle::crunch

SHRINKLE_AVX2_BEGIN

namespace shrinkle::crunch {

namespace {

struct Avx2 {
    using Vector = __m256i;
    /// A byte mask: 0xff in each byte that matched.
    using Mask = __m256i;
    static constexpr std::size_t width = 32;

    /// What SHRINKLE_AVX2_BEGIN names.
    static bool supported();

    static Vector load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(char* p, Vector v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static std::uint64_t bits(Vector v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
    static Mask match(Vector v, char c) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c)); }
    static Mask either(Mask a, Mask b) { return _mm256_or_si256(a, b); }
    static Mask none() { return _mm256_setzero_si256(); }
    static std::uint64_t eq(Vector v, char c) { return bits(match(v, c)); }
    static std::uint64_t atMost(Vector v, char c) {
        return bits(_mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(c)), v));
    }
    static Vector minus(Vector v, char c) { return _mm256_sub_epi8(v, _mm256_set1_epi8(c)); }
    static Vector lowerCase(Vector v) { return _mm256_or_si256(v, _mm256_set1_epi8(0x20)); }
    /// `v` with the bytes `m` marks made spaces.
    static Vector spaced(Vector v, Mask m) { return _mm256_blendv_epi8(v, _mm256_set1_epi8(' '), m); }

    /// Stores the bytes of `v` that `keep` marks at `out` and moves `out` past them, 8 bytes at a
    /// time from a register; up to 8 bytes past the last one kept are written.
    __attribute__((always_inline)) static void storeKept(Vector v, std::uint64_t kept, char*& out) {
        const auto keep = static_cast<std::uint32_t>(kept);
        const unsigned k0 = keep & 0xff, k1 = (keep >> 8) & 0xff, k2 = (keep >> 16) & 0xff, k3 = keep >> 24;
        // pshufb indexes within each 16-byte lane, so the second 8 bytes of a lane are at 8 to 15.
        const __m256i laneHalf = _mm256_setr_epi64x(0, 0x0808080808080808, 0, 0x0808080808080808);
        const __m256i indices = _mm256_or_si256(_mm256_setr_epi64x(static_cast<long long>(gatherKept[k0]),
                                                                   static_cast<long long>(gatherKept[k1]),
                                                                   static_cast<long long>(gatherKept[k2]),
                                                                   static_cast<long long>(gatherKept[k3])),
                                                laneHalf);
        const __m256i packed = _mm256_shuffle_epi8(v, indices);
        const __m128i low = _mm256_castsi256_si128(packed);
        const __m128i high = _mm256_extracti128_si256(packed, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low);
        out += _mm_popcnt_u32(k0);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpackhi_epi64(low, low));
        out += _mm_popcnt_u32(k1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), high);
        out += _mm_popcnt_u32(k2);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpackhi_epi64(high, high));
        out += _mm_popcnt_u32(k3);
    }

    /// Writes the bytes of the 64 at `p` that `keep` marks, those that `space` marks as spaces, and
    /// returns how many it kept; eight bytes at a time, as no byte compaction is wider than a
    /// shuffle of 16 bytes.
    static std::size_t compress(char* out, const char* p, std::uint64_t keep, std::uint64_t space) {
        char* const start = out;
        for (unsigned k = 0; k < 64; k += 8) {
            std::uint64_t bytes;
            std::memcpy(&bytes, p + k, sizeof bytes);
            const std::uint64_t spaces = byteMasks[(space >> k) & 0xff];
            bytes = (bytes & ~spaces) | (0x2020202020202020 & spaces);
            const unsigned kept = (keep >> k) & 0xff;
            const __m128i gathered =
                _mm_shuffle_epi8(_mm_cvtsi64_si128(static_cast<long long>(bytes)),
                                 _mm_cvtsi64_si128(static_cast<long long>(gatherKept[kept])));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), gathered);
            out += __builtin_popcount(kept);
        }
        return static_cast<std::size_t>(out - start);
    }
};

} // namespace

} // namespace shrinkle::crunch

SHRINKLE_AVX2_END

namespace shrinkle::crunch {

namespace {

// Outside the bracket: the check runs on processors without AVX2.
bool Avx2::supported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

} // namespace

} // namespace shrinkle::crunch
