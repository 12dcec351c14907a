#include "crunch/FilterVersions.h"

#if defined(__x86_64__)

#include <cstdint>
#include <immintrin.h>

// 64-byte blocks, every block compacted in a register with vpcompressb and stored whole. The store
// may reach 64 bytes past the last byte kept, which the caller's outputSlack allows. A compress
// straight to memory would avoid that, but is many times slower on AMD processors.

#define SHRINKLE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt,bmi2")))
#define SHRINKLE_INLINE SHRINKLE_TARGET __attribute__((always_inline)) inline

namespace shrinkle::crunch {

namespace {

constexpr std::size_t width = 64;

/// Filters the bytes of `v` selected by `valid` into `out`. `lfBefore` says whether the byte before
/// the block was LF; returns whether its last byte was.
template <bool Tabs, bool Breaks>
SHRINKLE_INLINE std::uint64_t block(__m512i v, std::uint64_t valid, char*& out, std::uint64_t lfBefore) {
    const __m512i space = _mm512_set1_epi8(' ');
    const std::uint64_t lf = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    std::uint64_t toSpace = Tabs ? _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t')) : 0;
    std::uint64_t keep = valid;
    if constexpr (Breaks) {
        const std::uint64_t lineBreak = lf | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
        // Every CR and LF becomes a space; the ones not right after an LF are then dropped.
        toSpace |= lineBreak;
        keep &= ~(lineBreak & ~((lf << 1) | lfBefore));
    }
    if constexpr (Tabs || Breaks)
        v = _mm512_mask_mov_epi8(v, toSpace, space);
    if constexpr (Breaks)
        v = _mm512_maskz_compress_epi8(keep, v);
    if (valid == ~std::uint64_t{0})
        _mm512_storeu_si512(out, v);
    else
        _mm512_mask_storeu_epi8(out, _bzhi_u64(~std::uint64_t{0}, _mm_popcnt_u64(keep)), v);
    out += _mm_popcnt_u64(keep);
    return lf >> (width - 1);
}

template <bool Tabs, bool Breaks>
SHRINKLE_TARGET std::size_t crunch(const char* in, std::size_t size, char* out, FilterState& state) {
    char* const start = out;
    std::uint64_t lfBefore = state == '\n';
    std::size_t i = 0;
    for (; i + width <= size; i += width)
        lfBefore = block<Tabs, Breaks>(_mm512_loadu_si512(in + i), ~std::uint64_t{0}, out, lfBefore);
    if (i < size) {
        const std::uint64_t valid = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(size - i));
        block<Tabs, Breaks>(_mm512_maskz_loadu_epi8(valid, in + i), valid, out, lfBefore);
    }
    if (size)
        state = static_cast<FilterState>(in[size - 1]);
    return static_cast<std::size_t>(out - start);
}

std::size_t run(const char* in, std::size_t size, char* out, FilterOptions options, FilterState& state) {
    return withOptionsFixed(
        options, [&]<bool Tabs, bool Breaks>() { return crunch<Tabs, Breaks>(in, size, out, state); });
}

/// What SHRINKLE_TARGET names.
bool supported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt") &&
           __builtin_cpu_supports("bmi2");
}

} // namespace

const FilterVersion avx512Filter{"avx512", run, supported};

} // namespace shrinkle::crunch

#endif
