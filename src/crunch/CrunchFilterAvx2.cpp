#include "crunch/FilterVersions.h"

#if defined(__x86_64__)

#include <array>
#include <cstdint>
#include <immintrin.h>

// 32-byte blocks, compacted 8 bytes at a time by a pshufb whose indices come from a table keyed by
// the 8 keep bits; the four pieces are stored 8 bytes each, overlapping, so up to 8 bytes past the
// last byte kept are written (the caller's outputSlack allows that). Every block is compacted, even
// one without line breaks: on real pages most blocks hold one, and a branch around the compaction
// mispredicts more than it saves.

#define SHRINKLE_TARGET __attribute__((target("avx2,popcnt")))
#define SHRINKLE_INLINE SHRINKLE_TARGET __attribute__((always_inline)) inline

namespace shrinkle::crunch {

namespace {

constexpr std::size_t width = 32;

/// For each set of 8 keep bits, the indices of the kept bytes, first ones lowest.
constexpr std::array<std::uint64_t, 256> compactIndices = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned keep = 0; keep < 256; ++keep) {
        unsigned kept = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (keep & (1u << bit))
                table[keep] |= std::uint64_t{bit} << (8 * kept++);
    }
    return table;
}();

SHRINKLE_INLINE void storeCompacted(__m256i v, std::uint32_t keep, char*& out) {
    const unsigned k0 = keep & 0xff, k1 = (keep >> 8) & 0xff, k2 = (keep >> 16) & 0xff, k3 = keep >> 24;
    // pshufb indexes within each 16-byte lane, so the second 8 bytes of a lane are at 8 to 15.
    const __m256i laneHalf = _mm256_setr_epi64x(0, 0x0808080808080808, 0, 0x0808080808080808);
    const __m256i indices = _mm256_add_epi8(_mm256_setr_epi64x(static_cast<long long>(compactIndices[k0]),
                                                               static_cast<long long>(compactIndices[k1]),
                                                               static_cast<long long>(compactIndices[k2]),
                                                               static_cast<long long>(compactIndices[k3])),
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

template <bool Tabs, bool Breaks>
SHRINKLE_TARGET std::size_t crunch(const char* in, std::size_t size, char* out, FilterOptions options,
                                   FilterState& state) {
    char* const start = out;
    const __m256i space = _mm256_set1_epi8(' ');
    const __m256i tab = _mm256_set1_epi8('\t');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    std::uint32_t lfBefore = state == '\n';
    std::size_t i = 0;
    for (; i + width <= size; i += width) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        __m256i toSpace = Tabs ? _mm256_cmpeq_epi8(v, tab) : _mm256_setzero_si256();
        if constexpr (Breaks) {
            const __m256i isLf = _mm256_cmpeq_epi8(v, lf);
            const __m256i lineBreak = _mm256_or_si256(isLf, _mm256_cmpeq_epi8(v, cr));
            const auto lfBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(isLf));
            const auto breakBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(lineBreak));
            // Every CR and LF becomes a space; the ones not right after an LF are then dropped.
            const std::uint32_t drop = breakBits & ~((lfBits << 1) | lfBefore);
            lfBefore = lfBits >> (width - 1);
            storeCompacted(_mm256_blendv_epi8(v, space, _mm256_or_si256(toSpace, lineBreak)), ~drop, out);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                                Tabs ? _mm256_blendv_epi8(v, space, toSpace) : v);
            out += width;
        }
    }
    FilterState previous = i ? static_cast<FilterState>(in[i - 1]) : state;
    out += crunchPlain(in + i, size - i, out, options, previous);
    state = previous;
    return static_cast<std::size_t>(out - start);
}

std::size_t run(const char* in, std::size_t size, char* out, FilterOptions options, FilterState& state) {
    return withOptionsFixed(options, [&]<bool Tabs, bool Breaks>() {
        return crunch<Tabs, Breaks>(in, size, out, options, state);
    });
}

/// What SHRINKLE_TARGET names.
bool supported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

} // namespace

const FilterVersion avx2Filter{"avx2", run, supported};

} // namespace shrinkle::crunch

#endif
