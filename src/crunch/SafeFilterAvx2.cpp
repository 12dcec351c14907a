#include "crunch/FilterVersions.h"

#if defined(__x86_64__)

#include "crunch/CrunchFilter.h"
#include "crunch/SafeFilter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

// 32-byte blocks; a window of text and tags is compacted 8 bytes at a time. The tokenizer and its
// loop are compiled here for AVX2, in this file alone: they have internal linkage, so no other file
// can end up calling this copy.

#pragma GCC push_options
#pragma GCC target("avx2,popcnt")

#include "crunch/SafeDriver.h"

namespace shrinkle::crunch {

namespace {

/// For each byte of kept-byte bits, the shuffle that gathers those bytes of 8 to the front.
constexpr auto gatherKept = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        std::uint64_t shuffle = ~std::uint64_t{0}; // a set top bit clears the byte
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
constexpr auto byteMasks = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits)
        for (unsigned k = 0; k < 8; ++k)
            if ((bits >> k) & 1)
                table[bits] |= std::uint64_t{0xff} << (8 * k);
    return table;
}();

struct Avx2 {
    using Vector = __m256i;
    static constexpr std::size_t width = 32;
    static Vector load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(char* p, Vector v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static std::uint64_t bits(Vector v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
    static std::uint64_t eq(Vector v, char c) { return bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))); }
    static std::uint64_t atMost(Vector v, char c) {
        return bits(_mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(c)), v));
    }
    static Vector minus(Vector v, char c) { return _mm256_sub_epi8(v, _mm256_set1_epi8(c)); }
    static Vector lowerCase(Vector v) { return _mm256_or_si256(v, _mm256_set1_epi8(0x20)); }
    static std::size_t compress(char* out, const char* p, std::uint64_t keep, std::uint64_t space) {
        // Eight bytes at a time: no byte compaction wider than a shuffle of 16 bytes.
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

#pragma GCC pop_options

namespace shrinkle::crunch {

namespace {

/// What the target above names.
bool supported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

} // namespace

const SafeFilterVersion safeAvx2Filter{"avx2", safe::runWith<Avx2>, supported};

} // namespace shrinkle::crunch

#endif
